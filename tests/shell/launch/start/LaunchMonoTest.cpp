// The start-up sequence as a state machine over the real window, real
// packaged files and a real login-parameter server on 127.0.0.1, on a
// manual clock.
#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/io/Settings.h"
#include "engine/ui/Image.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"
#include "shell/launch/LanguageConfig.h"
#include "shell/launch/ServerConfig.h"
#include "shell/launch/start/LaunchMono.h"
#include "shell/launch/window/HotFixWindow.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/http/HttpFixture.h"
#include "tests/support/FreshRuntime.h"
#include "tests/support/RecordingSdk.h"

#include <png.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using shell::AssetDataPath;
using shell::HotFixWindow;
using shell::LaunchMono;
using Step = LaunchMono::Step;

// The two raw literals join into one JSON object. Backslashes stay in a raw string, so the server
// sends the escaped form of each slash. ResVersion goes out as a string and is expected back as
// the number 1000500.
const char* kConfig =
    R"({"ResVersion":"1000500","ClientVersion":"5","Resource":"http:\/\/127.0.0.1\/res\/","flags":"0",)"
    R"("protocol_checkbox":"1"})";

// ASSERT_TRUE needs a void function, and its failure leaves this function but not the caller. The
// zero after the pixels lets libpng work out the row length; an 8 by 4 picture has 8 * 4 * 4 = 128
// bytes.
void WritePng(const std::filesystem::path& file, int w, int h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 4), 200);
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

