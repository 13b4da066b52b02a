// Any bytes, read as one of the test messages: decode, the lazy reader and a
// pattern never crash; what decodes encodes and decodes again.
#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "lua/modules/ScriptLibraries.h"

namespace {
// Built once and reused, with the descriptor set read from a path fixed at compile time.
// DESCRIPTORS has to be set before the script below runs, since the script registers it at load.
lua_State* State() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    lua::modules::OpenScriptLibraries(s);
    lua::modules::RegisterBuiltinModules(s);
    std::ifstream in(RT_FUZZ_DESCRIPTORS, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string set = bytes.str();
    lua_pushlstring(s, set.data(), set.size());
    lua_setglobal(s, "DESCRIPTORS");
    // The first byte picks the message type modulo five: 7 gives index 3, rt.test.Node. Only the
    // pattern unpack runs under its own pcall, so its errors are tolerated, while an error from
    // the reader, decode or encode leaves CHECK and ends in abort. Bytes that do not decode return
    // early; the re-encoded form must decode.
    if (luaL_dostring(s, R"lua(
      local pb = require "protobuf"
      local c = pb.c
      pb.register(DESCRIPTORS)
      local types = {"rt.test.Scalars", "rt.test.Outer", "rt.test.Node", "rt.test.InnerV2", "rt.legacy.Defaults"}
      function CHECK(which, bytes)
        local t = types[which % #types + 1]
        pcall(pb.unpack, t == "rt.test.Outer" and "rt.test.Outer many counts colour" or "rt.test.Node value next", bytes)
        local r = pb.reader(t, bytes)
        if r and t == "rt.test.Outer" then
          for i = 0, c._rmessage_size(r, "many") - 1 do
            local sub = c._rmessage_message(r, "many", i)
            if sub then c._rmessage_string(sub, "label") end
          end
          c._rmessage_string(r, "colour")
        end
        local v = pb.decode(t, bytes)
        if not v then return end
        local again = pb.encode(t, v)
        assert(pb.decode(t, again), pb.lasterror())
      end
    )lua") != LUA_OK) {
      fprintf(stderr, "%s\n", lua_tostring(s, -1));
      abort();
    }
    return s;
  }();
  return L;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  lua_State* L = State();
  lua_getglobal(L, "CHECK");
  lua_pushinteger(L, data[0]);
  // The length is passed explicitly, so zero bytes stay in the message. A one-byte input tests the
  // empty message.
  lua_pushlstring(L, reinterpret_cast<const char*>(data + 1), size - 1);
  if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
    fprintf(stderr, "%s\n", lua_tostring(L, -1));
    abort();
  }
  // One collector step per input spreads the cost of garbage over the runs of this long-lived
  // state.
  lua_gc(L, LUA_GCSTEP, 0);
  return 0;
}
