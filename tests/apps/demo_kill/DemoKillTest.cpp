// The demo's player killed (SIGKILL) ten times at drawn moments of its
// update, each run resuming on the same data folder, then the demo as
// `make demo` runs it: it must end with the new set installed, every file
// verified against the served list, the updated scripts running and a
// summary that adds up.
#include "tests/apps/demo/RunDemo.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(DemoKillTest, TenKillsDuringTheUpdateThenTheDemoCompletesWithEveryFileVerified) {
  rttest::TempDir out;
  int status = -1;
  // Many small map bundles make an update of a second or more, so a kill
  // within a quarter second of its start lands inside it every time.
  const std::string output =
      rttest::RunDemo(out, status, "DEMO_KILLS=10 DEMO_KILL_SEED=7 DEMO_MAPS=300 DEMO_MAP_KB=16");
  ASSERT_EQ(status, 0) << output;
  for (int k = 1; k <= 10; ++k) {
    const std::regex kill("run-demo: kill " + std::to_string(k) + R"(, [0-9.]+ s after the update began: inside)");
    EXPECT_TRUE(std::regex_search(output, kill)) << "kill " << k << " did not land inside the update\n" << output;
  }
  EXPECT_NE(output.find("run-demo: verified: every file of version 1000500 (303 files)"), std::string::npos) << output;
  EXPECT_NE(output.find("demo: screen built, rtshell demo, updated"), std::string::npos) << output;

  // The last run fetched what the killed ones left, and says so consistently.
  const std::string summary = rttest::Slurp(out / "results" / "summary.txt");
  std::smatch files, bytes;
  ASSERT_TRUE(std::regex_search(summary, files, std::regex(R"(files updated: (\d+) of (\d+)\n)"))) << summary;
  ASSERT_TRUE(std::regex_search(summary, bytes, std::regex(R"(bytes updated: (\d+) of (\d+)\n)"))) << summary;
  EXPECT_EQ(files[1], files[2]) << summary;
  EXPECT_EQ(bytes[1], bytes[2]) << summary;
  EXPECT_GE(std::stol(files[1]), 1) << "the kills left nothing to fetch\n" << summary;
  EXPECT_LE(std::stol(files[1]), 303) << summary;
  for (const char* line : {"status: 0\n", "step: update at ", "step: game at "})
    EXPECT_NE(summary.find(line), std::string::npos) << "missing: " << line << "\n" << summary;

  // The installed version list is the served one, byte for byte: the update concluded.
  const std::string list = "2af72f100c356273d46284f6fd1dfc08.bytes";  // the hashed name of "version"
  const std::string installed = rttest::Slurp(out / "data" / list);
  EXPECT_FALSE(installed.empty());
  EXPECT_EQ(installed, rttest::Slurp(out / "new" / list));
}

}  // namespace
