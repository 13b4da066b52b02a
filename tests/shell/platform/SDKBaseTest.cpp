/*
 * Exercises the default SDK bridge: its key and value store, login type, event routing, notch rule
 * and place in the frame loop. Incoming texts arrive through JavaEvent, directly or queued from
 * another thread, and end in the bridge's store, on the screen log or with the scripts' listener,
 * which the fixture records in heard. Outgoing events go through AfSdk_Event, which without an SDK
 * answers some of them itself through the same listener. Tests of the store, login type and notch
 * use a bridge of their own; the routing tests go through the manager from Sdk().
 */
#include "PlatformFixture.h"

#include "engine/core/Application.h"
#include "engine/io/Settings.h"
#include "engine/platform/Messages.h"
#include "shell/platform/SDKForAndroid.h"
#include "tests/fixtures/TempDir.h"

#include <thread>

using namespace shell;

namespace {
// An SDK whose login answer the test chooses.
struct LoggedIn : SDKBase {
  bool login = false;
  // Read when the bridge first needs its login type, so a test must set login before that moment
  // for it to count.
  bool IsSdkLoginIn() override { return login; }
};

TEST_F(PlatformTest, SetDicParsesKeyAndValueAtTheFirstComma) {
  SDKBase sdk;
  struct Row {
    const char* arg;
    const char* key;
    const char* value;
  } rows[] = {
      {"a,b", "a", "b"}, {"a,b,c", "a", "b,c"}, {"a", "a", ""}, {"k,", "k", ""}, {"n,1,2,,3", "n", "1,2,,3"},
  };
  // The rows share one bridge, but their keys are checked right after being set. Later commas
  // belong to the value: "n,1,2,,3" gives key n and value "1,2,,3".
  for (auto& r : rows) {
    sdk.SetDic(r.arg);
    EXPECT_EQ(sdk.GetDic(r.key), r.value) << r.arg;
  }
  sdk.SetDic("a,first");
  // Neither a text that starts with a comma nor an empty one may disturb the keys already set.
  sdk.SetDic(",x");
  sdk.SetDic("");
  EXPECT_EQ(sdk.GetDic("a"), "first");
  EXPECT_EQ(sdk.GetDic(""), "");
  EXPECT_EQ(sdk.GetDic("missing"), "");
}

TEST_F(PlatformTest, UserIdLivesInTheStoredSettingsWithoutAnSdkLogin) {
  rttest::TempDir dir;
  auto file = dir / "settings.db";
  // The store is opened on a file in the test's own folder, so what is written here can be read
  // again after closing.
  engine::io::Settings::OpenDefault(file);
  {
    // Without a login the id goes to the stored settings as well as coming back from GetDic.
    LoggedIn sdk;
    sdk.SetDic("UserID,42");
    EXPECT_EQ(sdk.GetDic("UserID"), "42");
    EXPECT_EQ(engine::io::Settings::Default().GetString("UserID"), "42");
  }
  engine::io::Settings::CloseDefault();  // a restart: a new process, the same store
  engine::io::Settings::OpenDefault(file);
  {
    LoggedIn sdk;
    // This bridge was never given an id, so 42 can only come from the file.
    EXPECT_EQ(sdk.GetDic("UserID"), "42");
  }
  {
    LoggedIn sdk;
    // Set before the first SetDic, which settles the login type. With a login, 7 stays with this
    // bridge and the stored 42 is left alone.
    sdk.login = true;
    sdk.SetDic("UserID,7");
    EXPECT_EQ(sdk.GetDic("UserID"), "7");
    EXPECT_EQ(engine::io::Settings::Default().GetString("UserID"), "42");
    EXPECT_EQ(sdk.SdkLoginType, 2);
  }
  // Closes the store while its folder is still in scope.
  engine::io::Settings::CloseDefault();
}

TEST_F(PlatformTest, TheLoginTypeIsFixedAtTheFirstQuestion) {
  LoggedIn sdk;
  // The type starts at 0, meaning not yet asked. The first question turns it into 1 without a
  // login or 2 with one, and it then stays.
  EXPECT_EQ(sdk.SdkLoginType, 0);
  EXPECT_FALSE(sdk.IsSdkLogin());
  sdk.login = true;  // a later login does not change the answer
  EXPECT_FALSE(sdk.IsSdkLogin());
  EXPECT_EQ(sdk.SdkLoginType, 1);
}

TEST_F(PlatformTest, JavaEventPublishesLogsOrHandsOver) {
  SDKManager& sdk = Sdk();
  // Turned on so that ScreenLog texts are kept as lines. The fixture resets FPS after each test.
  FPS::IsScreenLog = true;
  sdk.JavaEvent("SetDic,k,v");
  sdk.JavaEvent("ScreenLog,hi");
  sdk.JavaEvent("PayResult,1,abc");
  // The command is the whole word before the comma, not a prefix: SetDicX is no SetDic and goes to
  // the listener unchanged.
  sdk.JavaEvent("SetDicX");
  EXPECT_EQ(sdk.MsdkApi->GetDic("k"), "v");
  ASSERT_EQ(FPS::LogLines().size(), 1u);
  // rfind from position 0 tests how the line starts. What follows the comma is left open.
  EXPECT_EQ(FPS::LogLines()[0].rfind("hi,", 0), 0u);
  EXPECT_EQ(heard, (std::vector<std::string>{"PayResult,1,abc", "SetDicX"}));
  sdk.Listen(nullptr);  // an unset listener does nothing
  EXPECT_NO_THROW(sdk.JavaEvent("x"));
}

TEST_F(PlatformTest, WithoutAnSdkLogoutAndQuitAreAnsweredBeforeTheEventReturns) {
  SDKManager& sdk = Sdk();
  struct Row {
    const char* event;
    std::vector<std::string> answer;
  } rows[] = {
      {"Logout", {"LogoutCallBack"}},
      {"SwitchAccount", {"LogoutCallBack"}},
      {"QuitUI", {"QuitUI"}},
      {"Rk.sendGameEvent,x,x", {}},
      {"Init", {}},
  };
  for (auto& r : rows) {
    // Emptied for each row, so an event that should get no answer can't pass or fail on an earlier
    // one's. No frame runs before the check, so answers have to come within the call.
    heard.clear();
    sdk.MsdkApi->AfSdk_Event(r.event);
    EXPECT_EQ(heard, r.answer) << r.event;
  }
  // SetDic also works in this direction and lands in the same store as one from JavaEvent.
  sdk.MsdkApi->AfSdk_Event("SetDic,lang,ko");
  EXPECT_EQ(sdk.MsdkApi->GetDic("lang"), "ko");
}

TEST_F(PlatformTest, EventsAreLoggedWhenSdkLogIsOne) {
  SDKManager& sdk = Sdk();
  sdk.MsdkApi->AfSdk_Event("Init");
  sdk.MsdkApi->SetDic("sdk_log,1");
  sdk.MsdkApi->AfSdk_Event("Rk.sendGameEvent,a,a");
  sdk.MsdkApi->SetDic("sdk_log,0");
  sdk.MsdkApi->AfSdk_Event("Init");
  std::vector<std::string> lines;
  // Other parts may log too, so only lines about these events are compared. Of the three sent,
  // just the middle one falls while sdk_log is 1. The "Log: " in front comes from the fixture's
  // handler.
  for (auto& l : logged)
    if (l.find("AfSdk_Event") != std::string::npos) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{"Log: Rt.SDKBase.AfSdk_Event:Rk.sendGameEvent,a,a"}));
}

