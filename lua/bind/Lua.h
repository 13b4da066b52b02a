#pragma once
// The Lua C API, built as C++: a Lua error is a C++ throw that unwinds our
// frames and runs their destructors.
#include <lua.hpp>
