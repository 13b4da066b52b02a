// The launcher window on its real template: panels, answers, texts, the
// progress bar's mesh and the pictures.
#include "engine/io/Settings.h"
#include "engine/platform/OpenURL.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/text/Text.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/LanguageConfig.h"
#include "shell/launch/ServerConfig.h"
#include "shell/launch/window/HotFixWindow.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/FreshRuntime.h"
#include "tests/support/RecordingSdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using shell::AssetDataPath;
using shell::HotFixWindow;

// The window and the launcher values it reads are static, so they would leak from test to test:
// SetUp resets the window and TearDown puts the values back. Tests call the window's static
// functions, press its buttons with Click, and find the callbacks' results in answers, the opened
// pages in opened and the quit requests in sdk.
class WindowTest : public rttest::FreshRuntime {
 protected:
  void SetUp() override {
    engine::io::Settings::OpenDefault(dir / "settings.db");
    shell::LanguageConfig::ResetForTests();
    HotFixWindow::ResetForTests();
    sdk = rttest::RecordingSdk::Install();
    // Links are recorded here and no browser is started. The opener captures this, so TearDown has
    // to take it out again.
    engine::platform::SetUrlOpener([this](const std::string& url) { opened.push_back(url); });
  }
  void TearDown() override {
    HotFixWindow::ResetForTests();
    engine::platform::SetUrlOpener(nullptr);
    engine::io::Settings::CloseDefault();
    AssetDataPath::ChannelStatus = channel;
    AssetDataPath::GameVersion = gameVersion;
    AssetDataPath::IsHotfixNow = hotfixNow;
    AssetDataPath::Plat.clear();
    AssetDataPath::Ditch.clear();
    shell::ServerConfig::Flags = false;
    shell::LanguageConfig::ResetForTests();
  }
  // The language table is reset together with the channel, so that texts are looked up for the new
  // one. Some texts are set when the window is created, so tests that already have a window reset
  // it before they switch.
  void Channel(int c) {
    AssetDataPath::ChannelStatus = c;
    shell::LanguageConfig::ResetForTests();
  }
  // Reads the panels' own active flags in the order of sPanel. An empty result means that none of
  // them is switched on.
  static std::vector<std::string> Visible() {
    std::vector<std::string> out;
    for (const char* name : HotFixWindow::sPanel)
      if (HotFixWindow::Element(name)->activeSelf()) out.push_back(name);
    return out;
  }
  // Also false when a parent is hidden, unlike the activeSelf test in Visible.
  static bool Shown(const std::string& path) { return HotFixWindow::Element(path)->activeInHierarchy(); }
  // What the element's Text graphic draws.
  static std::string Drawn(const std::string& path) {
    // A missing component gives a marker text, so the comparison fails with a readable message and
    // not through a null pointer.
    auto* t = HotFixWindow::Element(path)->GetComponent<engine::Text>();
    return t ? t->text() : "<no Text>";
  }

  rttest::TempDir dir{"window"};
  std::shared_ptr<rttest::RecordingSdk> sdk;
  std::vector<std::string> opened;
  std::vector<bool> answers;
  // The callback appends, so answers keeps the presses in their order. It captures this, and the
  // window reset in TearDown comes before the fixture is destroyed.
  HotFixWindow::EventWithBool Record() {
    return [this](bool b) { answers.push_back(b); };
  }
  // Read while the fixture is being built, before a test can change the globals; TearDown writes
  // them back.
  const int channel = AssetDataPath::ChannelStatus;
  const std::string gameVersion = AssetDataPath::GameVersion;
  const bool hotfixNow = AssetDataPath::IsHotfixNow;
};

TEST_F(WindowTest, OneKeyAnswersEveryPressUntilTheBubbleTextClearsTheQuestion) {
  HotFixWindow::ShowTipsOneKey("a", Record());
  EXPECT_EQ(Visible(), std::vector<std::string>{"OneKeyPanel"});
  EXPECT_EQ(HotFixWindow::TextOf("OneKeyPanel/Content"), "a");
  HotFixWindow::Click("OneKeyPanel/CountersignBtn");
  HotFixWindow::Click("OneKeyPanel/CountersignBtn");
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));

  HotFixWindow::ShowBubbleTips("x");
  EXPECT_EQ(Visible(), std::vector<std::string>{"MessagePanel"});
  EXPECT_EQ(HotFixWindow::TextOf("MessagePanel/Text"), "x");
  EXPECT_FALSE(HotFixWindow::HasPendingAnswer());
  HotFixWindow::ShowTipsOneKey("b", nullptr);
  HotFixWindow::Click("OneKeyPanel/CountersignBtn");  // no callback: nothing
  EXPECT_EQ(answers.size(), 2u);
}

