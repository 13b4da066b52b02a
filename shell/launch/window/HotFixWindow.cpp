/*
 * Builds the launcher window on demand, switches between its panels and passes button presses to
 * one stored callback. Calls that pick a panel go through InitWindow, which runs Create when Live
 * finds no window in the current world and then activates the panel asked for. The question
 * methods store their callback in Event, and the listeners attached by WireButtons run it through
 * Answer. State holds handles into the window and is replaced as a whole, while Event and the two
 * pictures live outside it and survive a rebuild. Create picks the progress elements from
 * AssetDataPath, so version and channel must be set before the first call.
 */
#include "shell/launch/window/HotFixWindow.h"

#include "engine/assets/Resources.h"
#include "engine/assets/Template.h"
#include "engine/core/Application.h"
#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/io/Settings.h"
#include "engine/platform/OpenURL.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"
#include "shell/launch/LanguageConfig.h"
#include "shell/launch/ServerConfig.h"
#include "shell/launch/window/HotFixView.h"
#include "shell/launch/window/LauncherText.h"
#include "shell/platform/SDKManager.h"
#include "shell/ui/BriskButton.h"

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace shell {
namespace {

using engine::GameObject;

// The default values are repeated in AgreementHost and WebHost below; change both places together.
const engine::Config::Declaration kSettings[] = {
    {"launcher.agreement_host_ch6", "https://agreement.rtshell.example.com",
     "host of the agreement pages in channel 6 (scheme and host, no path)"},
    {"launcher.web_host", "https://www.rtshell.example.com",
     "host of the agreement pages in the other channels (scheme and host, no path)"},
};

// The result is joined directly to a path that begins with "/", so a configured host must not end
// in one.
std::string AgreementHost() {
  return engine::Config::Get("launcher.agreement_host_ch6", "https://agreement.rtshell.example.com");
}
std::string WebHost() { return engine::Config::Get("launcher.web_host", "https://www.rtshell.example.com"); }

// Everything tied to one window object. Create, OnDestroy and ResetForTests assign a fresh State,
// so a field added here is reset with the rest.
struct State {
  engine::Handle<GameObject> root;
  engine::World* world = nullptr;  // the world the window was made in
  // True once DynamicTexture has been put on this window; it stops ShowHotFixWindow from putting
  // it again on each call.
  bool isInitAll = false;
  // Name of the panel last chosen through InitWindow. That panel may since have been hidden
  // directly, so this does not prove it is visible.
  std::string sPanelNow;
  std::map<std::string, engine::Handle<GameObject>> panels;
  // The progress elements of the layout in use.
  std::string progressPanel;
  engine::Handle<GameObject> slider, tfSliderAnim, vnText;
  engine::Handle<engine::Image> imgSlider;
  // Set only in the default layout, as is tfSliderAnim; in the other layout both stay empty and
  // SetSliderValue moves nothing.
  engine::Handle<engine::RectTransform> tfSlider;
  engine::Handle<LauncherText> textSlider, speed, downloadSpeedTxt;
};

State& S() {
  static State s;
  return s;
}

// The pending answer; kept apart so that making the window keeps it.
HotFixWindow::EventWithBool& Event() {
  static HotFixWindow::EventWithBool event;
  return event;
}

// Null when no window was made, when its object is gone, or when another world is current. The
// world is compared first, so a handle from another world is not followed.
GameObject* Live() {
  State& s = S();
  if (s.world != &engine::World::Current()) return nullptr;
  return s.root.Get();
}

// Throws instead of returning null, so callers use the result unchecked. The message carries the
// full path to look for in the template.
GameObject* Child(GameObject* under, const std::string& path) {
  engine::Transform* t = under->transform()->Find(path);
  if (!t) throw std::runtime_error("HotFixWindow: the window has no element " + under->name() + "/" + path);
  return t->gameObject();
}

// An empty path means the node itself.
LauncherText* TextAt(GameObject* under, const std::string& path) {
  GameObject* go = path.empty() ? under : Child(under, path);
  auto* text = go->GetComponent<LauncherText>();
  if (!text) throw std::runtime_error("HotFixWindow: " + under->name() + "/" + path + " carries no text");
  return text;
}

Brisk::UI::BriskButton* ButtonAt(GameObject* under, const std::string& path) {
  auto* button = Child(under, path)->GetComponent<Brisk::UI::BriskButton>();
  if (!button) throw std::runtime_error("HotFixWindow: " + under->name() + "/" + path + " is no button");
  return button;
}

// A name outside sPanel and a listed panel whose object has gone both end in the same exception.
GameObject* Panel(const std::string& name) {
  auto it = S().panels.find(name);
  GameObject* go = it == S().panels.end() ? nullptr : it->second.Get();
  if (!go) throw std::invalid_argument("HotFixWindow: no panel " + name);
  return go;
}

// To answer is to call the pending callback, which stays stored.
void Answer(bool value) {
  // Runs a copy of the callback, so a callback that asks the next question, and thereby overwrites
  // Event, does not replace the function being executed.
  if (auto evt = Event()) evt(value);
}

// Puts a picture on a node's image: the whole picture, pivot lower-left.
void PutPicture(GameObject* node, const std::shared_ptr<engine::assets::Texture>& picture) {
  auto* image = node->GetComponent<engine::Image>();
  if (!image || !picture) return;
  image->set_sprite(std::make_shared<engine::assets::Sprite>(
      picture->path(), picture->name(), picture,
      engine::Rect(0, 0, static_cast<float>(picture->width()), static_cast<float>(picture->height())),
      engine::Vector2{0, 0}));
}

// Channel 5 overrides the version: GameVersion "1" with channel 5 still uses MessagePanel, and
// only outside channel 5 does it lead to MessagePanel2.
bool DefaultLayout() { return AssetDataPath::GameVersion == "0" || AssetDataPath::ChannelStatus == 5; }

std::string ProgressPanelName() {
  if (DefaultLayout()) return "MessagePanel";
  if (AssetDataPath::GameVersion == "1") return "MessagePanel2";
  throw std::runtime_error("HotFixWindow: GameVersion \"" + AssetDataPath::GameVersion + "\" has no progress layout");
}

engine::assets::TemplateNode WindowTemplate() {
  // A package's own template wins; the built-in one serves otherwise.
  engine::assets::Resources packaged(engine::Application::PackagedPath() / "Resources");
  // A packaged asset that is missing or is not a Template falls through to the built-in text.
  if (auto asset = packaged.Load(kHotFixViewPath)) {
    if (auto* t = dynamic_cast<engine::assets::Template*>(asset.get())) return t->root();
  }
  return engine::assets::ParseTemplateText(kHotFixViewTemplate, kHotFixViewPath);
}

// Runs once for each window made; a second run on the same window would add the listeners again
// and answer each click twice. The handlers capture no objects and look panels up when clicked, so
// they hold no pointer that could go stale.
void WireButtons() {
  auto on = [](const char* panel, const char* path, void (*handler)()) {
    ButtonAt(Panel(panel), path)->OnClick()->AddListener([handler](Brisk::UI::BriskButton*) { handler(); });
  };
  on("OneKeyPanel", "CountersignBtn", [] { Answer(true); });
  on("TwoKeyPanel", "CountersignBtn", [] { Answer(true); });
  on("TwoKeyPanel", "CancelBtn", [] { Answer(false); });
  on("TwoKeyPanel", "CloseButton", [] { Answer(false); });
  on("PermissionPanel_Yn", "PermissionBtn", [] {
    // Hidden before answering: the callback may show this panel again, and hiding it afterwards
    // would undo that.
    Panel("PermissionPanel_Yn")->SetActive(false);
    Answer(true);
  });
  on("PermissionPanel_Rk", "ApplyFor", [] { Answer(true); });
  on("PermissionPanel_Rk", "PermissionPanelTips/Btn1", [] {
    // The tips go first, so a callback that opens them again with new texts keeps them open.
    HotFixWindow::ShowPermissionTips(false);
    Answer(true);
  });
  on("PermissionPanel_Rk", "PermissionPanelTips/Btn2", [] {
    HotFixWindow::ShowPermissionTips(false);
    Answer(false);
  });
  on("UserAgreementPanel", "Btn1", [] {
    // Without a default settings store the acceptance is not recorded, but the question is still
    // answered.
    if (engine::io::Settings::HasDefault()) engine::io::Settings::Default().SetInt("UserAgreement", 1);
    Answer(true);
  });
  // The tips lie over the agreement panel; it stays the panel shown, so
  // hiding the tips leaves the agreement there to accept.
  on("UserAgreementPanel", "Btn2", [] { Panel("UserAgreementTipsPanel")->SetActive(true); });
  // Which page a link opens depends on the channel: in channel 6 link1 leads to the privacy page
  // and link2 to the user agreement, elsewhere the other way round. Create chooses the label of
  // link2 by the same channel test, so change both together.
  auto url1 = [] {
    engine::platform::OpenURL(AssetDataPath::ChannelStatus == 6
                                  ? AgreementHost() + "/agreement/privacy_agreement_a.html"
                                  : WebHost() + "/user_protocol2.html");
  };
  auto url2 = [] {
    engine::platform::OpenURL(AssetDataPath::ChannelStatus == 6 ? AgreementHost() + "/agreement/user_agreement_a.html"
                                                                : WebHost() + "/privacy_normal.html");
  };
  for (const char* link : {"link1", "link11"}) on("UserAgreementPanel", link, url1);
  for (const char* link : {"link2", "link22"}) on("UserAgreementPanel", link, url2);
  on("UserAgreementTipsPanel", "Btn1", [] { Panel("UserAgreementTipsPanel")->SetActive(false); });
  // Leaves through the SDK without answering the pending question.
  on("UserAgreementTipsPanel", "Btn2", [] { SDKManager::GetInstance().MsdkApi->QuitNow(); });
  on("SettPlatPanel", "StarGame", [] {
    GameObject* panel = Panel("SettPlatPanel");
    const std::string plat = TextAt(panel, "PlatBar/PlatBarInput")->text;
    const std::string ditch = TextAt(panel, "DitchBar/DitchInput")->text;
    // With either field empty the click does nothing and the question stays open.
    if (plat.empty() || ditch.empty()) return;
    // Both values are stored before Answer, so the callback can already read them.
    AssetDataPath::Plat = plat;
    AssetDataPath::Ditch = ditch;
    Answer(true);
  });
}

// Makes the window and fills State. Loading and instantiating come before the try block, so a
// failure there leaves State empty; a failure later destroys the new object as well. Either way
// the next InitWindow starts again from nothing.
void Create() {
  State& s = S();
  s = State{};
  RegisterLauncherComponents();
  engine::assets::Template view(kHotFixViewPath, "HotFixView", WindowTemplate());
  GameObject* root = view.Instantiate();
  for (LauncherText* t : root->GetComponentsInChildren<LauncherText>(true)) t->Shown();
  engine::World& world = engine::World::Current();
  try {
    world.DontDestroyOnLoad(root);
    s.root = engine::Handle<GameObject>(root);
    // Set together with root, since Live accepts the window only when both match.
    s.world = &world;
    // Each name in sPanel must exist directly below the root; one missing from a packaged template
    // makes the whole creation fail.
    for (const char* name : HotFixWindow::sPanel) s.panels[name] = engine::Handle<GameObject>(Child(root, name));
    s.progressPanel = ProgressPanelName();
    GameObject* progress = Panel(s.progressPanel);
    const bool layout0 = DefaultLayout();
    // Slider3 needs both the second layout and channel 7: GameVersion "1" in channel 7 uses it,
    // GameVersion "0" in channel 7 uses Slider.
    const char* barName = !layout0 && AssetDataPath::ChannelStatus == 7 ? "Slider3" : "Slider";
    GameObject* bar = Child(progress, barName);
    s.slider = engine::Handle<GameObject>(bar);
    auto* fill = Child(bar, "Fill")->GetComponent<engine::Image>();
    if (!fill) throw std::runtime_error("HotFixWindow: " + std::string(barName) + "/Fill carries no image");
    // SetSliderValue drives the bar through the fill amount alone, so the image is set to a
    // horizontal fill here whatever the template says.
    fill->set_type(engine::Image::Type::Filled);
    fill->set_fillMethod(engine::Image::FillMethod::Horizontal);
    s.imgSlider = engine::Handle<engine::Image>(fill);
    // A bar without a picture: its track is dimmed so the white fill shows the progress.
    if (auto* track = bar->GetComponent<engine::Image>(); track && !track->sprite() && !fill->sprite())
      track->set_color({1, 1, 1, 0.3f});
    if (layout0) {
      GameObject* strip = Child(bar, "HotFixAnim");
      s.tfSlider = engine::Handle<engine::RectTransform>(strip->GetComponent<engine::RectTransform>());
      s.tfSliderAnim = engine::Handle<GameObject>(Child(strip, "HotFixAnimImage"));
    }
    s.speed = engine::Handle<LauncherText>(TextAt(progress, "Speed"));
    s.textSlider = engine::Handle<LauncherText>(TextAt(progress, "Text"));
    s.downloadSpeedTxt = engine::Handle<LauncherText>(TextAt(progress, "DownloadSpeed"));
    // Only the layout's bar is ever shown.
    for (const char* name : {"Slider", "Slider3"})
      if (engine::Transform* other = progress->transform()->Find(name)) other->gameObject()->SetActive(false);

    for (const char* name : {"OneKeyPanel", "TwoKeyPanel"}) {
      TextAt(Panel(name), "TopTitle/Text")->Set(HotFixWindow::Text(15));
    }
    TextAt(Panel("OneKeyPanel"), "CountersignBtn/Text")->Set(HotFixWindow::Text(16));
    TextAt(Panel("TwoKeyPanel"), "CountersignBtn/Text")->Set(HotFixWindow::Text(17));
    TextAt(Panel("TwoKeyPanel"), "CancelBtn/Text")->Set(HotFixWindow::Text(18));
    const std::string link = HotFixWindow::Text(AssetDataPath::ChannelStatus == 6 ? 207 : 206);
    TextAt(Panel("UserAgreementPanel"), "link2")->Set(link);
    TextAt(Panel("UserAgreementPanel"), "link22")->Set(link);
    TextAt(Panel("PermissionPanel_Rk"), "ApplyFor/MyArialText")->Set(HotFixWindow::Text(204));
    TextAt(Panel("PermissionPanel_Rk"), "Desc")->Set(HotFixWindow::Text(205));
    WireButtons();
    GameObject* vn = Child(root, "VnText");
    s.vnText = engine::Handle<GameObject>(vn);
    // Visible at first in channel 5 only; the first ShowBubbleTips hides it.
    vn->SetActive(AssetDataPath::ChannelStatus == 5);
  } catch (...) {
    // Removes the half-built object before the handle to it is dropped; otherwise it would stay in
    // the world with nothing here referring to it.
    world.DestroyImmediate(root);
    s = State{};
    throw;
  }
}

// Two calls are needed: the first makes the window and thereby sets progressPanel, the second
// shows that panel. Reading the name before the window exists would pass an empty name, which
// Panel rejects.
GameObject* ProgressPanel() {
  HotFixWindow::InitWindow(nullptr);
  return HotFixWindow::InitWindow(S().progressPanel.c_str());
}

}  // namespace

// Each entry is both the name of a template node and the key in State::panels. A new panel needs
// its node in the built-in and packaged templates, and the array size in the header raised.
const std::array<const char*, 10> HotFixWindow::sPanel = {"MessagePanel",       "OneKeyPanel",
                                                          "TwoKeyPanel",        "MessagePanel2",
                                                          "PermissionPanel_Yn", "Logo",
                                                          "UserAgreementPanel", "UserAgreementTipsPanel",
                                                          "SettPlatPanel",      "PermissionPanel_Rk"};

// Kept outside State, so a picture assigned before the window exists is still there when Create
// resets the state.
std::shared_ptr<engine::assets::Texture> HotFixWindow::DynamicTexture;
std::shared_ptr<engine::assets::Texture> HotFixWindow::DynamicLogo;

// Outside channel 14 a missing id throws std::out_of_range to the caller. In channel 14 the same
// exception goes on only when the default table lacks the id too.
std::string HotFixWindow::Text(int id) {
  try {
    return L::Language(id);
  } catch (const std::out_of_range&) {
    if (AssetDataPath::ChannelStatus != 14) throw;
    const auto& fallback = LanguageConfig::TableFor(0);
    auto it = fallback.find(id);
    if (it == fallback.end()) throw;
    return it->second;
  }
}

engine::GameObject* HotFixWindow::InitWindow(const char* panel) {
  if (!Live()) Create();
  if (!panel) return nullptr;
  State& s = S();
  // Looked up before anything is switched, so an unknown name throws with the present panel still
  // showing.
  GameObject* shown = Panel(panel);
  // Asking for the current panel again changes no visibility: one hidden by SetActive(false) stays
  // hidden. Callers that need it visible set it active themselves, as ShowPermissionPanelYN does.
  if (s.sPanelNow != panel) {
    for (auto& [name, handle] : s.panels)
      if (GameObject* go = handle.Get()) go->SetActive(name == panel);
    s.sPanelNow = panel;
  }
  // The panel stays the current one and is returned, but inactive. In channel 5 the progress panel
  // is MessagePanel, so this concerns callers that name MessagePanel2 themselves.
  if (s.sPanelNow == "MessagePanel2" && AssetDataPath::ChannelStatus == 5 && ServerConfig::Flags)
    shown->SetActive(false);
  return shown;
}

engine::GameObject* HotFixWindow::ShowHotFixWindow(const char* panel) {
  GameObject* shown = InitWindow(panel);
  // Without the picture yet, the first call after it is loaded puts it.
  if (!S().isInitAll && DynamicTexture) {
    PutPicture(Child(Live(), "DynamicPanel"), DynamicTexture);
    S().isInitAll = true;
  }
  return shown;
}

void HotFixWindow::ShowTipsOneKey(const std::string& text, EventWithBool evt, bool) {
  Event() = std::move(evt);
  TextAt(ShowHotFixWindow("OneKeyPanel"), "Content")->Set(text);
}

void HotFixWindow::ShowTipsTwoKey(const std::string& text, EventWithBool evt, bool) {
  // During a hotfix the callback runs directly and is not stored, so an earlier pending callback
  // stays as it was. The window is still made.
  if (AssetDataPath::IsHotfixNow) {
    ShowHotFixWindow(nullptr);
    if (evt) evt(true);
    return;
  }
  GameObject* panel = ShowHotFixWindow("TwoKeyPanel");
  TextAt(panel, "Content")->Set(text);
  // Stored last, so an exception while showing the panel leaves the earlier callback in place.
  Event() = std::move(evt);
}

void HotFixWindow::ShowPermissionYN(EventWithBool evt) {
  Event() = std::move(evt);
  ShowPermissionPanelYN(true);
}

void HotFixWindow::ShowPermissionRK(EventWithBool evt) {
  Event() = std::move(evt);
  ShowPermissionPanelRK(true);
}

void HotFixWindow::ShowPermissionTipsRK(EventWithBool evt, const std::string& title, const std::string& desc,
                                        const std::string& txt1, const std::string& txt2) {
  Event() = std::move(evt);
  ShowPermissionTips(true, title, desc, txt1, txt2);
}

void HotFixWindow::ShowUserAgreementPanel(EventWithBool evt) {
  Event() = std::move(evt);
  // The bool argument selects the overload that only shows or hides the panel; this is no
  // recursion.
  ShowUserAgreementPanel(true);
}

void HotFixWindow::ShowSettPlatPanel(EventWithBool evt) {
  Event() = std::move(evt);
  ShowHotFixWindow("SettPlatPanel");
}

// Switches to the progress panel and drops the pending callback, so a question still open can no
// longer be answered.
void HotFixWindow::ShowBubbleTips(const std::string& text, bool) {
  ShowHotFixWindow(nullptr);
  GameObject* panel = ShowHotFixWindow(S().progressPanel.c_str());
  (void)panel;
  if (GameObject* vn = S().vnText.Get()) vn->SetActive(false);
  if (LauncherText* t = S().textSlider.Get()) t->Set(text);
  Event() = nullptr;
}

// Acts on the bar alone and does not switch panels. Create leaves the bar hidden, so it appears
// only after a call with true, and only while its panel is active.
void HotFixWindow::SetSliderShow(bool show) {
  InitWindow(nullptr);
  if (GameObject* bar = S().slider.Get()) bar->SetActive(show);
}

// Truncates toward zero: 0.756 gives 75 and -0.005 gives 0. NaN and the limits are tested before
// the cast, because converting a float outside the int32 range is undefined. As a float the upper
// limit rounds to 2147483648, exactly the first value that does not fit.
std::int32_t HotFixWindow::Percent(float fraction) {
  const float p = fraction * 100.0f;
  if (std::isnan(p)) return 0;
  if (p >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (p <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(p);
}

// Takes a fraction, not a percentage, and brings the progress panel to the front. The number shown
// is not limited to 100: 1.5 is written as "150%".
void HotFixWindow::SetSliderValue(float fillAmount) {
  ProgressPanel();
  State& s = S();
  if (engine::Image* fill = s.imgSlider.Get()) fill->set_fillAmount(fillAmount);
  if (DefaultLayout()) {
    engine::RectTransform* strip = s.tfSlider.Get();
    GameObject* mover = s.tfSliderAnim.Get();
    if (strip && mover) {
      if (auto* rt = mover->GetComponent<engine::RectTransform>()) {
        // The moving image follows the end of the fill: a strip 400 wide at 0.25 puts it at x =
        // 100. A product that is not finite puts it at 0.
        const float x = strip->rect().width * fillAmount;
        rt->set_anchoredPosition({std::isfinite(x) ? x : 0.0f, 0});
      }
    }
  }
  if (LauncherText* t = s.speed.Get()) t->Set(std::to_string(Percent(fillAmount)) + "%");
}

void HotFixWindow::SetdownloadSpeedTxt(const std::string& value) {
  InitWindow(nullptr);
  if (LauncherText* t = S().downloadSpeedTxt.Get()) t->Set(value);
}

// Despite its name, percent is a fraction: 0.5 shows 50%. Through ShowBubbleTips each call also
// drops the pending callback.
void HotFixWindow::OnResLoading(float percent, const std::string& language) {
  SetSliderShow(true);
  SetSliderValue(percent);
  ShowBubbleTips(language);
}

// Pads to seven digits so that both leading parts exist: 407 becomes "0000407" and then
// "0.0.00407". A longer 12345678 gives "1.2.345678", and -407 gives "-0.0.00407".
std::string HotFixWindow::DottedVersion(std::int64_t version) {
  if (version < 0) {
    // The magnitude of the lowest value does not fit; its digits are known.
    if (version == std::numeric_limits<std::int64_t>::min()) return "-9.2.23372036854775808";
    return "-" + DottedVersion(-version);
  }
  std::string digits = std::to_string(version);
  if (digits.size() < 7) digits.insert(0, 7 - digits.size(), '0');
  // Longer numbers keep every digit after the second.
  return digits.substr(0, 1) + "." + digits.substr(1, 1) + "." + digits.substr(2);
}

void HotFixWindow::SetVersionValue(std::int64_t localVersions, std::int64_t newVersions) {
  // The comma makes the order certain: InitWindow builds the window if needed, then Live returns
  // its root. The panel shown does not change.
  GameObject* root = (InitWindow(nullptr), Live());
  TextAt(root, "LocalVersions")->Set(Text(10) + DottedVersion(localVersions));
  TextAt(root, "NewVersions")->Set(Text(11) + DottedVersion(newVersions));
}

// The argument names the panel to show, while the picture goes to "Logo" whichever panel that is.
// A null name keeps the present panel, and without DynamicLogo the image stays as it was.
void HotFixWindow::ShowLogo(const char* logo) {
  ShowHotFixWindow(logo);
  PutPicture(Child(Live(), "Logo"), DynamicLogo);
}

// Does not make a window; if there is none, a later ShowHotFixWindow puts the picture. It ignores
// isInitAll, so calling it again after DynamicTexture was replaced shows the new picture.
void HotFixWindow::ShowDynamicPanel() {
  GameObject* root = Live();
  if (!root || !DynamicTexture) return;
  PutPicture(Child(root, "DynamicPanel"), DynamicTexture);
  S().isInitAll = true;
}

// With false this still switches to the panel first and then hides it, so the panel shown before
// disappears too. The same holds for the two methods below.
void HotFixWindow::ShowPermissionPanelYN(bool isShow) { ShowHotFixWindow("PermissionPanel_Yn")->SetActive(isShow); }
void HotFixWindow::ShowPermissionPanelRK(bool isShow) { ShowHotFixWindow("PermissionPanel_Rk")->SetActive(isShow); }
void HotFixWindow::ShowUserAgreementPanel(bool isShow) { ShowHotFixWindow("UserAgreementPanel")->SetActive(isShow); }

// The tips lie inside PermissionPanel_Rk, so that panel becomes the current one even when hiding
// them. The texts are written only when showing.
void HotFixWindow::ShowPermissionTips(bool isShow, const std::string& title, const std::string& desc,
                                      const std::string& txt1, const std::string& txt2) {
  GameObject* tips = Child(InitWindow("PermissionPanel_Rk"), "PermissionPanelTips");
  if (isShow) {
    TextAt(tips, "ImageBG/ImageTop/BoxTitle/Text")->Set(title);
    TextAt(tips, "ImageBG/TextTips")->Set(desc);
    TextAt(tips, "Btn1/Text")->Set(txt1);
    TextAt(tips, "Btn2/Text")->Set(txt2);
  }
  tips->SetActive(isShow);
}

// Changes only the visibility and keeps the texts last set; the tips buttons close the tips
// through it.
void HotFixWindow::ShowPermissionTips(bool isShow) {
  Child(InitWindow("PermissionPanel_Rk"), "PermissionPanelTips")->SetActive(isShow);
}

void HotFixWindow::OnDestroy() {
  GameObject* root = Live();
  // Without a live window nothing is released: the pictures and a pending callback stay.
  if (!root) return;
  engine::World::Current().Destroy(root);
  DynamicTexture.reset();
  DynamicLogo.reset();
  // From here Live returns null, so the next call that needs a window makes a new one.
  S() = State{};
  Event() = nullptr;
}

engine::GameObject* HotFixWindow::hotFixView() { return Live(); }
// Refers to the string inside State, which changes with the next panel switch and is emptied on a
// reset; copy it to keep the value.
const std::string& HotFixWindow::sPanelNow() { return S().sPanelNow; }
bool HotFixWindow::HasPendingAnswer() { return static_cast<bool>(Event()); }

engine::GameObject* HotFixWindow::Element(const std::string& path) {
  InitWindow(nullptr);
  return Child(Live(), path);
}

// A missing element throws, while an element without a LauncherText gives an empty string.
std::string HotFixWindow::TextOf(const std::string& path) {
  auto* text = Element(path)->GetComponent<LauncherText>();
  return text ? text->text : std::string();
}

void HotFixWindow::Click(const std::string& path) {
  InitWindow(nullptr);
  Brisk::UI::BriskButton* button = ButtonAt(Live(), path);
  // A hidden button takes no taps.
  if (button->gameObject()->activeInHierarchy()) button->OnClick()->Invoke(button);
}

void HotFixWindow::Type(const std::string& path, const std::string& text) {
  InitWindow(nullptr);
  TextAt(Live(), path)->Set(text);
}

// Unlike OnDestroy, it leaves the window's object alone and clears everything even when no window
// is live.
void HotFixWindow::ResetForTests() {
  S() = State{};
  Event() = nullptr;
  DynamicTexture.reset();
  DynamicLogo.reset();
}

}  // namespace shell
