#pragma once
// A script state as the host builds it, and a runner for Lua test chunks.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <string_view>

#include "lua/modules/ScriptLibraries.h"

namespace rttest {

class ScriptTest : public ::testing::Test {
 protected:
  ScriptTest() : L(luaL_newstate()) {
    lua::modules::OpenScriptLibraries(L);
    lua::modules::RegisterBuiltinModules(L);
  }
  ~ScriptTest() override { lua_close(L); }

  // Runs a chunk; returns "" on success, else the error with its traceback.
  std::string Run(std::string_view code, const char* chunkName = "=test") {
    int base = lua_gettop(L);
    lua_pushcfunction(L, [](lua_State* S) -> int {
      luaL_traceback(S, S, luaL_tolstring(S, 1, nullptr), 1);
      return 1;
    });
    std::string result;
    if (luaL_loadbufferx(L, code.data(), code.size(), chunkName, "t") != LUA_OK ||
        lua_pcall(L, 0, 0, base + 1) != LUA_OK) {
      result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error without a message)";
      if (result.empty()) result = "(empty error)";
    }
    lua_settop(L, base);
    return result;
  }

  lua_State* L;
};

}  // namespace rttest
