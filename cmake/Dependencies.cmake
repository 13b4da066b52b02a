# Every outside library the project links, found once here.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# Lua 5.4 built as C++, so a Lua error unwinds C++ frames.
find_path(LUA_INCLUDE_DIR lua.hpp PATH_SUFFIXES lua5.4 REQUIRED)
find_library(LUA_CXX_LIBRARY NAMES lua5.4-c++ REQUIRED)
add_library(rt_dep_lua INTERFACE)
target_include_directories(rt_dep_lua SYSTEM INTERFACE ${LUA_INCLUDE_DIR})
target_link_libraries(rt_dep_lua INTERFACE ${LUA_CXX_LIBRARY} ${CMAKE_DL_LIBS} m)

# Bundles: zstd payloads, PNG/JPEG textures, MD5 file names (OpenSSL), rtpack's CLI.
pkg_check_modules(RT_ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(RT_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(RT_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
find_package(OpenSSL REQUIRED)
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
# libprotobuf parses descriptor sets for "protobuf.c"; protoc makes test ones.
find_package(Protobuf REQUIRED)
add_library(rt_dep_protobuf INTERFACE)
target_link_libraries(rt_dep_protobuf INTERFACE protobuf::libprotobuf)
# lua-cjson, the peer of the "rapidjson" benchmark (static, same linking as LPeg).
find_library(LUA_CJSON_STATIC NAMES liblua5.4-cjson.a)

# Game socket: OpenSSL ciphers and standalone Asio (header-only) for connects and sends.
find_package(OpenSSL REQUIRED)
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(rt_dep_asio INTERFACE)
target_include_directories(rt_dep_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio picks its aligned allocation from the standard library's macros, which
# depend on what a file included first; fixing the choice keeps every file alike.
target_compile_definitions(rt_dep_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_HAS_STD_ALIGNED_ALLOC=1)
target_link_libraries(rt_dep_asio INTERFACE Threads::Threads)

# Web requests (libcurl multi), the loopback HTTP(S) fixture server (cpp-httplib,
# built by Debian with OpenSSL), certificates made at test time (OpenSSL) and
# the packaged application configuration (pugixml).
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(RT_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(pugixml REQUIRED)
if(RT_SANITIZE MATCHES "thread")
  # TSan does not model fences; Asio's scheduler mutex already orders handler hand-offs.
  target_compile_definitions(rt_dep_asio INTERFACE ASIO_DISABLE_FENCED_BLOCK)
endif()