// The temporary stream closes at the end of the statement, so the file is complete on return.
// Empty text still creates the file, which is how the platform marker is made.
void WriteText(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

engine::RuntimeOptions Options(const rttest::TempDir& dir) {
  engine::RuntimeOptions o = rttest::QuietOptions();
  std::filesystem::create_directories(dir / "package");
  std::filesystem::create_directories(dir / "data");
  o.packagedPath = dir / "package";
  o.persistentDataPath = dir / "data";
  return o;
}

// Made before the runtime, which is given its folders.
struct LaunchFolders {
  // Bases are built in the order LaunchTest lists them, so this folder exists when Options(dir)
  // runs and outlives the runtime. As a member of LaunchTest it would be built after both bases.
  rttest::TempDir dir{"launch"};
};

// A test sets its conditions, calls Launch(), steps the world until the component reaches some
// step, and then reads the outcome from the window, the server's requests, the SDK's events, the
// logged errors and the update counter.
class LaunchTest : public LaunchFolders, public rttest::FreshRuntime {
 protected:
  LaunchTest() : FreshRuntime(Options(dir)) {}

  void SetUp() override {
    engine::io::Settings::OpenDefault(dir / "settings.db");
    for (auto* fn : {&shell::LanguageConfig::ResetForTests, &HotFixWindow::ResetForTests, &LaunchMono::ResetForTests,
                     &AssetDataPath::ResetForTests, &shell::ServerConfig::ResetForTests})
      fn();
    sdk = rttest::RecordingSdk::Install();
    engine::Config::Set("login.mainland", server.Url());
    engine::Config::Set("login.vietnam", server.Url());
    server.Route("GET", "/login/getLoginParams", [this](const rttest::HttpExchange&) {
      // Calls count from 1, so delayedCall = 1 stalls the first request and the default 0 matches
      // none.
      const int n = ++served;
      // The stall is real time, while the launcher's ten seconds run on the manual clock: 300
      // frames with pauses of 0.3 ms can pass in about 0.1 s, well before an answer held back for
      // 1.5 s.
      if (n == delayedCall) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return rttest::HttpReply{status.load(), body, "application/json"};
    });
    WritePng(dir / "package/Loading1.png", 8, 4);
    WritePng(dir / "package/HotFixLogo.png", 4, 4);
    WriteText(dir / "package/AppConfig", "<c><plat_id>12</plat_id><ditch_id>34</ditch_id></c>");
    // A counter takes the place of the real update. Tests that call LaunchMono::ResetForTests
    // again also assign this hook again after it.
    LaunchMono::StartUpdate = [this] { ++updates; };
    errorHandler = engine::Log::AddHandler([this](const engine::LogMessage& m) {
      if (m.type == engine::LogType::Error || m.type == engine::LogType::Exception) errors.push_back(m.text);
    });
  }
  // The log handler and the server's route both capture this, so they are ended first. The saved
  // values are process-wide and would otherwise carry over into the next test.
  void TearDown() override {
    engine::Log::RemoveHandler(errorHandler);
    server.Stop();
    HotFixWindow::ResetForTests();
    LaunchMono::ResetForTests();
    AssetDataPath::ResetForTests();
    shell::ServerConfig::ResetForTests();
    shell::LanguageConfig::ResetForTests();
    engine::io::Settings::CloseDefault();
    AssetDataPath::IsPermission = saved.permission;
    AssetDataPath::isUserAgreement = saved.agreement;
    AssetDataPath::ChannelStatus = saved.channel;
    AssetDataPath::isWWWPlatform = false;
    AssetDataPath::Plat.clear();
    AssetDataPath::Ditch.clear();
  }

  LaunchMono* Launch() {
    launch = world.CreateGameObject("Launch")->AddComponent<LaunchMono>();
    return launch;
  }
  // Frames of 1/30 s on the manual clock, with a moment of real time for the
  // server and the web workers, until done() or the game time runs out.
  bool RunUntil(const std::function<bool()>& done, double gameSeconds = 20) {
    // Twenty game seconds are about 600 frames, whose pauses alone take 0.18 s of real time. The
    // condition is tested after each frame, so a step that begins and ends inside one frame can be
    // missed.
    for (double t = 0; t < gameSeconds; t += 1.0 / 30) {
      world.Step(1.0 / 30);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return done();
  }
  // Runs frames without a condition, to give an unwanted second request or update the time to show
  // up. Ten frames are a third of a game second and at least 20 ms of real time.
  void Settle(int frames = 10) {
    for (int i = 0; i < frames; ++i) {
      world.Step(1.0 / 30);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  bool RunToUpdate() {
    return RunUntil([this] { return launch->step() == Step::Updating; }, 30);
  }
  std::vector<std::pair<std::string, std::string>> Queries() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : server.RequestsTo("/login/getLoginParams"))
      out.emplace_back(r.Param("plat_id"), r.Param("ditch_id"));
    return out;
  }
  // Takes the first entry for the step. A step that was not reached gives -1, so a result of at
  // least 0 proves that the sequence passed through it.
  double ReachedAt(Step step) const {
    for (auto& [s, t] : launch->Reached())
      if (s == step) return t;
    return -1;
  }
  int Stored(const char* key) { return engine::io::Settings::Default().GetInt(key); }
  static long Count(const std::vector<std::string>& v, const std::string& x) { return std::ranges::count(v, x); }

  rttest::HttpFixture server;
  std::atomic<int> served{0}, status{200};
  int delayedCall = 0;
  std::string body = kConfig;
  std::shared_ptr<rttest::RecordingSdk> sdk;
  LaunchMono* launch = nullptr;
  int updates = 0;
  std::vector<std::string> errors;
  int errorHandler = 0;
  struct {
    bool permission = AssetDataPath::IsPermission, agreement = AssetDataPath::isUserAgreement;
    int channel = AssetDataPath::ChannelStatus;
  } saved;
};

TEST_F(LaunchTest, FirstRunGoesFromTheLogoToTheUpdate) {
  Launch();
  ASSERT_TRUE(RunUntil([this] { return launch->step() == Step::Logo && HotFixWindow::sPanelNow() == "Logo"; }));
  EXPECT_NE(HotFixWindow::Element("Logo")->GetComponent<engine::Image>()->sprite(), nullptr);
  EXPECT_NE(HotFixWindow::Element("DynamicPanel")->GetComponent<engine::Image>()->sprite(), nullptr);
  ASSERT_TRUE(RunToUpdate());
  EXPECT_EQ(sdk->events, (std::vector<std::string>{"Init", "Rk.sendGameEvent,SDK_initialization,SDK_initialization",
                                                   "Rk.sendGameEvent,version_update_files,version_update_files"}));
  EXPECT_EQ(Stored("SDK_initialization"), 1);
  EXPECT_EQ(Stored("version_update_files"), 1);
  // Lower bounds on the game clock: at least 0.1 s from the SDK start to the logo, then at least 3
  // s of logo before the server is asked.
  EXPECT_GE(ReachedAt(Step::Logo) - ReachedAt(Step::SdkStart), 0.1);
  EXPECT_GE(ReachedAt(Step::ServerConfig) - ReachedAt(Step::Logo), 3.0);
  EXPECT_EQ(HotFixWindow::TextOf("MessagePanel/Text"), "连接服务器配置...");
  EXPECT_EQ(Queries(), (std::vector<std::pair<std::string, std::string>>{{"12", "34"}}));
  EXPECT_EQ(shell::ServerConfig::ResVersion, 1000500);
  Settle();
  EXPECT_EQ(updates, 1);
  EXPECT_FALSE(launch->RequestPending());
  // The streamed part is evaluated on failure alone, so front() is not called on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Presetting both stored keys stands for an earlier run. The second component starts without a
// reset in between, so it goes to Done and the request count stays at 1.
TEST_F(LaunchTest, ASecondRunSendsOnlyInitAndASecondSequenceInTheProcessDoesNothing) {
  for (const char* key : {"SDK_initialization", "version_update_files"}) engine::io::Settings::Default().SetInt(key, 1);
  Launch();
  ASSERT_TRUE(RunToUpdate());
  EXPECT_EQ(sdk->events, std::vector<std::string>{"Init"});

  LaunchMono* again = world.CreateGameObject("Launch2")->AddComponent<LaunchMono>();
  Settle(3);
  EXPECT_EQ(again->step(), Step::Done);
  EXPECT_EQ(Queries().size(), 1u);
}

TEST_F(LaunchTest, TheSdksAppConfigReplacesThePackagedIdsWhenItHoldsADashAfterItsFirstCharacter) {
  struct Case {
    const char* value;
    std::pair<std::string, std::string> ids;
  };
  // The text is cut at its first dash unless that is the first character. "1-2-3" gives "1" and
  // "2-3", "56-" gives an empty second id, and "-78" and "" leave the packaged 12 and 34.
  const Case cases[] = {
      {"56-78", {"56", "78"}}, {"-78", {"12", "34"}}, {"56-", {"56", ""}}, {"1-2-3", {"1", "2-3"}}, {"", {"12", "34"}}};
  for (const Case& c : cases) {
    server.ClearRequests();
    LaunchMono::ResetForTests();
    LaunchMono::StartUpdate = [this] { ++updates; };
    sdk->Set("AppConfig", c.value);
    Launch();
    ASSERT_TRUE(RunToUpdate()) << c.value;
    EXPECT_EQ(Queries(), std::vector{c.ids}) << c.value;
    world.Destroy(launch->gameObject());
  }
}

TEST_F(LaunchTest, AStalledRequestIsAbandonedAfterTenSecondsAndTheSecondAnswerIsUsed) {
  delayedCall = 1;
  Launch();
  ASSERT_TRUE(RunUntil([this] { return launch->step() == Step::ServerConfig; }));
  // The wait is measured from the entry into this step. The first request stalls, so Updating may
  // not come until ten game seconds later, and by then the server has seen two requests.
  const double sent = ReachedAt(Step::ServerConfig);
  ASSERT_TRUE(RunToUpdate());
  Settle();
  EXPECT_EQ(Queries().size(), 2u);
  EXPECT_EQ(updates, 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], testing::StartsWith("LaunchMono.Update:超时10s重连" + server.Url("/login/getLoginParams")));
  EXPECT_GE(ReachedAt(Step::Updating) - sent, 10.0);
}

TEST_F(LaunchTest, AnErrorAnswerShowsItsPanelAndOneTapResendsOnce) {
  status = 500;
  Launch();
  ASSERT_TRUE(RunUntil([this] { return launch->step() == Step::ConfigError; }));
  EXPECT_EQ(HotFixWindow::sPanelNow(), "OneKeyPanel");
  EXPECT_EQ(HotFixWindow::TextOf("OneKeyPanel/Content"), "服务器配置连接失败,请检查您的网络情况！");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], testing::StartsWith("LaunchMono.ConfigUrl_End:" + server.Url("/login/getLoginParams") +
                                             "?plat_id=12&ditch_id=34>\n"));
  // The server answers normally again before the taps, so the resend succeeds. Two taps must add
  // one request, which makes two in all with the failed one.
  status = 200;
  HotFixWindow::Click("OneKeyPanel/CountersignBtn");
  HotFixWindow::Click("OneKeyPanel/CountersignBtn");  // a double tap
  EXPECT_TRUE(launch->RequestPending());
  ASSERT_TRUE(RunToUpdate());
  Settle();
  HotFixWindow::Click("OneKeyPanel/CountersignBtn");  // the step is left: ignored
  Settle();
  EXPECT_EQ(Queries().size(), 2u);
  EXPECT_EQ(updates, 1);
}

