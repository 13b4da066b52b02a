// The demo as `make demo` runs it: two resource versions built and published
// by rtpack, the start-up sequence against a loopback login-parameter
// service, the update to the newer set, the scripts run from the bundles, a
// login with the game server, the frames written as PNG files; then a second
// run on the same data folder that finds nothing to update.
#include "engine/render/GraphicsDevice.h"
#include "tests/apps/demo/RunDemo.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using rttest::RunDemo;
using rttest::Slurp;

// Share of light pixels (text drawn in white) in a box, y up from the bottom row.
double LightShare(const engine::render::Image& image, int x0, int y0, int w, int h) {
  int light = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const auto p = image.At(x, y);
      light += std::min({p[0], p[1], p[2]}) >= 170 ? 1 : 0;
    }
  return static_cast<double>(light) / (w * h);
}

}  // namespace

TEST(DemoTest, TheDemoUpdatesThenPlaysAndASecondRunFindsNothingToUpdate) {
  rttest::TempDir out;
  int status = -1;
  std::string output = RunDemo(out, status);
  ASSERT_EQ(status, 0) << output;
  // The update: every file of the new set that the package lacks, all of them verified on disk afterwards.
  const std::string marker = "rtpack: ";
  const auto at = output.find(marker);
  ASSERT_NE(at, std::string::npos) << output;
  const long files = std::strtol(output.c_str() + at + marker.size(), nullptr, 10);
  EXPECT_GT(files, 100) << output;
  const std::string fetched = std::to_string(files) + " of " + std::to_string(files);
  EXPECT_NE(output.find("rtshell: update: " + fetched + " files, "), std::string::npos) << output;
  EXPECT_NE(output.find("run-demo: verified: every file of version 1000500 ("), std::string::npos) << output;
  for (const char* line : {"rtshell: start-up: server configuration", "demo: LaunchStart, welcome to the demo realm",
                           "demo: lpeg sword | shield | potion", "demo: protobuf 31 bytes, account ada",
                           "demo: sent login as message 1", "demo: login answer for message 1: OK, \"welcome, ada\"",
                           "demo: login acknowledged", "demo: screen built, rtshell demo, updated",
                           "demo: bot taps attack", "demo: hit slime for ", "rtshell: stopped after 300 frames"})
    EXPECT_NE(output.find(line), std::string::npos) << "missing: " << line << "\n" << output;
  // What the run did, step by step, with the time of each and the peak memory.
  const std::string summary = Slurp(out / "results" / "summary.txt");
  for (const char* line : {"status: 0\n", "frames: 300\n", "step: logo and application configuration at ",
                           "step: server configuration at ", "step: update at ", "step: game at ", "peak memory: "})
    EXPECT_NE(summary.find(line), std::string::npos) << "missing: " << line << "\n" << summary;
  EXPECT_NE(summary.find("files updated: " + fetched + "\n"), std::string::npos) << summary;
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
    game = game || name.ends_with("-game.png");
    engine::render::Image image = engine::render::ReadPng((out / "results" / name).string());
    if (name.find("-update-") != std::string::npos) {
      update = true;
      // The version labels in the lower corners: the installed and the served resources.
      for (int x0 : {20, 860})
        EXPECT_GT(LightShare(image, x0, 4, 400, 32), 0.02) << name << " shows no version at x " << x0;
    }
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

  // --fast on the same folder, with servers of our own: frames take
  // microseconds, yet the server configuration's 10-second watch measures
  // the request's real time and does not fire.
  rttest::ServerProcess gameServer(std::string(RT_APPS_DIR) + "/rtserve/rtserve",
                                   {"game", "--port", "0", "--scenario", "demo-login"}, out / "fast-game.log");
  rttest::ServerProcess http(std::string(RT_APPS_DIR) + "/rtserve/rtserve",
                             {"http", "--port", "0", "--quiet", "--root", (out / "served").string(), "--login-params",
                              (out / "login-params.json").string()},
                             out / "fast-http.log");
  ASSERT_TRUE(gameServer.port() && http.port());
  const std::string url = "http://127.0.0.1:" + std::to_string(http.port());
  std::string params = Slurp(rttest::SourceDir() / "demo/startup/login-params.json");
  for (auto [key, value] : {std::pair<std::string, std::string>{"@RES_VERSION@", "1000500"},
                            {"@RESOURCE@", url},
                            {"@SERVER_LIST@", "127.0.0.1:" + std::to_string(gameServer.port())}})
    params.replace(params.find(key), key.size(), value);
  std::ofstream(out / "login-params.json") << params;
  bool found = false;
  output = rttest::RunUntil({std::string(RT_APPS_DIR) + "/rtshell/rtshell", "--package", (out / "package").string(),
                             "--data", (out / "data").string(), "--fast", "--headless", "--frames", "100000000",
                             "--summary", (out / "fast-summary.txt").string(), "--set", "login.mainland=" + url},
                            "demo: LaunchUpdate frame 1", found);
  EXPECT_TRUE(found) << output;
  EXPECT_NE(output.find("rtshell: update: nothing to update"), std::string::npos) << output;
  EXPECT_EQ(output.find("LaunchMono.Update:"), std::string::npos) << output;
  // The phases in wall-clock seconds: together less than the logo's 3 s, which --fast does not wait for.
  const std::string fast = Slurp(out / "fast-summary.txt");
  const auto gameAt = fast.find("step: game at ");
  ASSERT_NE(gameAt, std::string::npos) << fast;
  EXPECT_LT(std::strtod(fast.c_str() + gameAt + 14, nullptr), 3.0) << fast;
}
