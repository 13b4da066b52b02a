/*
 * Forwards SDK calls over the platform bridge to the activity object, and falls back to the
 * SDKBase defaults when that object could not be obtained. The constructor settles which of the
 * two applies, and the methods test _androidJO to find out. Login-dependent calls also go through
 * DetermineLoginType, which asks the activity once and keeps the answer.
 */
#include "shell/platform/SDKForAndroid.h"

#include "engine/core/Log.h"

namespace shell {

SDKForAndroid::SDKForAndroid(engine::platform::NotificationScheduler::Clock now) {
  engine::platform::Bridge* bridge = nullptr;
  try {
    bridge = &engine::platform::CurrentBridge();
  } catch (const std::exception& e) {
    // A platform without a bridge (the desktop) runs on the defaults as
    // designed: a plain line, not an error.
    engine::Log::Info(std::string("Rt.SDKForAndroid:") + e.what());
    return;
  }
  // Either everything below succeeds or the object runs on the defaults. A non-null _androidJO
  // therefore implies that bridge_ and _notificationJC are set, which the other methods rely on
  // without testing them.
  try {
    _androidJO = bridge->GetStaticField(kActivityClass, "SdkActivity");
    _notificationJC = std::make_unique<engine::platform::NotificationScheduler>(*bridge, kNotificationClass, now);
    bridge_ = bridge;
  } catch (const std::exception& e) {
    // The field may already have been read when creating the scheduler failed, so it is cleared to
    // restore that rule.
    _androidJO = nullptr;
    engine::Log::Error(std::string("Rt.SDKForAndroid:") + e.what());
  }
}

void SDKForAndroid::AfSdk_Event(const std::string& sNam) {
  if (!_androidJO) return SDKBase::AfSdk_Event(sNam);
  // With an SDK login every event goes to the activity; without one, all but "Logout" and
  // "SwitchAccount" do. Forwarded events do not pass through SetSdkLog, so a forwarded "SetDic,"
  // text does not change _dic here.
  DetermineLoginType();
  // Without an SDK login, logging out is answered here.
  if (SdkLoginType == 2 || (sNam != "Logout" && sNam != "SwitchAccount"))
    bridge_->CallAs(_androidJO, "AfSdk_Event", sNam);
  else
    SDKBase::AfSdk_Event(sNam);
}

bool SDKForAndroid::OpenQuitPanel() {
  if (!_androidJO) return false;
  DetermineLoginType();
  // The activity is asked only when there is an SDK login; false also covers the case where no
  // panel was requested.
  return SdkLoginType == 2 && bridge_->CallAs<bool>(_androidJO, "OpenQuitPanel");
}

// Without an activity this is false, which DetermineLoginType records as type 1.
bool SDKForAndroid::IsSdkLoginIn() { return _androidJO && bridge_->CallAs<bool>(_androidJO, "IsSdkLogin"); }

int SDKForAndroid::GetLiuHai() {
  // The base rule with its 1.87 ratio applies only without an activity; otherwise the activity's
  // number is returned as it is.
  if (!_androidJO) return SDKBase::GetLiuHai();
  return bridge_->CallAs<std::int32_t>(_androidJO, "GetLiuHai");
}

std::string SDKForAndroid::GetSafeInsets() {
  if (!_androidJO) return SDKBase::GetSafeInsets();
  return bridge_->CallAs<std::string>(_androidJO, "GetSafeInsets");
}

bool SDKForAndroid::IsFullScreen() { return _androidJO && bridge_->CallAs<bool>(_androidJO, "IsFullScreen"); }

bool SDKForAndroid::HasRight(const std::string& sRight) {
  if (!_androidJO) return SDKBase::HasRight(sRight);
  return bridge_->CallAs<bool>(_androidJO, "HasRight", sRight);
}

void SDKForAndroid::NotificationMessage(int id, const std::string& title, const std::string& content,
                                        std::chrono::system_clock::time_point newDate, bool isRepeatDay) {
  // Testing _androidJO is enough to use the scheduler, since the constructor sets them together.
  // Without an activity the notification is dropped silently.
  if (!_androidJO) return;
  _notificationJC->Schedule(id, title, content, newDate, isRepeatDay);
}

void SDKForAndroid::CleanNotification() {
  if (_androidJO) _notificationJC->CancelAll();
}

}  // namespace shell