TEST_F(LaunchTest, AnUnreadableConfigurationShowsTheBodyAndTheReasonWithTheLoggedCopyCapped) {
  struct Case {
    std::string body;
    const char* reason;
  };
  // The first body is valid JSON without ResVersion, the second is not JSON at all. The log must
  // name a different reason for each, while the panel shows text 2 both times.
  const Case cases[] = {{R"({"ClientVersion":"5","protocol_checkbox":"1"})", "ResVersion"},
                        {std::string(200000, 'x'), "bytes)"}};
  for (const Case& c : cases) {
    body = c.body;
    errors.clear();
    LaunchMono::ResetForTests();
    LaunchMono::StartUpdate = [this] { ++updates; };
    Launch();
    ASSERT_TRUE(RunUntil([this] { return launch->step() == Step::ConfigError; }));
    EXPECT_EQ(HotFixWindow::TextOf("OneKeyPanel/Content"), shell::L::Language(2));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], testing::HasSubstr(c.body.substr(0, 100)));
    EXPECT_THAT(errors[0], testing::HasSubstr(c.reason));
    EXPECT_LT(errors[0].size(), LaunchMono::kLoggedBodyBytes + 1000);
    world.Destroy(launch->gameObject());
  }
  EXPECT_EQ(updates, 0);
}

