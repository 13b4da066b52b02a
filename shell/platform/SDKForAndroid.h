#pragma once
// The SDK reached through the host-platform bridge: every operation goes to
// the SDK layer's object (the host activity's static field "SdkActivity") by
// method name, and notifications to its notification manager class. Where
// the bridge has no such object, construction logs the error
// "Rt.SDKForAndroid:" + the reason; where there is no bridge at all (the
// Linux desktop) the same text is a plain log line. Either way every
// operation then takes its default.
#include "engine/platform/Bridge.h"
#include "engine/platform/NotificationScheduler.h"
#include "shell/platform/SDKBase.h"

#include <memory>

namespace shell {

class SDKForAndroid : public SDKBase {
 public:
  static constexpr const char* kActivityClass = "rtshell.GameActivity";
  static constexpr const char* kNotificationClass = "rtshell.NotificationManager";

  // now: the clock notification dates are measured from (tests pin it).
  explicit SDKForAndroid(engine::platform::NotificationScheduler::Clock now = {});

  bool HasSdkObject() const { return _androidJO != nullptr; }

  void AfSdk_Event(const std::string& sNam) override;
  bool OpenQuitPanel() override;
  int GetLiuHai() override;
  std::string GetSafeInsets() override;
  bool IsFullScreen() override;
  bool HasRight(const std::string& sRight) override;
  void NotificationMessage(int id, const std::string& title, const std::string& content,
                           std::chrono::system_clock::time_point newDate, bool isRepeatDay) override;
  void CleanNotification() override;

 protected:
  bool IsSdkLoginIn() override;

 private:
  engine::platform::Bridge* bridge_ = nullptr;
  engine::platform::ObjectRef _androidJO;
  std::unique_ptr<engine::platform::NotificationScheduler> _notificationJC;
};

}  // namespace shell