TEST_F(WindowTest, TwoKeyAsksOnlyWhenTheBuildDoesNotUpdateAtOnce) {
  // With this set, the question is answered with true inside the call itself, and the panel shown
  // before stays in place.
  AssetDataPath::IsHotfixNow = true;
  HotFixWindow::ShowBubbleTips("before");
  HotFixWindow::ShowTipsTwoKey("q", Record());
  EXPECT_EQ(answers, std::vector<bool>{true});  // before returning
  EXPECT_EQ(HotFixWindow::sPanelNow(), "MessagePanel");

  AssetDataPath::IsHotfixNow = false;
  struct Case {
    const char* button;
    bool answer;
  };
  for (const Case& c : {Case{"CancelBtn", false}, Case{"CloseButton", false}, Case{"CountersignBtn", true}}) {
    answers.clear();
    HotFixWindow::ShowTipsTwoKey("q", Record());
    EXPECT_EQ(Visible(), std::vector<std::string>{"TwoKeyPanel"});
    EXPECT_EQ(HotFixWindow::TextOf("TwoKeyPanel/Content"), "q");
    HotFixWindow::Click(std::string("TwoKeyPanel/") + c.button);
    EXPECT_EQ(answers, std::vector<bool>{c.answer}) << c.button;
  }
}