TEST_F(LaunchTest, TheUpdateThatCannotStartShowsTheErrorPanel) {
  // An exception from the hook must not escape from the frame: it ends as one logged error, in the
  // same step and on the same panel as a failed configuration request.
  LaunchMono::StartUpdate = [] { throw std::runtime_error("the bundle dependency list cannot be read"); };
  Launch();
  ASSERT_TRUE(RunUntil([this] { return launch->step() == Step::ConfigError; }));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], testing::HasSubstr("the bundle dependency list cannot be read"));
  EXPECT_EQ(HotFixWindow::sPanelNow(), "OneKeyPanel");
}

TEST_F(LaunchTest, ChannelFiveShowsNoConnectingText) {
  AssetDataPath::ChannelStatus = 5;
  Launch();
  ASSERT_TRUE(RunToUpdate());
  EXPECT_EQ(HotFixWindow::TextOf("MessagePanel/Text"), "");
}

TEST_F(LaunchTest, TheLogoWaitsForTheSdksSignal) {
  // With this set, the sequence holds in SdkWait until InitCall is set as well. The 30 frames
  // below are one game second, so the wait is seen to last and not just to be passed through.
  sdk->Set("Event.InitCall", "1");
  Launch();
  ASSERT_TRUE(RunUntil([this] { return launch->step() == Step::SdkWait; }));
  Settle(30);
  EXPECT_EQ(launch->step(), Step::SdkWait);
  EXPECT_NE(HotFixWindow::sPanelNow(), "Logo");
  sdk->Set("InitCall", "1");
  ASSERT_TRUE(RunToUpdate());
  EXPECT_EQ(Queries().size(), 1u);
}

TEST_F(LaunchTest, TheMarkerStopsAtThePlatformPanelUntilBothIdsAreTyped) {
  WriteText(dir / "package/platform", "");
  Launch();
  ASSERT_TRUE(RunUntil([this] { return launch->step() == Step::Platform; }));
  EXPECT_EQ(HotFixWindow::sPanelNow(), "SettPlatPanel");
  HotFixWindow::Type("SettPlatPanel/DitchBar/DitchInput", "8");
  // With one id missing the button does nothing and the step stays. After the second id, two taps
  // start the SDK once, and the typed 7 and 8 replace the packaged 12 and 34.
  HotFixWindow::Click("SettPlatPanel/StarGame");
  Settle();
  EXPECT_EQ(launch->step(), Step::Platform);
  HotFixWindow::Type("SettPlatPanel/PlatBar/PlatBarInput", "7");
  HotFixWindow::Click("SettPlatPanel/StarGame");
  HotFixWindow::Click("SettPlatPanel/StarGame");  // a double tap
  ASSERT_TRUE(RunToUpdate());
  EXPECT_EQ(Count(sdk->events, "Init"), 1);
  EXPECT_EQ(Queries(), (std::vector<std::pair<std::string, std::string>>{{"7", "8"}}));
}

