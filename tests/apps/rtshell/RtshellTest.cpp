// The player run as a person runs it: from scripts on disk and from a folder
// without a game, checking what it prints and its exit status.
#include "engine/io/Files.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {
struct Outcome {
  std::string output;
  int status = -1;
};

Outcome Rtshell(const std::string& args) {
  Outcome r;
  std::string cmd = std::string(RTSHELL_PATH) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(RtshellTest, RunsLaunchFromScriptsOnDiskWithTheBuiltInModules) {
  rttest::TempDir scripts, data;
  namespace io = engine::io;
  io::WriteFileAtomic(scripts / "Assets/Script/Lua/Proto/demo.bytes", io::ReadFile(DEMO_DESCRIPTOR));
  io::WriteFileAtomic(scripts / "Assets/Script/Config/Numbers.bytes", std::string_view("return { answer = 42 }"));
  io::WriteFileAtomic(scripts / "Assets/Script/Lua/Launch.bytes", std::string_view(R"(
    local json = require "rapidjson"
    local lpeg = require "lpeg"
    local protobuf = require "protobuf"
    local numbers = require "Config/Numbers"
    local updates = 0
    function LaunchStart()
      local digits = lpeg.C(lpeg.R("09")^1)
      protobuf.register_file("Proto/demo")
      local bytes = protobuf.encode("demo.Login", { account = "kim", level = numbers.answer })
      print("start " .. json.encode({ level = protobuf.decode("demo.Login", bytes).level }) .. " " ..
            digits:match("123abc"))
    end
    function LaunchUpdate() updates = updates + 1; print("update " .. updates) end
    function LaunchLateUpdate() end
    local self = TotalManager.GetInstance()
    self:OnLuaInitialization()
  )"));
  Outcome r = Rtshell("--scripts " + scripts.path().string() + " --data " + data.path().string() + " --frames 5");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("start {\"level\":42} 123"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("update 5"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("update 6"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("stopped after 5 frames"), std::string::npos) << r.output;
}

TEST(RtshellTest, AMissingLaunchStopsWithTheReasonAndAFailingStatus) {
  rttest::TempDir scripts, data;
  Outcome r = Rtshell("--scripts " + scripts.path().string() + " --data " + data.path().string() + " --frames 20");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("NotFind: Assets/Script/Lua/Launch.bytes"), std::string::npos) << r.output;
}

TEST(RtshellTest, BadOptionsAreRefused) {
  Outcome r = Rtshell("--frames many");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("--frames"), std::string::npos) << r.output;
}
}  // namespace
