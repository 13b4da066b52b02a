/*
 * Checks the voice manager from three sides: called directly, from Lua scripts and by the host's
 * frame loop. Most checks swap the channel's service for RecordingService, which writes each call
 * it overrides into the fixture's list, so a test can compare what got through the manager and in
 * what order. The manager and several settings are process-wide, so each test has to leave them as
 * the next one expects.
 */
#include "shell/voice/GCloudVoiceManager.h"

#include "engine/core/Application.h"
#include "engine/core/Config.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"
#include "engine/io/Files.h"
#include "lua/modules/ScriptLibraries.h"
#include "shell/assets/ABDLManager.h"
#include "shell/host/TotalManager.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/FrameManager.h"
#include "shell/luaapi/Surface.h"
#include "tests/fixtures/TempDir.h"
#include "tests/lua/bind/RunLua.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

using namespace shell;

namespace {
// A service that writes down what reaches it.
struct RecordingService : RealTimeBase {
  // Points into the fixture and is not owned, so the service must not be called once the fixture
  // is gone.
  std::vector<std::string>* calls;
  explicit RecordingService(std::vector<std::string>* c) : calls(c) {}
  // Returns false on purpose of the record alone: the manager's own Login still reports true, so
  // its result does not come from here. The callback is kept because ServiceMessage delivers
  // through it.
  bool Login(const std::string&, const std::string&, const std::string& openID, EventUtils::EventWithString cb,
             int region) override {
    calls->push_back("Login " + openID + " " + std::to_string(region));
    Callback = std::move(cb);
    return false;
  }
  bool SetServerRegion(const std::string& region) override {
    calls->push_back("SetServerRegion " + region);
    return true;
  }
  bool SetServerRegion(const std::string& region, const std::string& ext) override {
    calls->push_back("SetServerRegion " + region + " " + ext);
    return true;
  }
  bool OnJoinRoom(const std::string& type, const std::string& room, bool anchor, int timeout) override {
    // With anchor true this gives "OnJoinRoom team r1 anchor 5000"; with false the word is left
    // out and a single space remains.
    calls->push_back("OnJoinRoom " + type + " " + room + (anchor ? " anchor " : " ") + std::to_string(timeout));
    return true;
  }
  void LoginOut() override { calls->push_back("LoginOut"); }
  void Poll() override { calls->push_back("Poll"); }
  void Pause() override { calls->push_back("Pause"); }
  void Resume() override { calls->push_back("Resume"); }
};

class VoiceTest : public ::testing::Test {
 protected:
  // Drops the manager, and with it the recording service, while the calls list still exists. The
  // channel is a static too: without this, the last row of the channel test, 14, would carry over.
  void TearDown() override {
    GCloudVoiceManager::ResetForTests();
    AssetDataPath::ChannelStatus = 1;
  }
  engine::Runtime runtime{rttest::QuietOptions(false)};  // log, settings, folders, main thread
  // GetInstance first makes the manager with the channel's own service, which is then replaced, so
  // this has to come before the calls a test wants recorded.
  GCloudVoiceManager& Recorded() {
    GCloudVoiceManager& m = GCloudVoiceManager::GetInstance();
    m.SetRealTimeBase(std::make_shared<RecordingService>(&calls));
    return m;
  }
  std::vector<std::string> calls;
};

TEST_F(VoiceTest, TheChannelChoosesTheService) {
  struct Row {
    int channel;
    const char* service;
  } rows[] = {{2, "RealTimeForYouMi"},   {3, "RealTimeForYouMi"},   {5, "RealTimeForYouMi"},
              {0, "RealTimeForGClound"}, {1, "RealTimeForGClound"}, {6, "RealTimeForGClound"},
              {7, "RealTimeForGClound"}, {14, "RealTimeForGClound"}};
  for (auto& r : rows) {
    // The channel must be set before GetInstance, since the service is chosen when the manager is
    // made. The reset at the end of each pass forces a new choice for the next row.
    AssetDataPath::ChannelStatus = r.channel;
    EXPECT_STREQ(GCloudVoiceManager::GetInstance().RealTimeBase->ServiceName(), r.service) << r.channel;
    GCloudVoiceManager::ResetForTests();
  }
}

TEST_F(VoiceTest, OneManagerOnly) {
  // The first instance has to exist before the constructor is tried, as it is the second one that
  // throws.
  GCloudVoiceManager& m = GCloudVoiceManager::GetInstance();
  try {
    GCloudVoiceManager second;
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "单件实例错误");
  }
  EXPECT_EQ(&GCloudVoiceManager::GetInstance(), &m);
  // Null is refused with an exception and the service already in place stays.
  EXPECT_THROW(m.SetRealTimeBase(nullptr), std::invalid_argument);
  EXPECT_NE(m.RealTimeBase, nullptr);
}

TEST_F(VoiceTest, LoginGatesPollingAndIsMadeOnce) {
  GCloudVoiceManager& m = Recorded();
  m.Update();
  m.Pause();
  m.LoginOut();  // not logged in: the service hears nothing
  EXPECT_TRUE(calls.empty());
  std::vector<std::string> heard;
  EXPECT_TRUE(m.Login(
      "app", "key", "u1", [&](const std::string& s) { heard.push_back(s); }, 3));
  // A second login is turned down by the manager, so u2 never shows up in the list.
  EXPECT_FALSE(m.Login("app", "key", "u2", nullptr, 3));
  m.Update();
  m.Pause();
  m.Resume();
  m.LoginOut();
  // Logging out closes the gate again: this update adds no second Poll, and the next login goes
  // through as the first did.
  m.Update();
  EXPECT_TRUE(m.Login("app", "key", "u3", nullptr, 4));
  EXPECT_EQ(calls, (std::vector<std::string>{"Login u1 3", "Poll", "Pause", "Resume", "LoginOut", "Login u3 4"}));
}

