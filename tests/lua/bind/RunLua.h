#pragma once
// Runs Lua text in a context from a test: errors come back as LuaError.
#include "lua/bind/Bind.h"

#include <string>

namespace rttest {

// Runs `code` (chunk name "=test") and returns its first result as T.
template <class T = void>
T RunLua(lua::bind::Context& ctx, const std::string& code) {
  lua_State* L = ctx.L();
  lua::bind::StackRestore restore(L);
  if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != LUA_OK) {
    std::string message = lua_tostring(L, -1);
    throw lua::bind::LuaError(message, "");
  }
  if constexpr (std::is_void_v<T>) {
    ctx.Call(0, 0);
  } else {
    ctx.Call(0, 1);
    return lua::bind::Stack<T>::Get(L, -1, lua::bind::ArgInfo{"result", 0});
  }
}

// The error message of running `code`, or "" when it succeeds.
inline std::string LuaErrorOf(lua::bind::Context& ctx, const std::string& code) {
  try {
    RunLua(ctx, code);
  } catch (const lua::bind::LuaError& e) {
    return e.what();
  }
  return "";
}

// Registry entries that hold a reference (freed slots hold the integer links
// of the free list and are not counted).
inline int RegistryReferences(lua_State* L) {
  int n = 0;
  lua_pushnil(L);
  while (lua_next(L, LUA_REGISTRYINDEX)) {
    if (lua_type(L, -1) != LUA_TNUMBER) ++n;
    lua_pop(L, 1);
  }
  return n;
}

}  // namespace rttest
