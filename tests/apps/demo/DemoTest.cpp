// The demo as `make demo` runs it: bundles built by rtpack, the start-up
// sequence against a loopback login-parameter service, the scripts run from
// the bundles, a login with the game server, and every program stopped.
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

TEST(DemoTest, TheDemoLogsInToItsGameServerFromEncipheredBundles) {
  rttest::TempDir out;
  std::string cmd = "cd '" + rttest::SourceDir().string() + "' && RT_APPS_DIR='" + RT_APPS_DIR + "' RT_DEMO_OUT='" +
                    out.path().string() + "' DEMO_FRAMES=300 scripts/run-demo 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  for (const char* line : {"demo: LaunchStart, welcome to the demo realm", "demo: lpeg sword | shield | potion",
                           "demo: protobuf 31 bytes, account ada", "demo: sent login as message 1",
                           "demo: login answer for message 1: OK, \"welcome, ada\"", "demo: login acknowledged",
                           "demo: screen built, rtshell demo", "demo: bot taps attack", "demo: hit slime for ",
                           "rtshell: start-up: server configuration", "rtshell: stopped after 300 frames"})
    EXPECT_NE(output.find(line), std::string::npos) << "missing: " << line << "\n" << output;
  // What the run did, step by step, with the time of each and the peak memory.
  std::ifstream in(out / "summary.txt");
  std::stringstream summary;
  summary << in.rdbuf();
  for (const char* line : {"status: 0\n", "frames: 300\n", "step: logo and application configuration at ",
                           "step: server configuration at ", "step: update at ", "step: game at ", "peak memory: "})
    EXPECT_NE(summary.str().find(line), std::string::npos) << "missing: " << line << "\n" << summary.str();
}