TEST_F(LaunchTest, TheAgreementIsAskedOnceAndItsTipsCanQuit) {
  AssetDataPath::isUserAgreement = true;
  Launch();
  ASSERT_TRUE(RunUntil([this] { return launch->step() == Step::Agreement; }));
  // Refusing opens the tips, whose second button asks the SDK to quit. The recording SDK counts
  // the request and the test goes on: back from the tips, then accept.
  HotFixWindow::Click("UserAgreementPanel/Btn2");
  HotFixWindow::Click("UserAgreementTipsPanel/Btn2");
  EXPECT_EQ(sdk->quits, 1);
  HotFixWindow::Click("UserAgreementTipsPanel/Btn1");
  HotFixWindow::Click("UserAgreementPanel/Btn1");
  HotFixWindow::Click("UserAgreementPanel/Btn1");  // a double tap
  EXPECT_EQ(Stored("UserAgreement"), 1);
  ASSERT_TRUE(RunToUpdate());
  Settle();
  EXPECT_EQ(Count(sdk->events, "Init"), 1);
  EXPECT_EQ(Queries().size(), 1u);
}

TEST_F(LaunchTest, PermissionsAreAskedWhenTheBuildNeedsThemAndTheyAreMissing) {
  struct Case {
    bool granted;
    int stored;
    bool panel;
  };
  // The panel needs both conditions, a missing right and no stored answer. {true, 0} and {false,
  // 1} go straight on; {false, 0} asks.
  for (const Case& c : {Case{true, 0, false}, Case{false, 1, false}, Case{false, 0, true}}) {
    LaunchMono::ResetForTests();
    LaunchMono::StartUpdate = [this] { ++updates; };
    HotFixWindow::ResetForTests();
    AssetDataPath::IsPermission = true;
    sdk->granted = c.granted;
    sdk->events.clear();
    engine::io::Settings::Default().SetInt("Permission", c.stored);
    Launch();
    Settle(2);
    EXPECT_EQ(HotFixWindow::sPanelNow() == "PermissionPanel_Rk", c.panel) << c.granted << c.stored;
    if (c.panel) {
      EXPECT_EQ(launch->step(), Step::Permission);
      HotFixWindow::Click("PermissionPanel_Rk/ApplyFor");
      HotFixWindow::Click("PermissionPanel_Rk/ApplyFor");
    }
    ASSERT_TRUE(RunToUpdate());
    EXPECT_EQ(Count(sdk->events, "AskRight,android.permission.WRITE_EXTERNAL_STORAGE,android.permission.RECORD_AUDIO"),
              c.panel ? 1 : 0);
    EXPECT_EQ(Count(sdk->events, "Init"), 1);
    world.Destroy(launch->gameObject());
  }
}

TEST_F(LaunchTest, ABrokenPackageShowsWhatIsMissingAndItsButtonQuits) {
  struct Case {
    const char* removed;
    Step reached;
  };
  // The picture is missed once SdkStart is reached and the configuration file once the logo is, so
  // the cases stop at different points, both before a request is sent.
  for (const Case& c : {Case{"Loading1.png", Step::SdkStart}, Case{"AppConfig", Step::Logo}}) {
    LaunchMono::ResetForTests();
    LaunchMono::StartUpdate = [this] { ++updates; };
    errors.clear();
    sdk->quits = 0;
    std::filesystem::remove(dir / "package" / c.removed);
    Launch();
    ASSERT_TRUE(RunUntil([this] { return launch->step() == Step::Failed; })) << c.removed;
    EXPECT_GE(ReachedAt(c.reached), 0);
    EXPECT_THAT(launch->Failure(), testing::HasSubstr(c.removed));
    EXPECT_EQ(HotFixWindow::TextOf("OneKeyPanel/Content"), launch->Failure());
    HotFixWindow::Click("OneKeyPanel/CountersignBtn");
    EXPECT_EQ(sdk->quits, 1);
    EXPECT_EQ(Queries().size(), 0u);
    world.Destroy(launch->gameObject());
    // The picture is put back, or the next case would stop at it again and not get as far as
    // AppConfig.
    if (std::string(c.removed) == "Loading1.png") WritePng(dir / "package/Loading1.png", 8, 4);
  }
}

}  // namespace
