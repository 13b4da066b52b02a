# Helpers that keep each module's CMakeLists.txt to a few lines.

# -Wrestrict: GCC 12 reports false positives on std::string concatenation.
set(RT_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers -Wno-restrict)

# rt_module(<layer>_<name> [DEPS targets...] [LIBS libraries...])
# A static library of every .cpp in the calling folder (not recursive).
function(rt_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(target rt_${name})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_compile_options(${target} PRIVATE ${RT_WARNINGS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} ${ARG_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY RT_LAYER_${RT_CURRENT_LAYER}_MODULES ${target})
endfunction()

# A folder joins the build once it holds sources (a folder being started by
# someone may have its CMakeLists.txt before its first file).
macro(rt_add_if_started dir)
  file(GLOB _started ${dir}/*.cpp ${dir}/*.c ${dir}/*.h)
  if(_started)
    add_subdirectory(${dir})
  endif()
endmacro()

# rt_add_layer(<layer>): adds every module folder of a layer and an
# interface target rt_<layer> that links them all.
macro(rt_add_layer layer)
  set(RT_CURRENT_LAYER ${layer})
  file(GLOB_RECURSE _lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${layer}/CMakeLists.txt)
  list(SORT _lists)
  foreach(_list ${_lists})
    get_filename_component(_dir ${_list} DIRECTORY)
    rt_add_if_started(${_dir})
  endforeach()
  get_property(_mods GLOBAL PROPERTY RT_LAYER_${layer}_MODULES)
  if(NOT "${layer}" STREQUAL "apps")
    add_library(rt_${layer} INTERFACE)
    target_link_libraries(rt_${layer} INTERFACE ${_mods})
  endif()
endmacro()

# rt_app(<name> [DEPS targets...]): an executable from every .cpp in the folder.
function(rt_app name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()  # a folder being started has no sources yet
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${RT_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# rt_test(<name> [DEPS targets...] [LABELS labels...]): one GoogleTest
# program from every .cpp in the calling folder, registered with CTest.
function(rt_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target test_${name})
  add_executable(${target} ${srcs})
  target_compile_options(${target} PRIVATE ${RT_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${target} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT
    "RT_SOURCE_DIR=${PROJECT_SOURCE_DIR};RT_BINARY_DIR=${PROJECT_BINARY_DIR};UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;ASAN_OPTIONS=detect_leaks=1"
    TIMEOUT 600)
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    foreach(_label ${ARG_LABELS})
      set_property(GLOBAL APPEND PROPERTY RT_TESTS_LABELLED_${_label} ${target})
    endforeach()
  endif()
endfunction()

# rt_bench(<name> [DEPS targets...]): one Google Benchmark program.
function(rt_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(bench_${name} ${srcs})
  target_compile_options(bench_${name} PRIVATE ${RT_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} rt_bench_main benchmark::benchmark)
endfunction()
