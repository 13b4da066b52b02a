/*
 * Opens the platform layer to scripts: events to the SDK, a store of published strings, screen
 * insets, permissions, quitting and local notifications. Most entries bind the member directly;
 * only the notification call needs a conversion. Calls still answer without an SDK, so scripts
 * need no separate path for that case.
 */
#include "shell/platform/SDKBase.h"

#include "shell/luaapi/Surface.h"

#include <chrono>

namespace shell::luaapi {

void BindSDKBase(const lua::bind::Namespace& ns) {
  // SetDic splits at the first comma: "a,b,c" stores "b,c" under a, and "a" alone stores an empty
  // value. GetDic returns the same empty string for that and for an absent key, so a script cannot
  // tell them apart.
  ns.Class<SDKBase>("SDKBase")
      .Doc(
          "The platform SDK as the shell and the scripts call it (SDKManager.GetInstance().MsdkApi); without an "
          "SDK every call answers its default")
      .Method("AfSdk_Event", &SDKBase::AfSdk_Event)
      .Doc("(event: string)", "sends an event (\"Name,arg,...\") to the SDK")
      .Method("GetDic", &SDKBase::GetDic)
      .Doc("(key: string) -> string", "a value the SDK or the shell published; \"\" when absent")
      .Method("SetDic", &SDKBase::SetDic)
      .Doc("(entry: string)",
           "publishes \"key,value\" (the value may hold commas; no comma sets key to \"\"; a "
           "leading comma changes nothing)")
      .Method("Update", &SDKBase::Update)
      .Doc("()", "per-frame SDK work")
      .Method("OnApplicationQuit", &SDKBase::OnApplicationQuit)
      .Doc("()", "tells the SDK the application quits")
      .Method("QuitNow", &SDKBase::QuitNow)
      .Doc("()", "quits the application at once")
      .Method("OpenQuitPanel", &SDKBase::OpenQuitPanel)
      .Doc("() -> boolean", "asks the SDK to show its own quit panel; false when it has none")
      .Method("IsSdkLogin", &SDKBase::IsSdkLogin)
      .Doc("() -> boolean", "whether the SDK does the login")
      .Method("GetLiuHai", &SDKBase::GetLiuHai)
      .Doc("() -> integer", "the notch height in pixels estimated from the screen's aspect; 0 without a notch")
      .Method("GetSafeInsets", &SDKBase::GetSafeInsets)
      .Doc("() -> string", "the screen's safe-area insets \"left,top,right,bottom\" in pixels")
      .Method("IsFullScreen", &SDKBase::IsFullScreen)
      .Doc("() -> boolean", "whether the display is a full-screen (notched) one")
      .Method("HasRight", &SDKBase::HasRight)
      .Doc("(permission: string) -> boolean", "whether the permission is granted")
      .Method("CanAskRight", &SDKBase::CanAskRight)
      .Doc("(permission: string) -> boolean", "whether asking for it may still show a prompt")
      .Method("RegisterRight", &SDKBase::RegisterRight)
      .Doc("()", "asks for the permissions the game needs")
      // The date is seconds since the Unix epoch, as os.time() gives it.
      .Method("NotificationMessage",
              [](SDKBase& sdk, int id, const std::string& title, const std::string& content, double newDate,
                 bool isRepeatDay) {
                // Lua passes the date as a floating-point number of seconds. The explicit cast is
                // needed because chrono does not convert a floating-point duration to an integral
                // one by itself; it cuts off whatever is finer than the clock's tick. The time
                // point then counts from the system clock's epoch, which is the Unix one.
                auto date = std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(newDate)));
                // The date is a moment and not a delay: for a notification in one minute a script
                // passes os.time() + 60.
                sdk.NotificationMessage(id, title, content, date, isRepeatDay);
              })
      .Doc("(id: integer, title: string, content: string, date: number, isRepeatDay: boolean)",
           "schedules a local notification at date (seconds since the Unix epoch, as os.time() gives it)")
      .Method("CleanNotification", &SDKBase::CleanNotification)
      .Doc("()", "cancels every scheduled local notification");
}

}  // namespace shell::luaapi