TEST_F(WindowTest, ProgressMovesTheFillTheMovingImageAndThePercentage) {
  struct Case {
    float value;
    float imageX;  // NaN: not checked
    const char* percent;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The percentages are those of a float product cut to a whole number. 0.29f * 100 rounds to
  // exactly 29 in float, while 0.53f * 100 comes out just below 53 and gives 52. Values above 1
  // are not capped in the text, NaN counts as 0, and products beyond the int range end at its
  // limits.
  const Case cases[] = {{0, 0, "0%"},
                        {0.5f, 200, "50%"},
                        {0.29f, nan, "29%"},
                        {0.53f, nan, "52%"},
                        {0.999f, nan, "99%"},
                        {1, 400, "100%"},
                        {1.5f, nan, "150%"},
                        {nan, nan, "0%"},
                        {1e12f, nan, "2147483647%"},
                        {-1e12f, nan, "-2147483648%"}};
  HotFixWindow::SetSliderShow(true);
  EXPECT_TRUE(HotFixWindow::Element("MessagePanel/Slider")->activeSelf());
  auto* fill = HotFixWindow::Element("MessagePanel/Slider/Fill")->GetComponent<engine::Image>();
  // Without pictures the track is dimmed, so the white fill stands out on it.
  auto* track = HotFixWindow::Element("MessagePanel/Slider")->GetComponent<engine::Image>();
  EXPECT_LT(track->color().a, fill->color().a);
  auto* mover =
      HotFixWindow::Element("MessagePanel/Slider/HotFixAnim/HotFixAnimImage")->GetComponent<engine::RectTransform>();
  for (const Case& c : cases) {
    HotFixWindow::SetSliderValue(c.value);
    EXPECT_EQ(HotFixWindow::TextOf("MessagePanel/Speed"), c.percent) << c.value;
    EXPECT_EQ(Drawn("MessagePanel/Speed"), c.percent) << c.value;
    if (!std::isnan(c.imageX)) {
      EXPECT_FLOAT_EQ(mover->anchoredPosition().x, c.imageX) << c.value;
      EXPECT_FLOAT_EQ(mover->anchoredPosition().y, 0);
      // The fill's quad covers that share of the bar's 400 units.
      fill->Rebuild();
      // The start values lie far outside the bar, so the first vertex replaces both. With no
      // vertices hi - lo would be about -2e9, which is why an empty mesh, possible at value 0, is
      // counted as zero wide.
      float lo = 1e9f, hi = -1e9f;
      for (const auto& v : fill->mesh().vertices()) {
        lo = std::min(lo, v.position.x);
        hi = std::max(hi, v.position.x);
      }
      EXPECT_NEAR(fill->mesh().vertices().empty() ? 0 : hi - lo, c.imageX, 0.01) << c.value;
    }
  }
  HotFixWindow::SetdownloadSpeedTxt("1.5MB/s");
  EXPECT_EQ(HotFixWindow::TextOf("MessagePanel/DownloadSpeed"), "1.5MB/s");
  // One call sets both the percentage and the text; the download speed set before must stay as it
  // was.
  HotFixWindow::OnResLoading(0.25f, "loading");
  EXPECT_EQ(HotFixWindow::TextOf("MessagePanel/Speed"), "25%");
  EXPECT_EQ(HotFixWindow::TextOf("MessagePanel/Text"), "loading");
  EXPECT_EQ(Drawn("MessagePanel/Text"), "loading");
  EXPECT_EQ(Drawn("MessagePanel/DownloadSpeed"), "1.5MB/s");
  HotFixWindow::OnCompleteLoading();
  EXPECT_EQ(HotFixWindow::TextOf("MessagePanel/Speed"), "100%");
}

TEST_F(WindowTest, VersionsShowInDottedForm) {
  struct Case {
    std::int64_t version;
    const char* shown;
  };
  // The digits are padded with zeros to seven and split after the first and the second; the rest
  // stays together. 1000407 gives 1, 0 and 00407, and 4 becomes 0000004 and so 0.0.00004. An
  // eighth digit lengthens the last part: 12345678 gives 1.2.345678, not 12.3.45678. A minus sign
  // goes in front of the padded digits.
  for (const Case& c : {Case{1000407, "1.0.00407"}, Case{4, "0.0.00004"}, Case{9999999, "9.9.99999"},
                        Case{12345678, "1.2.345678"}, Case{-4, "-0.0.00004"}, Case{0, "0.0.00000"}})
    EXPECT_EQ(HotFixWindow::DottedVersion(c.version), c.shown) << c.version;
  HotFixWindow::SetVersionValue(1000407, 1000500);
  EXPECT_EQ(HotFixWindow::TextOf("LocalVersions"), "本地版本：1.0.00407");
  EXPECT_EQ(HotFixWindow::TextOf("NewVersions"), "最新版本：1.0.00500");
  EXPECT_EQ(Drawn("NewVersions"), "最新版本：1.0.00500");
}

TEST_F(WindowTest, ThePlatformPanelNeedsBothIds) {
  struct Case {
    const char* plat;
    const char* ditch;
    bool answered;
  };
  for (const Case& c : {Case{"", "8", false}, Case{"7", "", false}, Case{"7", "8", true}}) {
    answers.clear();
    // The marker value shows whether the ids were touched: with one field empty both must still be
    // "old", so a half-filled panel does not store the one id it has.
    AssetDataPath::Plat = AssetDataPath::Ditch = "old";
    HotFixWindow::ShowSettPlatPanel(Record());
    HotFixWindow::Type("SettPlatPanel/PlatBar/PlatBarInput", c.plat);
    HotFixWindow::Type("SettPlatPanel/DitchBar/DitchInput", c.ditch);
    HotFixWindow::Click("SettPlatPanel/StarGame");
    EXPECT_EQ(answers, c.answered ? std::vector<bool>{true} : std::vector<bool>{}) << c.plat << "/" << c.ditch;
    EXPECT_EQ(AssetDataPath::Plat, c.answered ? c.plat : "old");
    EXPECT_EQ(AssetDataPath::Ditch, c.answered ? c.ditch : "old");
    // The panel stays open even after a valid answer; the window leaves moving on to its caller.
    EXPECT_TRUE(Shown("SettPlatPanel"));
  }
}

TEST_F(WindowTest, TheAgreementIsStoredAndItsTipsLieOverIt) {
  HotFixWindow::ShowUserAgreementPanel(Record());
  // The tips open on top without a panel switch: the agreement stays active beneath them and
  // sPanelNow still names it after they close.
  HotFixWindow::Click("UserAgreementPanel/Btn2");
  EXPECT_TRUE(Shown("UserAgreementTipsPanel"));
  EXPECT_TRUE(Shown("UserAgreementPanel"));
  HotFixWindow::Click("UserAgreementTipsPanel/Btn1");
  EXPECT_FALSE(Shown("UserAgreementTipsPanel"));
  EXPECT_TRUE(Shown("UserAgreementPanel"));  // still there to accept
  EXPECT_EQ(HotFixWindow::sPanelNow(), "UserAgreementPanel");

  HotFixWindow::Click("UserAgreementPanel/Btn1");
  EXPECT_EQ(engine::io::Settings::Default().GetInt("UserAgreement"), 1);
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_TRUE(Shown("UserAgreementPanel"));

  HotFixWindow::Click("UserAgreementPanel/Btn2");
  HotFixWindow::Click("UserAgreementTipsPanel/Btn2");
  EXPECT_EQ(sdk->quits, 1);
}

TEST_F(WindowTest, AgreementPagesDependOnTheChannel) {
  struct Case {
    int channel;
    std::vector<std::string> urls;
    const char* link2;
  };
  // The pages are listed in the order of the clicks below, link11 first and then link22.
  const Case cases[] = {
      {6,
       {"https://agreement.rtshell.example.com/agreement/privacy_agreement_a.html",
        "https://agreement.rtshell.example.com/agreement/user_agreement_a.html"},
       "《隐私协议》"},
      {1,
       {"https://www.rtshell.example.com/user_protocol2.html", "https://www.rtshell.example.com/privacy_normal.html"},
       "《个人信息保护政策》"},
  };
  for (const Case& c : cases) {
    HotFixWindow::ResetForTests();
    Channel(c.channel);
    opened.clear();
    HotFixWindow::ShowUserAgreementPanel(Record());
    HotFixWindow::Click("UserAgreementPanel/link11");
    HotFixWindow::Click("UserAgreementPanel/link22");
    EXPECT_EQ(opened, c.urls) << c.channel;
    EXPECT_EQ(HotFixWindow::TextOf("UserAgreementPanel/link2"), c.link2);
    EXPECT_EQ(HotFixWindow::TextOf("UserAgreementPanel/link22"), c.link2);
  }
}

TEST_F(WindowTest, CreationTextsComeFromTheChannelsTableAndChannel14FallsBack) {
  HotFixWindow::InitWindow(nullptr);
  EXPECT_EQ(HotFixWindow::TextOf("OneKeyPanel/TopTitle/Text"), "更新提示");
  EXPECT_EQ(HotFixWindow::TextOf("OneKeyPanel/CountersignBtn/Text"), "确定");
  EXPECT_EQ(HotFixWindow::TextOf("TwoKeyPanel/TopTitle/Text"), "更新提示");
  EXPECT_EQ(HotFixWindow::TextOf("TwoKeyPanel/CountersignBtn/Text"), "更新");
  EXPECT_EQ(HotFixWindow::TextOf("TwoKeyPanel/CancelBtn/Text"), "取消");
  EXPECT_EQ(HotFixWindow::TextOf("PermissionPanel_Rk/ApplyFor/MyArialText"), "申请权限");

  HotFixWindow::ResetForTests();
  Channel(14);
  HotFixWindow::InitWindow(nullptr);  // the English table lacks 204 to 207
  EXPECT_EQ(HotFixWindow::TextOf("PermissionPanel_Rk/Desc"), "权限说明");
  // Text 16 is in the channel's own table and is taken from there, while the description checked
  // above falls back to the Chinese text. An id such as 99999 that cannot be found throws.
  EXPECT_EQ(HotFixWindow::TextOf("OneKeyPanel/CountersignBtn/Text"), shell::LanguageConfig::TableFor(14).at(16));
  EXPECT_THROW(HotFixWindow::Text(99999), std::out_of_range);
}

TEST_F(WindowTest, LayoutsAndChannelFive) {
  // On this channel VnText is visible after creation with no panel named, and goes away as soon as
  // the message panel is shown.
  Channel(5);
  HotFixWindow::InitWindow(nullptr);
  EXPECT_TRUE(Shown("VnText"));
  HotFixWindow::ShowBubbleTips("x");
  EXPECT_FALSE(Shown("VnText"));
  shell::ServerConfig::Flags = true;
  // With Flags set on channel 5, naming this panel still leaves every panel in sPanel switched
  // off.
  HotFixWindow::InitWindow("MessagePanel2");
  EXPECT_EQ(Visible(), std::vector<std::string>{});

  HotFixWindow::ResetForTests();
  Channel(7);
  // On channel 7 with version "1" the same progress calls act on MessagePanel2 and its Slider3,
  // while the plain Slider beside it stays hidden.
  AssetDataPath::GameVersion = "1";
  HotFixWindow::SetSliderShow(true);
  HotFixWindow::SetSliderValue(0.5f);
  EXPECT_TRUE(HotFixWindow::Element("MessagePanel2/Slider3")->activeSelf());
  EXPECT_FALSE(HotFixWindow::Element("MessagePanel2/Slider")->activeSelf());
  EXPECT_FLOAT_EQ(HotFixWindow::Element("MessagePanel2/Slider3/Fill")->GetComponent<engine::Image>()->fillAmount(),
                  0.5f);
  EXPECT_EQ(HotFixWindow::TextOf("MessagePanel2/Speed"), "50%");

  HotFixWindow::ResetForTests();
  Channel(1);
  // InitWindow throws for this pair of channel and version. The view must be null afterwards, so
  // that a later call does not go on with a partly built window.
  AssetDataPath::GameVersion = "2";
  EXPECT_THROW(HotFixWindow::InitWindow(nullptr), std::runtime_error);
  EXPECT_EQ(HotFixWindow::hotFixView(), nullptr);  // nothing half-made is left
}

TEST_F(WindowTest, PanelSwitchingAndPermissionPanels) {
  EXPECT_THROW(HotFixWindow::InitWindow("NoSuchPanel"), std::invalid_argument);
  HotFixWindow::ShowPermissionYN(Record());
  // This panel hides itself when it is answered, which leaves none visible. The Rk panel further
  // down stays open after its button is pressed.
  HotFixWindow::Click("PermissionPanel_Yn/PermissionBtn");
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_EQ(Visible(), std::vector<std::string>{});
  HotFixWindow::ShowPermissionPanelYN(true);  // the panel already switched to stays as it is
  EXPECT_EQ(Visible(), std::vector<std::string>{"PermissionPanel_Yn"});

  answers.clear();
  HotFixWindow::ShowPermissionRK(Record());
  HotFixWindow::Click("PermissionPanel_Rk/ApplyFor");
  EXPECT_TRUE(Shown("PermissionPanel_Rk"));
  // The strings are the title, the description and the two button labels, in that order. Btn2
  // closes the tips and answers false, which follows the true that ApplyFor has already recorded.
  HotFixWindow::ShowPermissionTipsRK(Record(), "t", "d", "one", "two");
  EXPECT_EQ(HotFixWindow::TextOf("PermissionPanel_Rk/PermissionPanelTips/ImageBG/ImageTop/BoxTitle/Text"), "t");
  EXPECT_EQ(HotFixWindow::TextOf("PermissionPanel_Rk/PermissionPanelTips/ImageBG/TextTips"), "d");
  EXPECT_EQ(HotFixWindow::TextOf("PermissionPanel_Rk/PermissionPanelTips/Btn1/Text"), "one");
  EXPECT_EQ(HotFixWindow::TextOf("PermissionPanel_Rk/PermissionPanelTips/Btn2/Text"), "two");
  HotFixWindow::Click("PermissionPanel_Rk/PermissionPanelTips/Btn2");
  EXPECT_FALSE(Shown("PermissionPanel_Rk/PermissionPanelTips"));
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST_F(WindowTest, PicturesGoOnOnceTheyExistAndADestroyedWindowComesBackWithout) {
  HotFixWindow::ShowHotFixWindow("OneKeyPanel");  // before the picture is loaded: no error
  auto* background = HotFixWindow::Element("DynamicPanel")->GetComponent<engine::Image>();
  EXPECT_EQ(background->sprite(), nullptr);
  // Four by two RGBA pixels take 4 * 2 * 4 = 32 bytes. The next panel shown puts the picture on
  // the background, as one sprite over its full size with the pivot at the corner.
  HotFixWindow::DynamicTexture =
      std::make_shared<engine::assets::Texture>("bg", "bg", 4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 255));
  HotFixWindow::ShowHotFixWindow("TwoKeyPanel");
  ASSERT_NE(background->sprite(), nullptr);
  EXPECT_EQ(background->sprite()->rect().width, 4);
  EXPECT_EQ(background->sprite()->rect().height, 2);
  EXPECT_EQ(background->sprite()->pivot().x, 0);
  EXPECT_EQ(background->sprite()->pivot().y, 0);

  HotFixWindow::ShowLogo("Logo");  // no logo picture: the panel without one
  EXPECT_EQ(Visible(), std::vector<std::string>{"Logo"});

  engine::GameObject* first = HotFixWindow::hotFixView();
  // Drops the picture along with the window. After one frame the next call builds a new window,
  // seen by its different address, and its background has no sprite because the picture is gone.
  HotFixWindow::OnDestroy();
  EXPECT_EQ(HotFixWindow::DynamicTexture, nullptr);
  world.Step(0.033);
  HotFixWindow::ShowBubbleTips("x");
  ASSERT_NE(HotFixWindow::hotFixView(), nullptr);
  EXPECT_NE(HotFixWindow::hotFixView(), first);
  EXPECT_EQ(HotFixWindow::Element("DynamicPanel")->GetComponent<engine::Image>()->sprite(), nullptr);
  HotFixWindow::ShowDynamicPanel();  // still no picture: nothing
}

}  // namespace
