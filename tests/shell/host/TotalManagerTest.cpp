#include "shell/host/TotalManager.h"

#include "engine/core/Application.h"
#include "engine/core/Config.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"
#include "engine/io/Files.h"
#include "shell/assets/ABDLManager.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/FrameManager.h"
#include "shell/luaapi/Surface.h"
#include "shell/platform/SDKManager.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shell;

namespace {
std::vector<std::string> g_record;

int Record(lua_State* L) {
  g_record.push_back(luaL_checkstring(L, 1));
  return 0;
}

// Records what the host asks of the SDK.
struct RecordingSdk : SDKBase {
  void NotificationMessage(int id, const std::string&, const std::string&, std::chrono::system_clock::time_point,
                           bool repeat) override {
    g_record.push_back("notify " + std::to_string(id) + (repeat ? " daily" : ""));
  }
  void CleanNotification() override { g_record.push_back("clean"); }
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::MainThread::BindCurrent();
    engine::Log::SetEcho(false);
    g_record.clear();
    engine::Config::Set("assets.script_root", dir.path().string());
    AssetDataPath::IsScriptBundle = false;
    AssetDataPath::IsAssetBundle = false;
    engine::Application::SetPackagedPath(dir.path());
    engine::Application::SetPersistentDataPath(dir.path());
    AssetDataPath::GetInstance();
    SDKManager::GetInstance().MsdkApi = std::make_shared<RecordingSdk>();
    logId = engine::Log::AddHandler([this](const engine::LogMessage& m) {
      if (m.type == engine::LogType::Exception || m.type == engine::LogType::Error) errors.push_back(m.text);
    });
    TotalManager::RegisterSurface = [](lua::bind::Context& c) {
      luaapi::Register(c);
      lua_register(c.L(), "record", &Record);
    };
  }
  void TearDown() override {
    engine::Log::RemoveHandler(logId);
    AssetDataPath::ResetForTests();
    FrameManager::ResetForTests();
    ABDLManager::ResetForTests();
    engine::Config::Unset("assets.script_root");
    AssetDataPath::IsScriptBundle = true;
    AssetDataPath::IsAssetBundle = true;
    engine::Log::SetEcho(true);
  }
  void Script(const std::string& module, const std::string& source) {
    engine::io::WriteFileAtomic(dir / ("Assets/Script/Lua/" + module + ".bytes"), source);
  }
  TotalManager& Host() {
    TotalManager& host = TotalManager::GetInstance();
    world.Step(0.033);  // the start routine runs on the host's first frame
    std::erase(g_record, "clean");  // the start cancels every scheduled notification
    return host;
  }
  rttest::TempDir dir;
  engine::World world;
  std::vector<std::string> errors;
  int logId = 0;
};

const char* kDriven = R"(
  function LaunchStart() record("start") end
  function LaunchUpdate() record("update") end
  function LaunchLateUpdate() record("late") end
)";

