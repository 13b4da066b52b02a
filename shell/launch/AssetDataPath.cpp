/*
 * Holds the launcher's process-wide settings and paths and forwards logged errors to the SDK. The
 * static fields have their defaults before any instance exists, but the paths, OS and the log
 * handler are set up only by the constructor, so GetInstance has to run before they are used. From
 * then on each log message passes through HandleLog, which filters by type, to Report, which sends
 * each distinct text once up to a limit.
 */
#include "shell/launch/AssetDataPath.h"

#include "engine/core/Application.h"
#include "engine/core/MainThread.h"
#include "engine/io/Digest.h"
#include "shell/launch/PassCertificate.h"
#include "shell/platform/SDKManager.h"

#include <stdexcept>

namespace shell {

// Defined here in declaration order: the file names are built from KeyMaJia
// as it stands when the fields are initialised.
std::int32_t AssetDataPath::ChannelStatus = 1;
bool AssetDataPath::isUserAgreement = false;
std::int32_t AssetDataPath::ClientVersion = 4;
std::int32_t AssetDataPath::ResVersion = 1000407;
std::int32_t AssetDataPath::Flags = 1;
bool AssetDataPath::HotFixPlayAndDown = true;
bool AssetDataPath::IsHotFix = true;
bool AssetDataPath::IsAssetBundle = true;
bool AssetDataPath::IsScriptBundle = true;
bool AssetDataPath::IsLog = false;
bool AssetDataPath::IsGM = false;
bool AssetDataPath::IsHotfixNow = true;
bool AssetDataPath::IsFps = false;
std::string AssetDataPath::SdkDir = "ReDov";
std::string AssetDataPath::SetPlatId = "0";
std::string AssetDataPath::SetDitchId = "0";
std::int32_t AssetDataPath::ClientPlat = 0;
bool AssetDataPath::IssdkPlatGetServerList = false;
bool AssetDataPath::IsLiuHai = false;
std::string AssetDataPath::GameVersion = "0";
std::int32_t AssetDataPath::operatingSystem = 1;
std::int32_t AssetDataPath::LocalClientVersion = 16;
std::string AssetDataPath::Plat = "0";
std::string AssetDataPath::Ditch = "0";
bool AssetDataPath::isWWWPlatform = false;
bool AssetDataPath::IsPermission = false;
std::string AssetDataPath::KeyMaJia = "";
std::string AssetDataPath::LoadingPng = AssetDataPath::KeyMaJia + "Loading1.png";
std::string AssetDataPath::HotFixLogoPng = AssetDataPath::KeyMaJia + "HotFixLogo.png";
std::string AssetDataPath::LoginLogoPng = AssetDataPath::KeyMaJia + "LoginLogo.png";
std::string AssetDataPath::LoginBgPng = AssetDataPath::KeyMaJia + "LoginBg.png";
std::string AssetDataPath::AppConfigFile = AssetDataPath::KeyMaJia + "AppConfig";
std::string AssetDataPath::PersistentDataPath;
std::string AssetDataPath::StreamingAssetsPath;
std::string AssetDataPath::SandPath;
OperatingSystem AssetDataPath::OS = OperatingSystem::Editor;
AssetDataPath* AssetDataPath::_instance = nullptr;
std::shared_ptr<PassCertificate> AssetDataPath::PassCer = std::make_shared<PassCertificate>();
std::int32_t AssetDataPath::RtVer = 0;

AssetDataPath::AssetDataPath() {
  if (_instance) throw std::logic_error("单件实例错误");
  // Set before the remaining work, so a GetInstance call made during construction finds this
  // object instead of building a second one.
  _instance = this;

  SandPath = engine::Application::PackagedPath().string();
  StreamingAssetsPath = SandPath + "/";
  PersistentDataPath = engine::Application::PersistentDataPath().string() + "/";

  engine::Application::SetSleepTimeout(-1);

  using P = engine::RuntimePlatform;
  switch (engine::Application::Platform()) {
    case P::WindowsEditor:
    case P::OSXEditor:
    case P::LinuxEditor:
      StreamingAssetsPath = "file://" + StreamingAssetsPath;
      PersistentDataPath = "file://" + PersistentDataPath;
      OS = OperatingSystem::Editor;
      break;
    case P::WindowsPlayer:
    case P::OSXPlayer:
    case P::LinuxPlayer:  // the Linux desktop build is a desktop player
      StreamingAssetsPath = "file://" + StreamingAssetsPath;
      PersistentDataPath = "file://" + PersistentDataPath;
      OS = OperatingSystem::WINDOWS;
      break;
    // Only the persistent path gets the prefix here; the packaged path stays as the engine gives
    // it, plus the slash.
    case P::Android:
      PersistentDataPath = "file://" + PersistentDataPath;
      OS = OperatingSystem::ANDROID;
      break;
    case P::IPhonePlayer:
      StreamingAssetsPath = "file://" + SandPath + "/";
      PersistentDataPath = "file://" + PersistentDataPath;
      OS = OperatingSystem::IOS;
      operatingSystem = 2;
      break;
    case P::WebGL:
      OS = OperatingSystem::WEBGL;
      break;
    // Keeps the unprefixed paths and whatever OS already held.
    case P::Other:
      break;
  }

  SDKManager::GetInstance();
  // Registered after the SDK manager exists, since Report needs it. The handler captures this,
  // which is why the destructor must remove it.
  logHandlerId_ = engine::Log::AddHandler([this](const engine::LogMessage& m) { HandleLog(m.text, m.stack, m.type); });
  RtVer = 2020;
}

AssetDataPath::~AssetDataPath() {
  engine::Log::RemoveHandler(logHandlerId_);
  if (_instance == this) _instance = nullptr;
}

AssetDataPath& AssetDataPath::GetInstance() {
  if (!_instance) new AssetDataPath();  // lives for the process, as its fields do
  return *_instance;
}

void AssetDataPath::ResetForTests() {
  delete _instance;
  _instance = nullptr;
}

void AssetDataPath::HandleLog(const std::string& logString, const std::string& stackTrace, engine::LogType type) {
  if (type == engine::LogType::Warning || type == engine::LogType::Log) return;
  // The stack is part of the text, so the same message raised from two places counts as two
  // errors.
  std::string text = logString + "\n" + stackTrace;
  if (inHandler_) {
    // Reported from inside a report (a listener that logs): the next frame
    // takes it, so a listener that keeps logging cannot recurse without end.
    engine::MainThread::Post([this, text] { Report(text); });
    return;
  }
  Report(text);
}

void AssetDataPath::Report(const std::string& text) {
  std::string digest = engine::io::Md5Hex(text);
  if (logHashSave_.count(digest)) return;
  if (logHashSave_.size() >= kMaxReported) {
    // The marker lifts the size one above the limit, so this branch runs once. With a limit of 3,
    // the fourth distinct text adds the marker and warns, and the fifth finds 4 entries and
    // returns silently. HandleLog ignores warnings, so this one does not come back here.
    if (logHashSave_.size() == kMaxReported) {
      logHashSave_.insert("");  // marks the warning as given
      engine::Log::Warning("AssetDataPath.HandleLog: " + std::to_string(kMaxReported) +
                           " distinct error texts reported; later new texts are not reported");
    }
    return;
  }
  // Stored before the SDK is called, so a text whose report fails is not tried again, and a
  // listener that logs the same text is not reported twice.
  logHashSave_.insert(digest);
  // Must be cleared on both ways out; left set, it would send every later error through the next
  // frame.
  inHandler_ = true;
  try {
    SDKManager& sdk = SDKManager::GetInstance();
    sdk.MsdkApi->SetDic("HttpBug," + text);
    sdk.JavaEvent("HttpBug");
  } catch (...) {
    // The scripts' listener failing must not reach the code that logged.
    inHandler_ = false;
    engine::Log::Warning("AssetDataPath.HandleLog: the SDK listener failed while reporting an error");
    return;
  }
  inHandler_ = false;
}

}  // namespace shell
