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

# Web requests (libcurl multi), the loopback HTTP(S) fixture server (cpp-httplib,
# built by Debian with OpenSSL), certificates made at test time (OpenSSL) and
# the packaged application configuration (pugixml).
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(RT_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(pugixml REQUIRED)