TEST_F(PlatformTest, TheDefaultNotchNeedsAndroid81AndAWideScreen) {
  struct Row {
    const char* os;
    int width, height;
    int notch;
  } rows[] = {
      {"Android OS 8.1.0 / API-27 (OPM1.171019.011)", 2244, 1200, 0},  // exactly 1.87
      {"Android OS 8.1.0 / API-27 (OPM1.171019.011)", 2245, 1200, 64},
      {"Android OS 8.1.0 / API-27 (OPM1.171019.011)", 2160, 1080, 64},
      {"Android OS 8.1.0 / API-27 (OPM1.171019.011)", 1870, 1000, 0},  // exactly 1.87
      {"Android OS 8.1.0 / API-27 (OPM1.171019.011)", 1920, 1080, 0},
      {"Android OS 9 / API-28 (PPR1)", 2160, 1080, 0},
      {"Some OS / API-27", 2160, 1080, 64},
      {"Linux 6.1.0 (Debian GNU/Linux 12 (bookworm))", 2160, 1080, 0},
  };
  for (auto& r : rows) {
    // Set before the bridge exists, because each bridge keeps the system text it first reads.
    // Width over height must be above 1.87: 2244 / 1200 is exactly that and gives 0, 2245 / 1200
    // is about 1.8708 and gives 64. API-27 in the text decides, not the name Android, as the "Some
    // OS" row shows.
    engine::platform::Device::OverrideOperatingSystem(r.os);
    engine::platform::Device::SetScreenSize(r.width, r.height);
    SDKBase sdk;  // the operating system is read once per bridge
    EXPECT_EQ(sdk.GetLiuHai(), r.notch) << r.os << " " << r.width << "x" << r.height;
  }
  // Read once: a later change of the text does not matter, the screen does.
  engine::platform::Device::OverrideOperatingSystem("Android OS 8.1.0 / API-27");
  engine::platform::Device::SetScreenSize(2160, 1080);
  SDKBase sdk;
  EXPECT_EQ(sdk.GetLiuHai(), 64);
  engine::platform::Device::OverrideOperatingSystem("Android OS 9 / API-28");
  EXPECT_EQ(sdk.GetLiuHai(), 64);
  engine::platform::Device::SetScreenSize(1920, 1080);
  EXPECT_EQ(sdk.GetLiuHai(), 0);
}

