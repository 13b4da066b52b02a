#include "shell/platform/SDKBase.h"

#include "shell/luaapi/Surface.h"

#include <chrono>

namespace shell::luaapi {

void BindSDKBase(const lua::bind::Namespace& ns) {
  ns.Class<SDKBase>("SDKBase")
      .Method("AfSdk_Event", &SDKBase::AfSdk_Event)
      .Method("GetDic", &SDKBase::GetDic)
      .Method("SetDic", &SDKBase::SetDic)
      .Method("Update", &SDKBase::Update)
      .Method("OnApplicationQuit", &SDKBase::OnApplicationQuit)
      .Method("QuitNow", &SDKBase::QuitNow)
      .Method("OpenQuitPanel", &SDKBase::OpenQuitPanel)
      .Method("IsSdkLogin", &SDKBase::IsSdkLogin)
      .Method("GetLiuHai", &SDKBase::GetLiuHai)
      .Method("GetSafeInsets", &SDKBase::GetSafeInsets)
      .Method("IsFullScreen", &SDKBase::IsFullScreen)
      .Method("HasRight", &SDKBase::HasRight)
      .Method("CanAskRight", &SDKBase::CanAskRight)
      .Method("RegisterRight", &SDKBase::RegisterRight)
      // The date is seconds since the Unix epoch, as os.time() gives it.
      .Method("NotificationMessage",
              [](SDKBase& sdk, int id, const std::string& title, const std::string& content, double newDate,
                 bool isRepeatDay) {
                auto date = std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(newDate)));
                sdk.NotificationMessage(id, title, content, date, isRepeatDay);
              })
      .Method("CleanNotification", &SDKBase::CleanNotification);
}

}  // namespace shell::luaapi
