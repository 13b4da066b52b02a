/*
 * Runs the launch as a chain of coroutines and panel callbacks, each starting the next:
 * permission, platform marker, agreement, loading picture and SDK, logo and ids, server
 * configuration, update. Enter records the current step, and Once ties each panel's callback to
 * the step it was shown in, so a late answer cannot start part of the chain again. Two stretches
 * are driven from Update instead: the wait for the SDK and the watch over the configuration
 * request in _http. The ids must be in ServerConfig before ConfigUrl builds its address. Problems
 * with the packaged files end in Fail, which can only quit, while a failed server configuration
 * can be requested again.
 */
#include "shell/launch/start/LaunchMono.h"

#include "engine/assets/Asset.h"
#include "engine/core/Application.h"
#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/io/Settings.h"
#include "shell/hotfix/HotFixManager.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"
#include "shell/launch/ServerConfig.h"
#include "shell/launch/start/LauncherUpdateWindow.h"
#include "shell/launch/window/HotFixWindow.h"
#include "shell/platform/SDKManager.h"

#include <span>
#include <stdexcept>

namespace shell {
namespace {

// Start_SdkInit reads this by name and passes its own fallback of 3000, so the two numbers have to
// be changed together.
const engine::Config::Declaration kLogoMs{"launcher.logo_ms", "3000",
                                          "how long the start-up shows the logo, in milliseconds of real time"};

// Without default settings a key reads as 0, the same as a key never stored. Such a run therefore
// counts as a first launch: the one-time events are sent and the agreement is asked for.
int StoredInt(const char* key) {
  return engine::io::Settings::HasDefault() ? engine::io::Settings::Default().GetInt(key, 0) : 0;
}
// Without default settings the value is dropped silently, so a flag "stored" here is 0 again at
// the next StoredInt.
void StoreInt(const char* key, int value) {
  if (engine::io::Settings::HasDefault()) engine::io::Settings::Default().SetInt(key, value);
}

// MsdkApi has to be set before the component's Start, whose first check already goes through this
// reference.
SDKBase& Sdk() { return *SDKManager::GetInstance().MsdkApi; }

// The times in reached_ and the 10 s limit in UpdateHttp both come from this clock, so they can be
// compared directly.
double Now() { return engine::World::Current().RealtimeSinceStartup(); }

// Sends a request for a file of the package and hands it to the caller, who must keep it alive
// until the co_await on it is over. The name is appended to StreamingAssetsPath with no separator
// added. A missing file is not reported here; the caller finds it through HasError.
std::unique_ptr<engine::web::WebRequest> Packaged(const std::string& name) {
  auto req = engine::web::WebRequest::Get(AssetDataPath::StreamingAssetsPath + name);
  req->AllowLocalFiles();
  req->Send();
  return req;
}

// A picture from a finished request; null when it failed or is no picture.
std::shared_ptr<engine::assets::Texture> Picture(const engine::web::WebRequest& req, const std::string& name,
                                                 std::string& error) {
  // error is written only on the failing paths; with a picture returned it keeps its old value.
  if (req.HasError()) {
    error = req.Error();
    return nullptr;
  }
  // A decoder exception ends here as null plus a message, which leaves the decision to the caller:
  // Start_AskRight gives up the launch, Start_SdkInit goes on without a logo.
  try {
    auto image = engine::assets::DecodeImage(std::span(req.Bytes()), name);
    return std::make_shared<engine::assets::Texture>(name, name, image.width, image.height, std::move(image.rgba));
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

// A response of megabytes stays out of the log and the SDK's report.
std::string Capped(const std::string& text) {
  // The limit counts bytes and is inclusive: 4096 bytes come back whole, while 5000 bytes give the
  // first 4096 followed by "... (5000 bytes)".
  if (text.size() <= LaunchMono::kLoggedBodyBytes) return text;
  return text.substr(0, LaunchMono::kLoggedBodyBytes) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

namespace {
// The default for StartUpdate. An exception from either call reaches ConfigUrl_End, which shows
// the error panel.
void StartTheUpdate() {
  // The update draws in the launcher window from here on.
  hotfix::UpdateWindow::Install(std::make_shared<LauncherUpdateWindow>());
  // Called for its effect alone: it makes the manager. The window is installed first, so a manager
  // that reports while it is being made already finds the launcher's.
  hotfix::HotFixManager::GetInstance();
}
}  // namespace

// Static, so it outlives the component: when the start-up scene is loaded again, the new component
// finds false and StartGame stops at Done.
bool LaunchMono::LaunchGame = true;
// Can be replaced, which is how a test keeps the real update from starting. An empty function is
// treated as a failed start and leads to the error panel.
std::function<void()> LaunchMono::StartUpdate = StartTheUpdate;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a Step is added. The "?" is reached only by a value that is no enumerator.
const char* LaunchMono::StepName(Step step) {
  switch (step) {
    case Step::Permission:
      return "permission";
    case Step::Marker:
      return "platform marker";
    case Step::Platform:
      return "platform panel";
    case Step::Agreement:
      return "agreement";
    case Step::SdkStart:
      return "SDK start";
    case Step::SdkWait:
      return "SDK wait";
    case Step::Logo:
      return "logo and application configuration";
    case Step::ServerConfig:
      return "server configuration";
    case Step::ConfigError:
      return "server configuration error";
    case Step::Updating:
      return "update";
    case Step::Failed:
      return "failed";
    case Step::Done:
      return "done";
  }
  return "?";
}

// Resets the statics only. An existing component keeps its step and history, and the one-time
// flags in the settings stay as they are.
void LaunchMono::ResetForTests() {
  LaunchGame = true;
  StartUpdate = StartTheUpdate;
}

// Changing step_ also disarms the callbacks Once made for other steps. A step entered again adds
// another entry, so after a resend reached_ holds ServerConfig more than once.
void LaunchMono::Enter(Step step) {
  step_ = step;
  reached_.emplace_back(step, Now());
}

// The handle covers a panel that outlives the component. The step check alone would not be enough,
// because a step can return: after a retry that fails too, the sequence is at ConfigError again,
// and the first panel's callback is stopped only by used.
std::function<void(bool)> LaunchMono::Once(Step at, std::function<void(bool)> then) {
  engine::Handle<LaunchMono> self(this);
  return [self, at, then = std::move(then), used = false](bool answer) mutable {
    if (used || !self || self->step_ != at) return;
    // Set before then() runs, because then() may leave step_ unchanged for a while, and a second
    // answer arriving meanwhile must not pass.
    used = true;
    then(answer);
  };
}

// The end of the line for a broken package: the panel's button quits. Fail itself returns
// normally, so a coroutine that calls it has to co_return right after.
void LaunchMono::Fail(const std::string& message) {
  failure_ = message;
  L::LogError(message);
  // Entered before the panel is shown. If the window answered at once while the old step still
  // stood, Once would discard the answer and the button would do nothing.
  Enter(Step::Failed);
  HotFixWindow::ShowTipsOneKey(message, Once(Step::Failed, [](bool) { Sdk().QuitNow(); }));
}

// step_ is Permission from its initializer, so only the history entry has to be added.
void LaunchMono::Start() {
  reached_.emplace_back(Step::Permission, Now());
  ShowTipsPermissionPanelRK();
}

// The panel is skipped when the build does not ask, when "Permission" is stored as non-zero, or
// when both rights are already held. One right out of two still shows it.
void LaunchMono::ShowTipsPermissionPanelRK() {
  SDKBase& sdk = Sdk();
  if (!AssetDataPath::IsPermission || StoredInt("Permission") != 0 ||
      (sdk.HasRight(_sRightStorage) && sdk.HasRight(_sRightAudio))) {
    StartRoutine(StartGame());
    return;
  }
  // A refusal quits the application. Consent passes both rights to the SDK in one comma-separated
  // event, and the launch goes on without waiting for the system's answer.
  HotFixWindow::ShowPermissionRK(Once(Step::Permission, [this](bool answer) {
    if (!answer) {
      Sdk().QuitNow();
      return;
    }
    Sdk().AfSdk_Event("AskRight," + _sRightStorage + "," + _sRightAudio);
    StartRoutine(StartGame());
  }));
}

// Decides by the presence of the packaged file "platform" whether the tester's panel comes first.
// The file's content is not read.
engine::Routine LaunchMono::StartGame() {
  SDKManager::GetInstance();
  if (!LaunchGame) {
    Enter(Step::Done);
    co_return;
  }
  // Cleared before the first co_await, so a second component started while this one is still
  // waiting for the marker already stops at Done.
  LaunchGame = false;
  AssetDataPath::GetInstance();
  Enter(Step::Marker);
  auto marker = Packaged("platform");
  co_await *marker;
  AssetDataPath::isWWWPlatform = !marker->HasError();
  marker.reset();
  if (AssetDataPath::isWWWPlatform) {
    Enter(Step::Platform);
    // The routine ends here; the panel's callback carries the launch on. Its answer value is not
    // looked at.
    HotFixWindow::ShowSettPlatPanel(Once(Step::Platform, [this](bool) { ShowUserAgreementPanel(); }));
    co_return;
  }
  ShowUserAgreementPanel();
}

// The agreement is asked for when the build wants it and no acceptance is stored. Nothing is
// stored here, and the callback continues whatever the bool says.
void LaunchMono::ShowUserAgreementPanel() {
  const bool needed = AssetDataPath::isUserAgreement && StoredInt("UserAgreement") == 0;
  if (!needed) {
    StartRoutine(Start_AskRight());
    return;
  }
  Enter(Step::Agreement);
  HotFixWindow::ShowUserAgreementPanel(Once(Step::Agreement, [this](bool) { StartRoutine(Start_AskRight()); }));
}

// Despite its name it asks for no right: it puts up the loading picture and initialises the SDK.
// The picture is required, so a missing or undecodable one fails the launch.
engine::Routine LaunchMono::Start_AskRight() {
  Enter(Step::SdkStart);
  auto req = Packaged(AssetDataPath::LoadingPng);
  co_await *req;
  std::string error;
  HotFixWindow::DynamicTexture = Picture(*req, AssetDataPath::LoadingPng, error);
  // Copied out because the failure message needs the address after the request has been dropped.
  const std::string location = req->Url();
  req.reset();
  if (!HotFixWindow::DynamicTexture) {
    Fail("LaunchMono.Start_AskRight:" + location + ">" + error);
    co_return;
  }
  HotFixWindow::ShowDynamicPanel();
  SDKBase& sdk = Sdk();
  sdk.AfSdk_Event("Init");
  // The event goes out once per installation: the stored 1 suppresses it on later launches.
  if (StoredInt("SDK_initialization") == 0) {
    sdk.AfSdk_Event("Rk.sendGameEvent,SDK_initialization,SDK_initialization");
    StoreInt("SDK_initialization", 1);
  }
  co_await engine::WaitRealSeconds{0.1f};
  // "1" here means the SDK will announce the end of its initialisation, so the routine stops and
  // leaves the rest to Update. With another value the launch continues at once.
  if (Sdk().GetDic("Event.InitCall") == "1") {
    _isInitStop = true;
    Enter(Step::SdkWait);
    co_return;
  }
  StartRoutine(Start_SdkInit());
}

void LaunchMono::Update() {
  // Looked at on each Update while the launch is held. The flag is cleared before the routine
  // starts; otherwise the next Update would start a second Start_SdkInit.
  if (_isInitStop && Sdk().GetDic("InitCall") == "1") {
    _isInitStop = false;
    StartRoutine(Start_SdkInit());
  }
  UpdateHttp();
}

// Shows the logo, then fills in the ids and requests the server configuration. The logo is
// optional: when it cannot be loaded, its error is ignored and the wait is skipped too.
engine::Routine LaunchMono::Start_SdkInit() {
  Enter(Step::Logo);
  auto logo = Packaged(AssetDataPath::HotFixLogoPng);
  co_await *logo;
  std::string error;
  if (auto picture = Picture(*logo, AssetDataPath::HotFixLogoPng, error)) {
    HotFixWindow::DynamicLogo = std::move(picture);
    HotFixWindow::ShowLogo("Logo");
    logo.reset();
    // Milliseconds become seconds, so 3000 waits 3.0 s; 0 or a negative setting goes on at once.
    if (const int ms = engine::Config::GetInt("launcher.logo_ms", 3000); ms > 0)
      co_await engine::WaitRealSeconds{static_cast<float>(ms) / 1000.0f};
  }
  // Drops the request when there was no picture; after a shown logo it is already null and this
  // does nothing.
  logo.reset();
  if (AssetDataPath::ChannelStatus != 5) HotFixWindow::ShowBubbleTips(HotFixWindow::Text(1));

  auto config = Packaged(AssetDataPath::AppConfigFile);
  co_await *config;
  if (config->HasError()) {
    Fail("LaunchMono.Start_SdkInit:" + config->Url() + ">" + config->Error());
    co_return;
  }
  // Malformed XML is as final as a missing file, since the file is part of the package and asking
  // again would give the same text.
  try {
    ServerConfig::ReadAppConfig(config->Text());
  } catch (const std::exception& e) {
    Fail("LaunchMono.Start_SdkInit:" + config->Url() + ">" + e.what());
    co_return;
  }
  config.reset();
  // Comes after ReadAppConfig so that the SDK's ids replace the packaged ones, and before
  // ConfigUrl, which sends them. The split is at the first dash: "12-34" gives PlatId "12" and
  // DitchId "34", and "12-34-5" gives "12" and "34-5". Text without a dash leaves the packaged ids
  // in place.
  const std::string ids = Sdk().GetDic("AppConfig");
  if (ids.find('-', 1) != std::string::npos) {
    const auto dash = ids.find('-');
    ServerConfig::PlatId = ids.substr(0, dash);
    ServerConfig::DitchId = ids.substr(dash + 1);
  }
  // Certificates are always checked in full by the web layer (chain and host
  // name); there is no switch to turn on here.
  ConfigUrl();
}

// Reached from Start_SdkInit, from the timeout and from the error panel's button. The last two
// rely on _http having been emptied first; otherwise the call returns without sending anything.
void LaunchMono::ConfigUrl() {
  // One request at a time: the watch below handles a stalled one.
  if (_http) return;
  // Sent with the first request of an installation only; resends and later launches find the
  // stored 1.
  if (StoredInt("version_update_files") == 0) {
    Sdk().AfSdk_Event("Rk.sendGameEvent,version_update_files,version_update_files");
    StoreInt("version_update_files", 1);
  }
  Enter(Step::ServerConfig);
  // Built anew for each attempt, so a resend uses the values ServerConfig holds at that moment.
  const std::string url = ServerConfig::SeverConfigUrl();
  // Local files are allowed only for an address that begins with StreamingAssetsPath: rfind with
  // position 0 compares the start and nothing further on. An address without that prefix does not
  // get the permission.
  _http = engine::web::WebRequest::Get(url);
  // The packaged copy is read when the build has no login service.
  if (url.rfind(AssetDataPath::StreamingAssetsPath, 0) == 0) _http->AllowLocalFiles();
  _http->Send();
  // The 10 s run from here and start afresh with each resend.
  _t = Now();
}

// A finished request is looked at before the clock, so an answer that is there is used even if
// this Update comes after the limit.
void LaunchMono::UpdateHttp() {
  if (!_http) return;
  if (_http->IsDone()) {
    ConfigUrl_End();
    return;
  }
  // A request sent at 42.0 s is given up on the first Update at 52.0 s or later. There is no limit
  // on the number of resends.
  if (Now() - _t >= 10.0) {
    L::LogError("LaunchMono.Update:超时10s重连" + _http->Url());
    _http->Abort();
    _http->Release();
    // Has to happen before ConfigUrl, which would take a remaining request for one still under
    // way.
    _http.reset();
    ConfigUrl();
  }
}

// Reads the answer and starts the update. A transport error, an unusable configuration and an
// update that cannot start all end in the same error panel, whose button sends a new request.
void LaunchMono::ConfigUrl_End() {
  // Taken out of the member first: from here on no request counts as pending, so the panel's
  // button can start the next one and UpdateHttp does not handle this one twice.
  std::unique_ptr<engine::web::WebRequest> req = std::move(_http);
  std::string error;
  if (!req->HasError()) {
    const std::string text = req->Text();
    try {
      ServerConfig::ReadServerConfig(text);
      if (!StartUpdate) throw std::runtime_error("no update to start");
      // Entered before the update starts, so the history shows Updating even when StartUpdate
      // throws; ConfigError then follows it. The values already read into ServerConfig stay.
      Enter(Step::Updating);
      StartUpdate();
    } catch (const std::exception& e) {
      // The response text goes along with the reason. Because of the line break the result is not
      // empty, so the check below recognises the failure.
      error = text + "\n" + e.what();
    }
  } else {
    error = req->Error();
  }
  // Copied for the log line before the request is destroyed.
  const std::string location = req->Url();
  req->Release();
  req.reset();
  if (error.empty()) return;
  L::LogError("LaunchMono.ConfigUrl_End:" + location + ">\n" + Capped(error));
  // Comes before the panel, so that an answer given at once already finds the step its callback is
  // tied to.
  Enter(Step::ConfigError);
  HotFixWindow::ShowTipsOneKey(HotFixWindow::Text(2), Once(Step::ConfigError, [this](bool) { ConfigUrl(); }));
}

// Lets go of a request still under way. Callbacks held by open panels need no clearing here, as
// the handle in Once makes them do nothing once the component is gone.
void LaunchMono::OnDestroy() {
  if (_http) _http->Release();
  _http.reset();
}

}  // namespace shell
