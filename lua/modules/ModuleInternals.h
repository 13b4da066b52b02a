#pragma once
// Shared by the built-in modules of this folder; not for the host.
#include <lua.hpp>

#include <exception>
#include <string>
#include <string_view>

namespace lua::modules::detail {

int OpenRapidJson(lua_State* L);
int OpenProtobufC(lua_State* L);
int OpenProtobufLua(lua_State* L);

// Go through the host's file hooks. False with a message when no hook is
// installed or the hook refused; never raises a Lua error.
bool ReadThroughHost(lua_State* L, const std::string& name, std::string& bytes, std::string& error);
bool WriteThroughHost(lua_State* L, const std::string& name, std::string_view bytes, std::string& error);

// Wraps a module function so a C++ exception (an allocation failure, say)
// becomes a Lua error with its message instead of escaping into Lua, which
// would hand pcall a status without a message. Lua's own errors are not
// std::exceptions and pass through untouched.
template <lua_CFunction F>
int Guarded(lua_State* L) {
  std::string message;
  try {
    return F(L);
  } catch (const std::exception& e) {
    message = e.what();
  }
  lua_pushlstring(L, message.data(), message.size());
  return lua_error(L);
}

}  // namespace lua::modules::detail
