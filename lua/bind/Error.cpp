#include "lua/bind/Error.h"

#include "lua/bind/Context.h"

#include <cxxabi.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace lua::bind {

bool IsLuaUnwind() {
  // The C++ build of Lua throws a `lua_longjmp*`; the type is private to Lua,
  // so it is recognised by its mangled name.
  const std::type_info* t = abi::__cxa_current_exception_type();
  return t != nullptr && std::strcmp(t->name(), "P11lua_longjmp") == 0;
}

void RaiseCurrentException(lua_State* L, const char* where) {
  if (IsLuaUnwind()) throw;
  std::string text;
  try {
    throw;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "unknown C++ exception";
  }
  if (where == nullptr) where = Context::From(L).RunningBindingName(L);
  luaL_where(L, 1);
  if (*where != 0) {
    lua_pushfstring(L, "%s: %s", where, text.c_str());
  } else {
    lua_pushlstring(L, text.data(), text.size());
  }
  lua_concat(L, 2);
  // lua_error throws; the C++ exception being handled ends as we leave the
  // catch block of our caller by that throw.
  lua_error(L);
  std::abort();  // not reached
}

void RaiseError(lua_State* L, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  luaL_where(L, 1);
  lua_pushvfstring(L, fmt, args);
  va_end(args);
  lua_concat(L, 2);
  lua_error(L);
  std::abort();
}

const char* TypeNameAt(lua_State* L, int idx) {
  if (luaL_getmetafield(L, idx, "__name") == LUA_TSTRING) {
    const char* name = lua_tostring(L, -1);
    lua_pop(L, 1);  // the metatable keeps the string alive
    return name;
  }
  if (lua_type(L, idx) == LUA_TLIGHTUSERDATA) return "light userdata";
  return luaL_typename(L, idx);
}

void RaiseArgError(lua_State* L, int idx, int arg, const char* where, const char* expected) {
  RaiseError(L, "bad argument #%d to '%s' (%s expected, got %s)", arg, where, expected, TypeNameAt(L, idx));
}

StackGuard::~StackGuard() noexcept(false) {
#ifndef NDEBUG
  if (std::uncaught_exceptions() == exceptions_ && lua_gettop(L_) != expected_) {
    std::fprintf(stderr, "lua stack unbalanced: top %d, expected %d\n", lua_gettop(L_), expected_);
    std::abort();
  }
#endif
}

}  // namespace lua::bind