TEST_F(VoiceTest, TheServicesCallbacksReachTheScripts) {
  GCloudVoiceManager& m = GCloudVoiceManager::GetInstance();  // the channel's stand-in
  std::vector<std::string> heard, requests;
  EXPECT_TRUE(m.Login(
      "a", "k", "u", [&](const std::string& s) { heard.push_back(s); }, 0));
  // The two callbacks are separate: ServiceMessage reaches the one given to Login, RequestMessage
  // the one added here.
  EXPECT_TRUE(m.AddRequsetEvent([&](const std::string& s) { requests.push_back("req " + s); }));
  EXPECT_EQ(m.RealTimeBase->_openID, "u");
  m.RealTimeBase->ServiceMessage("joined");
  m.RealTimeBase->RequestMessage("done");
  m.LoginOut();
  m.RealTimeBase->ServiceMessage("late");  // still forwarded after logging out
  EXPECT_EQ(heard, (std::vector<std::string>{"joined", "late"}));
  EXPECT_EQ(requests, (std::vector<std::string>{"req done"}));
  // The stand-ins answer as a service without an SDK.
  EXPECT_FALSE(m.OnJoinRoom("team", "r1", false, 1000));
  EXPECT_FALSE(m.OnOpenMic());
  EXPECT_FALSE(m.GetSpeakerState());
  EXPECT_FALSE(m.SetServerInfo("udp://x"));
}

TEST_F(VoiceTest, TheScriptsDriveTheManager) {
  Recorded();
  lua::bind::Context ctx;
  lua::modules::OpenScriptLibraries(ctx.L());
  luaapi::Register(ctx);
  // SetServerInfo arrives at the service as the one-argument SetServerRegion. OnOpenMic and
  // OnSetMicVolume are not overridden by the recorder, so they answer false and leave no entry.
  // Assigning nil to RealTimeBase must raise a Lua error, which pcall catches.
  rttest::RunLua(ctx, R"(
    local voice = GCloudVoiceManager.GetInstance()
    heard = {}
    assert(voice:Login("app", "key", "player", function(s) heard[#heard + 1] = s end, 2) == true)
    assert(voice:Login("app", "key", "player", nil, 2) == false)
    assert(voice:SetServerInfo("udp://voice:10001") == true)
    assert(voice:OnJoinRoom("team", "r1", true, 5000) == true)
    assert(voice:OnOpenMic() == false)
    voice:Update()
    local ok, err = pcall(function() voice.RealTimeBase = nil end)
    assert(not ok and err:find("cannot be set to nil"), err)
    assert(voice.RealTimeBase:OnSetMicVolume(50) == false)
  )");
  // The script has finished by now, so this also shows that the Lua function given to Login stays
  // alive; heard is a global so that the next line can read it.
  GCloudVoiceManager::GetInstance().RealTimeBase->ServiceMessage("x");
  EXPECT_EQ(rttest::RunLua<std::string>(ctx, "return heard[1]"), "x");
  EXPECT_EQ(calls, (std::vector<std::string>{"Login player 2", "SetServerRegion udp://voice:10001",
                                             "OnJoinRoom team r1 anchor 5000", "Poll"}));
}

// The host obtains the manager at start-up, polls it every frame once the
// scripts are ready, and pauses and resumes it with the application.
TEST_F(VoiceTest, TheHostDrivesTheManager) {
  rttest::TempDir dir;
  engine::World world;
  engine::Config::Set("assets.script_root", dir.path().string());
  // With both bundle flags off, the host runs the loose Launch.bytes written below.
  AssetDataPath::IsScriptBundle = false;
  AssetDataPath::IsAssetBundle = false;
  engine::Application::SetPackagedPath(dir.path());
  engine::Application::SetPersistentDataPath(dir.path());
  AssetDataPath::GetInstance();
  // Set before the host is made, so that the launch script finds GCloudVoiceManager and
  // TotalManager as globals.
  TotalManager::RegisterSurface = [](lua::bind::Context& c) { luaapi::Register(c); };
  engine::io::WriteFileAtomic(dir / "Assets/Script/Lua/Launch.bytes", R"(
    function LaunchUpdate() end
    function LaunchLateUpdate() end
    GCloudVoiceManager.GetInstance():Login("a", "k", "u", nil, 0)
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  // The recorder must be in place before the host starts, because the launch script logs in by
  // itself.
  Recorded();
  TotalManager::GetInstance();
  world.Step(0.033);
  world.Step(0.033);
  engine::Application::RaisePause(true);
  world.Step(0.033);
  engine::Application::RaisePause(false);
  world.Step(0.033);
  // Four steps give four polls. The third lies between Pause and Resume, so pausing the
  // application does not stop the polling.
  EXPECT_EQ(calls, (std::vector<std::string>{"Login u 0", "Poll", "Poll", "Pause", "Poll", "Resume", "Poll"}));

  // TearDown resets just the voice manager and the channel, so the other statics changed here are
  // put back by hand.
  AssetDataPath::ResetForTests();
  FrameManager::ResetForTests();
  ABDLManager::ResetForTests();
  AssetDataPath::IsScriptBundle = true;
  AssetDataPath::IsAssetBundle = true;
  TotalManager::RegisterSurface = nullptr;
}

}  // namespace
