// The player started and stopped many times in one process: each run makes a
// runtime and stopping it leaves no thread, descriptor or object behind (the
// sanitizer build checks memory at exit).
#include "apps/rtshell/Player.h"
#include "engine/core/Object.h"
#include "engine/core/Runtime.h"
#include "engine/io/Files.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {
TEST(PlayerLifecycleTest, AHundredStartsAndStopsLeaveNoThreadDescriptorOrObject) {
  rttest::TempDir scripts, data;
  namespace io = engine::io;
  // A game that starts, counts frames in Lua and keeps a value in the stored settings.
  io::WriteFileAtomic(scripts / "Assets/Script/Lua/Launch.bytes", std::string_view(R"(
    local json = require "rapidjson"
    local frames = 0
    function LaunchStart() end
    function LaunchUpdate() frames = frames + 1 end
    function LaunchLateUpdate() end
    TotalManager.GetInstance():OnLuaInitialization()
  )"));
  rtshell::PlayerOptions options;
  options.scripts = scripts.path();
  options.package = scripts.path();
  options.data = data.path();
  options.frames = 2;
  options.headless = true;
  options.settings = {"frame_rate=0"};

  int descriptors = rttest::DescriptorCount();
  std::size_t objects = engine::Object::LiveCount();
  ASSERT_EQ(rtshell::RunPlayer(options), 0);
  EXPECT_EQ(rttest::DescriptorCount(), descriptors);
  // The game socket's network thread is made with the first client and lives
  // for the process (it is not yet a service of the runtime), so the thread
  // baseline is taken after the first run.
  int threads = rttest::ThreadCount();
  for (int run = 0; run < 100; ++run) {
    ASSERT_EQ(rtshell::RunPlayer(options), 0) << "run " << run;
    ASSERT_FALSE(engine::Runtime::HasExplicit()) << "run " << run;
    ASSERT_EQ(rttest::ThreadCount(), threads) << "run " << run;
    ASSERT_EQ(rttest::DescriptorCount(), descriptors) << "run " << run;
  }
  EXPECT_EQ(engine::Object::LiveCount(), objects);
}
}  // namespace
