/*
 * Checks what scripts can reach in the Lua state the host builds, and how require, load and the
 * debug library behave there. Each test gets a new state from the fixture, and most run a Lua
 * chunk whose asserts do the checking. Run returns an empty string on success, so comparing with
 * "" prints the Lua error and traceback when an assert fails. Tests that need host modules first
 * install a callback with SetModuleSource, which fills in bytes and returns true, returns false,
 * or throws.
 */
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/lua/modules/ScriptFixture.h"

namespace {

using SandboxTest = rttest::ScriptTest;

// No module source is installed here, so requiring an unknown name must fail with a message that
// says so. The "!" in the os.date format asks for UTC, which keeps the expected day for time 0 the
// same in every time zone.
TEST_F(SandboxTest, ScriptsGetNoDiskProcessOrNativeModuleAccess) {
  EXPECT_EQ(Run(R"lua(
    for _, name in ipairs({"io", "dofile", "loadfile"}) do
      assert(_G[name] == nil, name .. " is reachable")
    end
    for _, name in ipairs({"execute", "exit", "remove", "rename", "tmpname", "getenv", "setlocale"}) do
      assert(os[name] == nil, "os." .. name .. " is reachable")
    end
    assert(package.loaded.io == nil and package.loaded.os == os)
    assert(package.loadlib == nil and package.searchpath == nil)
    assert(package.path == "" and package.cpath == "")
    assert(#package.searchers == 3, "preload, the host, the embedded companions")
    assert(debug.debug == nil and type(debug.traceback) == "function" and type(debug.getinfo) == "function")
    for _, name in ipairs({"setmetatable", "getregistry", "setuservalue", "getuservalue", "upvaluejoin"}) do
      assert(debug[name] == nil, "debug." .. name .. " is reachable")
    end
    for _, name in ipairs({"getlocal", "sethook", "gethook", "getupvalue", "upvalueid", "getmetatable"}) do
      assert(type(debug[name]) == "function", "debug." .. name .. " is missing")
    end
    assert(math.type(os.time()) == "integer" and type(os.clock()) == "number")
    assert(os.date("!%Y-%m-%d", 0) == "1970-01-01")
    for _, lib in ipairs({"coroutine", "table", "string", "math", "utf8"}) do
      assert(type(_G[lib]) == "table", lib)
    end
    local ok, err = pcall(require, "somewhere")
    assert(not ok and err:find("no host module source for 'somewhere'", 1, true), err)
  )lua"),
            "");
}

TEST_F(SandboxTest, RequireAsksTheHostsModuleSource) {
  std::string asked;
  // The callback holds asked by reference while the state outlives the test body, so no require
  // may run after the body returns.
  lua::modules::SetModuleSource(L, [&](const std::string& name, std::string& bytes) {
    asked += name + ";";
    if (name == "Launch") {
      // The module is a single line, so an error raised in it reads "Launch:1: from Launch". That
      // shows the chunk is named after the module alone.
      bytes = "local m = {value = 7} function m.where() error('from Launch') end return m";
      return true;
    }
    if (name == "Broken") {
      bytes = "return (";
      return true;
    }
    if (name == "Absent") return false;
    // The exception text must reach pcall unchanged, so the script compares the whole string for
    // "Other". The name protobuf ends here too, yet its require succeeds through the embedded
    // copy.
    throw std::runtime_error("NotFind: Assets/Script/Lua/" + name + ".bytes");
  });
  EXPECT_EQ(Run(R"lua(
    local launch = require "Launch"
    assert(launch.value == 7 and require "Launch" == launch)
    local ok, err = pcall(launch.where)
    assert(not ok and err == "Launch:1: from Launch", err)
    ok, err = pcall(require, "Other")
    assert(not ok and err == "NotFind: Assets/Script/Lua/Other.bytes", err)
    ok, err = pcall(require, "Broken")
    assert(not ok and err:find("error loading module 'Broken':", 1, true) and err:find("Broken:1:", 1, true), err)
    ok, err = pcall(require, "Absent")
    assert(not ok and err:find("no module 'Absent' in the host's scripts", 1, true), err)
    -- Built-in modules come from the preload table, before the host is asked.
    assert(require "rapidjson" and require "lpeg" and require "protobuf.c" and require "protobuf")
  )lua"),
            "");
  // Launch is listed once although it was required twice, because the second require is served
  // from package.loaded. rapidjson, lpeg and protobuf.c are missing because preload answers them,
  // while protobuf does reach the host.
  EXPECT_EQ(asked, "Launch;Other;Broken;Absent;protobuf;");
}

TEST_F(SandboxTest, TheGamesOwnProtobufModuleComesFirst) {
  // Ours serves when the host has none, whether it says so or fails.
  EXPECT_EQ(Run("assert(require('protobuf').register, 'no host source')"), "");
  // Clears package.loaded.protobuf, since require would otherwise return the cached module and
  // never search again. lua_setfield pops the nil, and the final pop of 2 removes the two tables.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");
  lua_pushnil(L);
  lua_setfield(L, -2, "protobuf");
  lua_pop(L, 2);
  // The body only throws, so the return type must be written out; it would be deduced as void
  // otherwise.
  lua::modules::SetModuleSource(L, [](const std::string& name, std::string&) -> bool {
    throw std::runtime_error("NotFind: Assets/Script/Lua/" + name + ".bytes");
  });
  EXPECT_EQ(Run("local pb = require 'protobuf' assert(pb.register and pb.c == require 'protobuf.c')"), "");

  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");
  lua_pushnil(L);
  lua_setfield(L, -2, "protobuf");
  lua_pop(L, 2);
  lua::modules::SetModuleSource(L, [](const std::string& name, std::string& bytes) {
    if (name != "protobuf") return false;
    // The inner require finds protobuf.c in preload, so the game's copy shares the same C module
    // table that scripts get.
    bytes = "local c = require 'protobuf.c' return {game = true, c = c}";
    return true;
  });
  EXPECT_EQ(Run(R"lua(
    local pb = require "protobuf"
    assert(pb.game and pb.c == require "protobuf.c", "the game's copy, over our C module")
  )lua"),
            "");
}

TEST_F(SandboxTest, LpegWorksAndItsErrorsReachPcall) {
  // Errors are raised in three places: while a pattern is built, in a Lua function called by a
  // capture during a match, and in an argument check. Each must pass through LPeg's own frames and
  // arrive at pcall with its text intact. The list pattern collects one capture per number, so
  // "12,345,6" gives three entries with "345" second.
  EXPECT_EQ(Run(R"lua(
    local lpeg = require "lpeg"
    local digits = lpeg.C(lpeg.R("09") ^ 1)
    local list = lpeg.Ct(digits * ("," * digits) ^ 0)
    local t = list:match("12,345,6")
    assert(#t == 3 and t[2] == "345")
    local ok, err = pcall(lpeg.P, {})
    assert(not ok and err == "grammar has no initial rule", tostring(err))
    ok, err = pcall(lpeg.match, lpeg.P(1) / function() error("inside a capture") end, "x")
    assert(not ok and err:find("inside a capture", 1, true), tostring(err))
    ok, err = pcall(lpeg.R, "abc")
    assert(not ok and err:find("range must have two characters", 1, true), tostring(err))
  )lua"),
            "");
}

TEST_F(SandboxTest, OnlyTextChunksAreLoaded) {
  lua::modules::SetModuleSource(L, [&](const std::string& name, std::string& bytes) {
    // Compiles in a separate state so that dumping leaves the tested state's stack alone. It needs
    // no libraries, because the chunk is compiled but not run.
    lua_State* S = luaL_newstate();
    luaL_loadstring(S, "return 42");
    lua_dump(
        S,
        [](lua_State*, const void* p, size_t n, void* out) {
          // lua_dump may deliver the bytecode in several pieces, so each is appended; returning 0
          // tells it to continue.
          static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
          return 0;
        },
        &bytes, 0);
    lua_close(S);
    return name == "Compiled";
  });
  // The four calls cover a string with the default mode, modes "b" and "bt" that ask for binary,
  // and a reader function that hands over the bytecode once and then ends. load reports failure as
  // nil plus a message, so no pcall is needed around them.
  EXPECT_EQ(Run(R"lua(
    local bytecode = string.dump(function() return 1 end)
    local calls = {
      function() return load(bytecode) end,
      function() return load(bytecode, "=x", "b") end,
      function() return load(bytecode, "=x", "bt", {}) end,
      function() local done return load(function() if not done then done = true return bytecode end end, "=x", "b") end,
    }
    for i, call in ipairs(calls) do
      local f, err = call()
      assert(f == nil and err:find("attempt to load a binary chunk", 1, true), i .. ": " .. tostring(err))
    end
    -- Text still loads, with its name and environment.
    assert(load("return 1 + 1")() == 2)
    assert(load("return x", "=chunk", "bt", {x = 5})() == 5)
    local ok, msg = pcall(load("error('e')", "=named"))
    assert(not ok and msg == "named:1: e", msg)
    local ok2, err2 = pcall(require, "Compiled")
    assert(not ok2 and err2:find("error loading module 'Compiled'", 1, true) and err2:find("binary chunk", 1, true), err2)
  )lua"),
            "");
}

TEST_F(SandboxTest, DebugCannotRewireTheBinding) {
  // After the refused setupvalue, encoding an empty object must still give "{}", which proves the
  // upvalue was left as it was. Local 1 of the main chunk is json, so setlocal overwrites it with
  // 7 and the module has to be required again. The coroutine is paused at its yield with v at 1,
  // and returns 5 once v is changed from outside.
  EXPECT_EQ(Run(R"lua(
    local json = require "rapidjson"
    -- A C function's upvalues and stack slots are the binding's own.
    local ok, err = pcall(debug.setupvalue, json.object, 1, "not a metatable")
    assert(not ok and err:find("not allowed on a C function", 1, true), err)
    assert(json.encode(json.object()) == "{}")
    ok, err = pcall(function() return debug.setlocal(2, 1, "x") end)  -- level 2 is pcall
    assert(not ok and err:find("not allowed on a C function", 1, true), err)
    -- On Lua functions and frames they work as usual.
    local up = 1
    local function f() return up end
    assert(debug.setupvalue(f, 1, 9) == "up" and f() == 9)
    assert(debug.setlocal(1, 1, 7) == "json" and json == 7)
    json = require "rapidjson"
    local co = coroutine.create(function() local v = 1 coroutine.yield() return v end)
    coroutine.resume(co)
    assert(debug.setlocal(co, 1, 1, 5) == "v" and select(2, coroutine.resume(co)) == 5)
    ok, err = pcall(debug.setlocal, 50, 1, 1)
    assert(not ok and err:find("level out of range", 1, true), err)
    assert(debug.traceback("x"):find("stack traceback", 1, true) and debug.getinfo(1, "S").what == "main")
    assert(debug.getlocal(1, 1) == "json")
  )lua"),
            "");
}

TEST_F(SandboxTest, ModuleNamesWithANulByteAreRefused) {
  std::string asked;
  lua::modules::SetModuleSource(L, [&](const std::string& name, std::string& bytes) {
    asked += name + ";";
    bytes = "return {}";
    return true;
  });
  // Read as a C string, "Launch\0x" would end at the NUL and look like plain "Launch". The second
  // searcher is also called directly, so the refusal can't depend on require alone. Nothing may be
  // cached under the shortened name either.
  EXPECT_EQ(Run(R"lua(
    local ok, err = pcall(require, "Launch\0x")
    assert(not ok and err:find("module 'Launch' refused: its name holds a NUL byte", 1, true), err)
    ok, err = pcall(package.searchers[2], "Launch\0x")
    assert(not ok and err:find("NUL byte", 1, true), err)
    assert(package.loaded["Launch"] == nil and type(require "Launch") == "table")
  )lua"),
            "");
  // Only the final, valid require reached the host; the refused names were stopped before the
  // callback.
  EXPECT_EQ(asked, "Launch;");
}

// LPeg is a C archive: it must bind to our C++ Lua, not bring the C build along.
TEST_F(SandboxTest, OnlyTheCxxLuaRuntimeIsLoaded) {
  // Linux lists the files mapped into the process here, including each loaded shared library.
  std::ifstream maps("/proc/self/maps");
  std::stringstream all;
  all << maps.rdbuf();
  std::string text = all.str();
  // Without this, an empty read would let the absence check below pass without having looked at
  // anything.
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("liblua5.4-c++.so"), std::string::npos);
  // The C++ library's name does not contain this string, because "-c++" stands before ".so", so
  // the two checks can't be confused.
  EXPECT_EQ(text.find("liblua5.4.so"), std::string::npos);
}

}  // namespace
