# What every fuzz project shares: clang, C++20, the project's dependencies,
# the sanitizer flags, and the engine/core files the log, the configuration
# and the main-thread queue need (no world). Each fuzz/<name>/CMakeLists.txt
# calls project() and then includes this file.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the fuzz targets need clang (-fsanitize=fuzzer)")
endif()
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
get_filename_component(RT_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(PROJECT_SOURCE_DIR ${RT_ROOT})
include(${RT_ROOT}/cmake/Dependencies.cmake)

set(RT_FUZZ_SANITIZE -fsanitize=address,undefined -fno-omit-frame-pointer -g -O1)
set(RT_FUZZ_CORE_SOURCES ${RT_ROOT}/engine/core/Log.cpp ${RT_ROOT}/engine/core/Config.cpp
    ${RT_ROOT}/engine/core/RuntimeParts.cpp ${RT_ROOT}/engine/core/MainThread.cpp)

# rt_fuzz_library(<name> sources...): the code under test, instrumented for coverage.
function(rt_fuzz_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${RT_ROOT})
  target_compile_options(${name} PRIVATE ${RT_FUZZ_SANITIZE} -fsanitize=fuzzer-no-link)
endfunction()

# rt_fuzz_target(<name> <source> <library>): a libFuzzer program.
function(rt_fuzz_target name source library)
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE ${RT_FUZZ_SANITIZE})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${library})
endfunction()

# rt_fuzz_seed_writer(<name> <source> <library>): a sanitized program that
# writes the seed corpus into corpus/ of the build folder once it is built.
function(rt_fuzz_seed_writer name source library)
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE ${RT_FUZZ_SANITIZE})
  target_link_options(${name} PRIVATE -fsanitize=address,undefined)
  target_link_libraries(${name} PRIVATE ${library})
  add_custom_command(TARGET ${name} POST_BUILD COMMAND ${name} ${CMAKE_CURRENT_BINARY_DIR}/corpus)
endfunction()
