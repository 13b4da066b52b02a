/*
 * Default SDK behavior for running without a publisher's SDK: a key-value store, locally answered
 * events and a notch rule. The first question that depends on the login type settles it through
 * the virtual IsSdkLoginIn, and that answer then decides whether "UserID" lives in the stored
 * settings or in the map.
 */
#include "shell/platform/SDKBase.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/io/Settings.h"
#include "engine/platform/Device.h"
#include "shell/platform/SDKManager.h"

namespace shell {

void SDKBase::DetermineLoginType() {
  if (SdkLoginType != 0) return;
  // Set before asking, so an IsSdkLoginIn override that comes back here finds an answer instead of
  // recursing without end.
  SdkLoginType = 1;
  if (IsSdkLoginIn()) SdkLoginType = 2;
}

bool SDKBase::IsSdkLogin() {
  DetermineLoginType();
  return SdkLoginType == 2;
}

// A missing key and a key set to "" both give "", so callers cannot tell them apart.
std::string SDKBase::GetDic(const std::string& sNam) {
  DetermineLoginType();
  if (SdkLoginType != 2 && sNam == "UserID")
    return engine::io::Settings::HasDefault() ? engine::io::Settings::Default().GetString("UserID") : std::string();
  auto it = _dic.find(sNam);
  return it == _dic.end() ? std::string() : it->second;
}

void SDKBase::SetDic(const std::string& sNam) {
  if (sNam.empty() || sNam.front() == ',') return;
  // Only the first comma separates: "a,b,c" sets a to "b,c". Without a comma, substr takes the
  // whole text as the key.
  auto comma = sNam.find(',');
  std::string key = sNam.substr(0, comma);
  std::string value = comma == std::string::npos ? std::string() : sNam.substr(comma + 1);
  DetermineLoginType();
  if (SdkLoginType != 2 && key == "UserID") {
    if (engine::io::Settings::HasDefault()) engine::io::Settings::Default().SetString("UserID", value);
    return;
  }
  _dic[key] = value;
}

void SDKBase::SetSdkLog(const std::string& sNam) {
  // This lookup also settles the login type, so the first event can be what fixes it. It runs
  // before the assignment below: "SetDic,sdk_log,1" turns logging on but is not itself logged.
  if (GetDic("sdk_log") == "1") engine::Log::Info("Rt.SDKBase.AfSdk_Event:" + sNam);
  // Matches only at the start of the text; 7 is the length of "SetDic,".
  if (sNam.rfind("SetDic,", 0) == 0) SetDic(sNam.substr(7));
}

void SDKBase::AfSdk_Event(const std::string& sNam) {
  SetSdkLog(sNam);
  // Standing in for the SDK's answers.
  if (sNam == "Logout" || sNam == "SwitchAccount")
    SDKManager::GetInstance().JavaEvent("LogoutCallBack");
  else if (sNam == "QuitUI")
    SDKManager::GetInstance().JavaEvent("QuitUI");
}

void SDKBase::QuitNow() { engine::Application::Quit(); }

bool SDKBase::ReportsAndroidP(const std::string& operatingSystem) {
  return operatingSystem.find("Android OS 8.1") != std::string::npos ||
         operatingSystem.find("API-27") != std::string::npos;
}

int SDKBase::NotchHeight(bool androidP, int screenWidth, int screenHeight) {
  // Also keeps the division away from a zero height. At 2160 x 1080 the ratio is 2.0 and the
  // result 64; at 1920 x 1080 it is about 1.78 and the result 0.
  if (!androidP || screenHeight <= 0) return 0;
  return static_cast<double>(screenWidth) / screenHeight > 1.87 ? 64 : 0;
}

int SDKBase::GetLiuHai() {
  namespace device = engine::platform::Device;
  // The system text is examined once, but the screen size is read on each call because it can
  // change.
  if (_isAndroidP == -1) _isAndroidP = ReportsAndroidP(device::OperatingSystem()) ? 1 : 0;
  return NotchHeight(_isAndroidP == 1, device::ScreenWidth(), device::ScreenHeight());
}

void SDKBase::NotificationMessage(int, const std::string&, const std::string&, std::chrono::system_clock::time_point,
                                  bool) {}

}  // namespace shell