TEST_F(HostTest, NothingIsDrivenBeforeTheScriptsAreReady) {
  Script("Launch", kDriven);
  TotalManager& host = Host();
  auto tick = FrameTick::Create(1, [] { g_record.push_back("tick"); });
  for (int i = 0; i < 10; ++i) world.Step(0.033);
  EXPECT_TRUE(g_record.empty());
  EXPECT_FALSE(host.Initialization());
  EXPECT_EQ(tick->FramesLeft(), 1);
  host.OnLuaInitialization();
  EXPECT_EQ(g_record, (std::vector<std::string>{"start"}));
  world.Step(0.033);
  EXPECT_EQ(g_record, (std::vector<std::string>{"start", "tick", "update", "late"}));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(HostTest, LaunchRunsInTheScriptEnvironmentAndLaterRequiresFail) {
  Script("Launch", std::string(kDriven) + R"(
    local other = require "Helper"
    record(other.name)
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  Script("Helper", R"(return { name = "helper loaded" })");
  Script("Late", R"(return {})");
  TotalManager& host = Host();
  // Ready during the first frame's Start pass: that frame's updates run too.
  EXPECT_EQ(g_record, (std::vector<std::string>{"helper loaded", "start", "update", "late"}));
  EXPECT_TRUE(host.Initialization());
  ASSERT_TRUE(host.ScriptEnv());
  EXPECT_TRUE(host.ScriptEnv().Get<bool>("self"));
  // The script bundles were closed once the scripts reported ready.
  lua_State* L = host.LuaEnv().L();
  ASSERT_NE(luaL_dostring(L, "require 'Late'"), LUA_OK);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("NotFind: Assets/Script/Lua/Late.bytes"), std::string::npos);
  lua_pop(L, 1);
}

TEST_F(HostTest, AMissingUpdateIsLoggedEveryFrameAndTheLateUpdateStillRuns) {
  Script("Launch", R"(
    function LaunchLateUpdate() record("late") end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  Host();
  world.Step(0.033);
  world.Step(0.033);
  EXPECT_GE(std::count(g_record.begin(), g_record.end(), "late"), 2);
  EXPECT_GE(std::count_if(errors.begin(), errors.end(),
                          [](const std::string& e) { return e.find("LaunchUpdate") != std::string::npos; }),
            2);
}

TEST_F(HostTest, AScriptErrorIsLoggedWithItsTracebackAndTheNextFrameRuns) {
  Script("Launch", R"(
    local n = 0
    function LaunchUpdate() n = n + 1; if n == 1 then error("boom in update") end; record("update " .. n) end
    function LaunchLateUpdate() end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  std::vector<std::string> stacks;
  int id = engine::Log::AddHandler([&](const engine::LogMessage& m) { stacks.push_back(m.stack); });
  Host();
  world.Step(0.033);
  engine::Log::RemoveHandler(id);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("boom in update"), std::string::npos);
  EXPECT_NE(stacks[0].find("traceback"), std::string::npos);
  EXPECT_EQ(g_record.back(), "update 2");
}

TEST_F(HostTest, ApplicationNoticesReachTheScriptsAndTheNotifications) {
  Script("Launch", R"(
    function LaunchUpdate() end
    function LaunchLateUpdate() end
    function LaunchCommand(name, value) record(name .. " " .. tostring(value)) end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  TotalManager& host = Host();
  host.AddNotificationMessage(7, -1, "20:30", "t", "c");
  host.AddNotificationMessage(7, 3, "08:00", "x", "y");  // the first registration stays
  EXPECT_THROW(host.AddNotificationMessage(8, -1, "25:00", "t", "c"), std::invalid_argument);
  EXPECT_EQ(host.NotificationCount(), 1u);
  g_record.clear();
  engine::Application::RaisePause(true);
  world.Step(0.033);
  EXPECT_EQ(g_record, (std::vector<std::string>{"ApplicationPause true", "clean", "notify 7 daily"}));
  g_record.clear();
  engine::Application::RaisePause(false);
  engine::Application::RaiseFocus(true);
  world.Step(0.033);
  EXPECT_EQ(g_record, (std::vector<std::string>{"ApplicationPause false", "clean", "ApplicationFocus true"}));
}

TEST_F(HostTest, AFailingLaunchCommandDoesNotSkipTheShellsOwnWork) {
  Script("Launch", R"(
    function LaunchUpdate() end
    function LaunchLateUpdate() end
    function LaunchCommand() error("command failed") end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  TotalManager& host = Host();
  host.AddNotificationMessage(1, -1, "08:00", "t", "c");
  g_record.clear();
  engine::Application::RaisePause(true);
  world.Step(0.033);
  EXPECT_EQ(g_record, (std::vector<std::string>{"clean", "notify 1 daily"}));
  EXPECT_FALSE(errors.empty());
}

TEST_F(HostTest, ReferencesDroppedByTheScriptsAreReleasedByTheHousekeeping) {
  Script("Launch", R"(
    function LaunchUpdate()
      for i = 1, 20 do SDKManager.GetInstance():Listen(function() end) end
    end
    function LaunchLateUpdate() end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  TotalManager& host = Host();
  world.Step(0.033);
  long after1 = host.LuaEnv().LiveReferences();
  for (int i = 0; i < 20; ++i) world.Step(0.033);
  EXPECT_LE(host.LuaEnv().LiveReferences(), after1);
  EXPECT_EQ(host.LuaEnv().PendingReleases(), 0u);
}

TEST_F(HostTest, AMissingDependencyListStopsTheStartWithTheReason) {
  AssetDataPath::IsAssetBundle = true;  // bundles, but nothing installed or packaged
  Script("Launch", kDriven);
  TotalManager& host = Host();
  EXPECT_NE(host.StartError().find("dependency list"), std::string::npos);
  EXPECT_FALSE(host.ScriptEnv());
  world.Step(0.033);
  EXPECT_TRUE(g_record.empty());
}
}  // namespace

namespace {
TEST_F(HostTest, SceneBehaviourCallsSceneStartOnceThenLeavesItsObject) {
  Script("Launch", R"(
    function LaunchUpdate() end
    function LaunchLateUpdate() end
    function SceneStart() record("scene start") end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  Host();
  engine::GameObject* scene = world.CreateGameObject("Scene");
  scene->AddComponent<SceneBehaviour>();
  world.Step(0.033);
  world.Step(0.033);
  EXPECT_EQ(std::count(g_record.begin(), g_record.end(), "scene start"), 1);
  EXPECT_EQ(scene->GetComponent<SceneBehaviour>(), nullptr) << (errors.empty() ? "" : errors.back());
}

TEST_F(HostTest, SceneBehaviourWithoutSceneStartStaysAndLogs) {
  Script("Launch", R"(
    function LaunchUpdate() end
    function LaunchLateUpdate() end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  Host();
  engine::GameObject* scene = world.CreateGameObject("Scene");
  scene->AddComponent<SceneBehaviour>();
  world.Step(0.033);
  EXPECT_NE(scene->GetComponent<SceneBehaviour>(), nullptr);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                          [](const std::string& e) { return e.find("SceneStart") != std::string::npos; }));
}
}  // namespace
