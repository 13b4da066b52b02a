#pragma once
// The interface the shell and the scripts call on the publisher's SDK, with
// the defaults that let the game run without one (the Linux desktop).
//
// Login type: fixed at the first question that needs it and never
// refreshed. It answers "does this channel log in through the SDK" (a
// capability of the SDK layer), not "is someone logged in right now": the
// start-up asks before the SDK has logged anyone in.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace shell {

class SDKBase {
 public:
  virtual ~SDKBase() = default;

  // Sends an event to the SDK. Without an SDK: "SetDic,k,v" sets a value,
  // "Logout" and "SwitchAccount" answer "LogoutCallBack" and "QuitUI"
  // answers "QuitUI" to the scripts' listener before this returns; with
  // "sdk_log" = "1" every event is written to the log.
  virtual void AfSdk_Event(const std::string& sNam);
  virtual void Update() {}
  virtual void OnApplicationQuit() {}
  // Quits after the current frame (the quit notices still run).
  virtual void QuitNow();
  virtual bool OpenQuitPanel() { return false; }
  // Notch height in pixels: 64 on a device reporting Android 8.1 (API 27)
  // whose screen is wider than 1.87 times its height, else 0.
  virtual int GetLiuHai();
  virtual std::string GetSafeInsets() { return "0,0,0,0"; }
  virtual bool IsFullScreen() { return false; }
  virtual bool HasRight(const std::string&) { return true; }
  virtual bool CanAskRight(const std::string&) { return true; }
  virtual void RegisterRight() {}
  virtual void NotificationMessage(int id, const std::string& title, const std::string& content,
                                   std::chrono::system_clock::time_point newDate, bool isRepeatDay);
  virtual void CleanNotification() {}

  // Values published by the SDK and the shell: "key,value" (the value may
  // hold further commas; a text without comma sets the key to ""; a text
  // starting with a comma changes nothing). Without an SDK login "UserID"
  // lives in the stored setting "UserID" instead.
  std::string GetDic(const std::string& sNam);
  void SetDic(const std::string& sNam);
  bool IsSdkLogin();

  // The default notch rule: Android 8.1 is an operating-system text holding
  // "Android OS 8.1" or "API-27"; the ratio is compared in double precision,
  // so a ratio of exactly 1.87 gives 0.
  static bool ReportsAndroidP(const std::string& operatingSystem);
  static int NotchHeight(bool androidP, int screenWidth, int screenHeight);

  std::int32_t SdkLoginType = 0;  // 0 unknown, 1 no SDK login, 2 SDK login

 protected:
  virtual bool IsSdkLoginIn() { return false; }
  void SetSdkLog(const std::string& sNam);
  void DetermineLoginType();

  std::map<std::string, std::string> _dic;
  std::int32_t _isAndroidP = -1;  // -1 unknown, 1 Android 8.1, 0 otherwise
};

}  // namespace shell
