// The demo's player killed (SIGKILL) ten times at drawn moments of its
// update, each run resuming on the same data folder, then the demo as
// `make demo` runs it: it must end with the new set installed, every file
// verified against the served list, the updated scripts running and a
// summary that adds up.
#include "tests/apps/demo/RunDemo.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace {

// The rest of the line that starts with `prefix` ("" when none does).
std::string LineAfter(const std::string& text, const std::string& prefix) {
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    const std::size_t from = at + prefix.size();
    return text.substr(from, text.find('\n', from) - from);
  }
  return "";
}

// "12 of 34" as (12, 34); (-1, -2) when it is not.
std::pair<long long, long long> Figures(const std::string& text) {
  const auto of = text.find(" of ");
  if (text.empty() || of == std::string::npos) return {-1, -2};
  return {std::atoll(text.c_str()), std::atoll(text.c_str() + of + 4)};
}

TEST(DemoKillTest, TenKillsDuringTheUpdateThenTheDemoCompletesWithEveryFileVerified) {
  rttest::TempDir out;
  int status = -1;
  // Many small map bundles over a slow link (each answered 60 ms late) make an
  // update of about two seconds, so a kill within a quarter second of its
  // start lands inside it every time, and ten of them leave work for the last
  // run.
  const std::string output = rttest::RunDemo(
      out, status,
      "DEMO_KILLS=10 DEMO_KILL_SEED=7 DEMO_MAPS=300 DEMO_MAP_KB=16 DEMO_SERVE_FAULTS='/*_*:delay=60' DEMO_FRAMES=900");
  ASSERT_EQ(status, 0) << output;
  for (int k = 1; k <= 10; ++k) {
    const std::string line = LineAfter(output, "run-demo: kill " + std::to_string(k) + ", ");
    EXPECT_TRUE(line.ends_with(" s after the update began: inside the update"))
        << "kill " << k << " did not land inside the update\n"
        << output;
  }
  EXPECT_NE(output.find("run-demo: verified: every file of version 1000500 (303 files)"), std::string::npos) << output;
  EXPECT_NE(output.find("demo: screen built, rtshell demo, updated"), std::string::npos) << output;

  // The last run fetched what the killed ones left, and says so consistently.
  const std::string summary = rttest::Slurp(out / "results" / "summary.txt");
  // "files updated: N of N" and the same for bytes: what it fetched is what it meant to.
  const auto [filesDone, filesTotal] = Figures(LineAfter(summary, "files updated: "));
  const auto [bytesDone, bytesTotal] = Figures(LineAfter(summary, "bytes updated: "));
  EXPECT_EQ(filesDone, filesTotal) << summary;
  EXPECT_EQ(bytesDone, bytesTotal) << summary;
  EXPECT_GE(filesDone, 1) << "the kills left nothing to fetch\n" << summary;
  EXPECT_LE(filesDone, 303) << summary;
  for (const char* line : {"status: 0\n", "step: update at ", "step: game at "})
    EXPECT_NE(summary.find(line), std::string::npos) << "missing: " << line << "\n" << summary;

  // The installed version list is the served one, byte for byte: the update concluded.
  const std::string list = "2af72f100c356273d46284f6fd1dfc08.bytes";  // the hashed name of "version"
  const std::string installed = rttest::Slurp(out / "data" / list);
  EXPECT_FALSE(installed.empty());
  EXPECT_EQ(installed, rttest::Slurp(out / "new" / list));
}

}  // namespace
