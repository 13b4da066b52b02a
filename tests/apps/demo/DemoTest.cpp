// The demo as `make demo` runs it: two resource versions built and published
// by rtpack, the start-up sequence against a loopback login-parameter
// service, the update to the newer set, the scripts run from the bundles, a
// login with the game server, the frames written as PNG files; then a second
// run on the same data folder that finds nothing to update.
#include "engine/render/GraphicsDevice.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string RunDemo(const rttest::TempDir& out, int& exitStatus) {
  std::string cmd = "cd '" + rttest::SourceDir().string() + "' && RT_APPS_DIR='" + RT_APPS_DIR + "' RT_DEMO_OUT='" +
                    out.path().string() + "' RT_DEMO_RESULTS='" + (out / "results").string() +
                    "' DEMO_FRAMES=300 scripts/run-demo 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  int status = ::pclose(p);
  exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(DemoTest, TheDemoUpdatesThenPlaysAndASecondRunFindsNothingToUpdate) {
  rttest::TempDir out;
  int status = -1;
  std::string output = RunDemo(out, status);
  ASSERT_EQ(status, 0) << output;
  for (const char* line : {"rtshell: start-up: server configuration", "rtshell: update: 2 of 2 files, ",
                           "demo: LaunchStart, welcome to the demo realm", "demo: lpeg sword | shield | potion",
                           "demo: protobuf 31 bytes, account ada", "demo: sent login as message 1",
                           "demo: login answer for message 1: OK, \"welcome, ada\"", "demo: login acknowledged",
                           "demo: screen built, rtshell demo, updated", "demo: bot taps attack", "demo: hit slime for ",
                           "rtshell: stopped after 300 frames"})
    EXPECT_NE(output.find(line), std::string::npos) << "missing: " << line << "\n" << output;
  // What the run did, step by step, with the time of each and the peak memory.
  const std::string summary = Slurp(out / "results" / "summary.txt");
  for (const char* line : {"status: 0\n", "frames: 300\n", "step: logo and application configuration at ",
                           "step: server configuration at ", "step: update at ", "step: game at ",
                           "files updated: 2 of 2\n", "peak memory: "})
    EXPECT_NE(summary.find(line), std::string::npos) << "missing: " << line << "\n" << summary;
  EXPECT_EQ(summary.find("nothing to update"), std::string::npos) << summary;

  // The frames: the main moments and every 100th frame, at the screen's size,
  // none of one flat colour.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(out / "results"))
    if (e.path().extension() == ".png") names.insert(e.path().filename().string());
  for (const char* name : {"frame-000100.png", "frame-000300.png"}) EXPECT_TRUE(names.count(name)) << name;
  bool logo = false, update = false, game = false;
  for (const std::string& name : names) {
    logo = logo || name.ends_with("-logo-and-application-configuration.png");
    update = update || name.find("-update-") != std::string::npos;
    game = game || name.ends_with("-game.png");
    engine::render::Image image = engine::render::ReadPng((out / "results" / name).string());
    EXPECT_EQ(image.width, 1280) << name;
    EXPECT_EQ(image.height, 720) << name;
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < image.rgba.size() && colours.size() < 2; i += 4)
      colours.insert(image.rgba[i] | image.rgba[i + 1] << 8 | image.rgba[i + 2] << 16);
    EXPECT_GE(colours.size(), 2u) << name << " looks blank";
  }
  EXPECT_TRUE(logo) << "no frame of the logo";
  EXPECT_TRUE(update) << "no frame of the update";
  EXPECT_TRUE(game) << "no frame of the game";

  // The same data folder again: the newer set is installed already.
  output = RunDemo(out, status);
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("rtshell: update: nothing to update"), std::string::npos) << output;
  EXPECT_NE(output.find("demo: screen built, rtshell demo, updated"), std::string::npos) << output;
  const std::string again = Slurp(out / "results" / "summary.txt");
  EXPECT_NE(again.find("update: nothing to update\nfiles updated: 0 of 0\n"), std::string::npos) << again;
}
