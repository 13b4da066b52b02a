// Any bytes: decode never crashes, and what decodes encodes to a fixed point.
#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lua/modules/ScriptLibraries.h"

namespace {
// The state is built on the first call and shared by later inputs, which spares each run the
// module setup. Globals such as CHECK therefore persist between inputs.
lua_State* State() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    lua::modules::OpenScriptLibraries(s);
    lua::modules::RegisterBuiltinModules(s);
    // CHECK compares encoded strings, so sort_keys is needed: Lua's table order is not fixed and
    // could make equal values differ as text. Text that decodes to nil returns early.
    if (luaL_dostring(s, R"lua(
      local json = require "rapidjson"
      local opts = {sort_keys = true}
      function CHECK(text)
        local v = json.decode(text)
        if v == nil then return end
        local ok, once = pcall(json.encode, v, opts)
        if not ok then
          assert(once:find("nesting deeper", 1, true), once)  -- decode allows deeper than encode
          return
        end
        local again, err = json.decode(once)
        assert(again ~= nil, err)
        local twice = json.encode(again, opts)
        assert(once == twice, once .. " / " .. twice)
      end
    )lua") != LUA_OK)
      abort();
    return s;
  }();
  return L;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = State();
  lua_getglobal(L, "CHECK");
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  // A failed assert or other Lua error inside CHECK arrives here as a status, and abort turns it
  // into a crash the fuzzer records. A successful call leaves the stack as it was.
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    fprintf(stderr, "%s\n", lua_tostring(L, -1));
    abort();
  }
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
