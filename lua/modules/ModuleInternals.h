#pragma once
// Shared by the built-in modules of this folder; not for the host.
#include <string>
#include <string_view>

struct lua_State;

namespace lua::detail {

int OpenRapidJson(lua_State* L);
int OpenProtobufC(lua_State* L);
int OpenProtobufLua(lua_State* L);

// Go through the host's file hooks. False with a message when no hook is
// installed or the hook refused; never raises a Lua error.
bool ReadThroughHost(lua_State* L, const std::string& name, std::string& bytes, std::string& error);
bool WriteThroughHost(lua_State* L, const std::string& name, std::string_view bytes, std::string& error);

}  // namespace lua::detail
