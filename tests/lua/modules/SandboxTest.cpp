#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/lua/modules/ScriptFixture.h"

namespace {

using SandboxTest = rttest::ScriptTest;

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
    assert(#package.searchers == 2)
    assert(debug.debug == nil and type(debug.traceback) == "function" and type(debug.getinfo) == "function")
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
  lua::modules::SetModuleSource(L, [&](const std::string& name, std::string& bytes) {
    asked += name + ";";
    if (name == "Launch") {
      bytes = "local m = {value = 7} function m.where() error('from Launch') end return m";
      return true;
    }
    if (name == "Broken") {
      bytes = "return (";
      return true;
    }
    if (name == "Absent") return false;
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
  EXPECT_EQ(asked, "Launch;Other;Broken;Absent;");
}

TEST_F(SandboxTest, LpegWorksAndItsErrorsReachPcall) {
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

// LPeg is a C archive: it must bind to our C++ Lua, not bring the C build along.
TEST_F(SandboxTest, OnlyTheCxxLuaRuntimeIsLoaded) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream all;
  all << maps.rdbuf();
  std::string text = all.str();
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("liblua5.4-c++.so"), std::string::npos);
  EXPECT_EQ(text.find("liblua5.4.so"), std::string::npos);
}

}  // namespace