TEST_F(PlatformTest, TheLinuxDesktopRunsOnTheDefaults) {
  SDKManager& sdk = Sdk();
  // The manager picks the Android bridge even on a desktop. With no Java object behind it, the
  // calls below must fall back to the defaults.
  auto* android = dynamic_cast<SDKForAndroid*>(sdk.MsdkApi.get());
  ASSERT_NE(android, nullptr);
  EXPECT_FALSE(android->HasSdkObject());
  EXPECT_EQ(sdk.MsdkApi->GetSafeInsets(), "0,0,0,0");
  EXPECT_TRUE(sdk.MsdkApi->HasRight("android.permission.RECORD_AUDIO"));
  EXPECT_TRUE(sdk.MsdkApi->CanAskRight("x"));
  EXPECT_FALSE(sdk.MsdkApi->OpenQuitPanel());
  EXPECT_FALSE(sdk.MsdkApi->IsFullScreen());
  EXPECT_FALSE(sdk.MsdkApi->IsSdkLogin());
  EXPECT_EQ(sdk.MsdkApi->GetLiuHai(), 0);
  EXPECT_NO_THROW(
      sdk.MsdkApi->NotificationMessage(1, "t", "c", std::chrono::system_clock::now() + std::chrono::hours(1), true));
  EXPECT_NO_THROW(sdk.MsdkApi->CleanNotification());
  // The missing bridge is reported once, however many calls the defaults have answered.
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       "Log: Rt.SDKForAndroid:no Java bridge on this platform (platform.bridge is \"none\")"),
            1);
}

TEST_F(PlatformTest, TheBridgeIsDrivenEveryFrameAndToldOfTheQuit) {
  struct Counting : SDKBase {
    int updates = 0, quits = 0;
    void Update() override { ++updates; }
    void OnApplicationQuit() override { ++quits; }
  };
  auto counting = std::make_shared<Counting>();
  // The quit request lives outside the fixture, so it is cleared before the test and again after
  // it, or the next world would stop at once.
  engine::Application::ResetQuit();
  // The manager shares ownership with the test, which keeps its own pointer to read the counters.
  Sdk().MsdkApi = counting;
  world.Step(0.02);
  world.Step(0.02);
  EXPECT_EQ(counting->updates, 2);
  EXPECT_EQ(counting->quits, 0);
  counting->QuitNow();
  // The frame after the request returns false to end the loop, and the bridge hears of the quit
  // once.
  EXPECT_FALSE(world.Step(0.02));
  EXPECT_EQ(counting->quits, 1);
  engine::Application::ResetQuit();
}

TEST_F(PlatformTest, QuitNowEndsTheLoopAfterTheFrame) {
  engine::Application::ResetQuit();
  SDKBase sdk;
  // This bridge was never given to the manager, so the request must reach the loop without it.
  sdk.QuitNow();
  EXPECT_FALSE(world.Step(0.02));
  engine::Application::ResetQuit();
}

TEST_F(PlatformTest, MessagesFromThePlatformThreadReachTheListenerAtTheNextFrame) {
  // Called for its effect: it attaches the listener that fills heard.
  Sdk();
  std::thread sdkThread([] {
    engine::platform::SendMessage("SDKManager", "JavaEvent", "LoginResult,ok");
    engine::platform::SendMessage("SDKManager", "JavaEvent", "SetDic,token,abc");
  });
  // Joined before heard is read, so both messages have been sent by then. It is still empty, which
  // shows that they wait in a queue and don't run on the sending thread.
  sdkThread.join();
  EXPECT_TRUE(heard.empty());
  // One frame delivers both. The SetDic goes into the store, so the listener hears just the login
  // result.
  world.Step(0.02);
  EXPECT_EQ(heard, (std::vector<std::string>{"LoginResult,ok"}));
  EXPECT_EQ(SDKManager::GetInstance().MsdkApi->GetDic("token"), "abc");
}

}  // namespace
