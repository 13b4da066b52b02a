# Every outside library the project links, each looked for once, here. The
# fuzz projects include this file too; the guard keeps it to one pass.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
# OpenSSL: MD5 file names and digests, the socket's ciphers, certificates made
# at test time.
find_package(OpenSSL REQUIRED)
# The test and benchmark frameworks, only for a build that makes them.
if(RT_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(RT_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Lua 5.4 built as C++, so a Lua error unwinds C++ frames.
find_path(LUA_INCLUDE_DIR lua.hpp PATH_SUFFIXES lua5.4 REQUIRED)
find_library(LUA_CXX_LIBRARY NAMES lua5.4-c++ REQUIRED)
add_library(rt_dep_lua INTERFACE)
target_include_directories(rt_dep_lua SYSTEM INTERFACE ${LUA_INCLUDE_DIR})
target_link_libraries(rt_dep_lua INTERFACE ${LUA_CXX_LIBRARY} ${CMAKE_DL_LIBS} m)

# Bundles: zstd payloads, PNG/JPEG textures, rtpack's CLI.
pkg_check_modules(RT_ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(RT_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(RT_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
# Rendering: OpenGL and EGL entry points through libepoxy (Mesa's libEGL and
# libGL underneath); SDL2 for the desktop window.
pkg_check_modules(RT_EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(RT_SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_package(CLI11 CONFIG REQUIRED)

# Lua C modules. LPeg is Debian's static build (C, against the same C-linkage
# lua_* names our C++ Lua exports); its pkg-config file would add -llua5.4,
# the C build, and so a second Lua runtime, hence the archive by path.
find_library(LUA_LPEG_STATIC NAMES liblua5.4-lpeg.a REQUIRED)
add_library(rt_dep_lpeg INTERFACE)
target_link_libraries(rt_dep_lpeg INTERFACE ${LUA_LPEG_STATIC} rt_dep_lua)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/reader.h REQUIRED)
add_library(rt_dep_rapidjson INTERFACE)
target_include_directories(rt_dep_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
# SSE2 string scanning for every user alike (one definition of the Writer); it reads aligned blocks inside the string only.
target_compile_definitions(rt_dep_rapidjson INTERFACE $<$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},x86_64>:RAPIDJSON_SSE2>)
# libprotobuf parses descriptor sets for "protobuf.c"; protoc makes test ones.
find_package(Protobuf REQUIRED)
add_library(rt_dep_protobuf INTERFACE)
target_link_libraries(rt_dep_protobuf INTERFACE protobuf::libprotobuf)
# lua-cjson, the peer of the "rapidjson" benchmark (static, same linking as LPeg).
if(RT_BUILD_BENCH)
  find_library(LUA_CJSON_STATIC NAMES liblua5.4-cjson.a)
endif()

# Game socket: standalone Asio (header-only) for connects and sends.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(rt_dep_asio INTERFACE)
target_include_directories(rt_dep_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio picks its aligned allocation from the standard library's macros, which
# depend on what a file included first; fixing the choice keeps every file alike.
target_compile_definitions(rt_dep_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_HAS_STD_ALIGNED_ALLOC=1)
target_link_libraries(rt_dep_asio INTERFACE Threads::Threads)

# Web requests (libcurl multi), the loopback HTTP(S) fixture server (cpp-httplib,
# built by Debian with OpenSSL) and the packaged application configuration (pugixml).
find_package(CURL REQUIRED)
pkg_check_modules(RT_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(pugixml REQUIRED)
if(RT_SANITIZE MATCHES "thread")
  # TSan does not model fences; Asio's scheduler mutex already orders handler hand-offs.
  target_compile_definitions(rt_dep_asio INTERFACE ASIO_DISABLE_FENCED_BLOCK)
endif()
