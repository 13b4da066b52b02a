#pragma once
// The interface the shell and the scripts call on the platform SDK, with the
// defaults that let the game run without one.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace shell {

class SDKBase {
 public:
  virtual ~SDKBase() = default;

  virtual void AfSdk_Event(const std::string& sNam);
  virtual void Update() {}
  virtual void OnApplicationQuit() {}
  virtual void QuitNow();
  virtual bool OpenQuitPanel() { return false; }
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
  // starting with a comma changes nothing).
  std::string GetDic(const std::string& sNam);
  void SetDic(const std::string& sNam);
  bool IsSdkLogin();

  std::int32_t SdkLoginType = 0;

 protected:
  virtual bool IsSdkLoginIn() { return false; }
  void SetSdkLog(const std::string& sNam);
  void DetermineLoginType();

  std::map<std::string, std::string> _dic;
};

}  // namespace shell
