/*
 * Exposes the platform SDK bridge to Lua. Scripts fetch the single object with GetInstance and
 * give it a callback through Listen; SDK messages, or ones injected with JavaEvent, then arrive
 * there unless the bridge handles them itself. The SDK interface can be swapped at run time but
 * not removed.
 */
#include "shell/platform/SDKManager.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

#include <stdexcept>

namespace shell::luaapi {

void BindSDKManager(const lua::bind::Namespace& ns) {
  ns.Class<SDKManager, engine::Behaviour>("SDKManager")
      .Doc("The bridge to the platform SDK; its messages reach the scripts through the Listen callback")
      .Static("GetInstance", [] { return &SDKManager::GetInstance(); })
      .Doc("() -> SDKManager", "the one instance (on the object \"SDKManager\", made on first use)")
      .Method("Listen", &SDKManager::Listen)
      .Doc("(listener: function(message: string))",
           "the scripts' callback for SDK messages (replaces the one "
           "before)")
      .Method("JavaEvent", &SDKManager::JavaEvent)
      .Doc("(message: string)",
           "handles a message as if the SDK had sent it (\"SetDic,...\", \"ScreenLog,...\"; "
           "others go to the listener)")
      .Property(
          "MsdkApi", [](const SDKManager& m) { return m.MsdkApi; },
          [](SDKManager& m, std::shared_ptr<SDKBase> api) {
            // The shell calls the SDK without checks: it must never be missing.
            if (!api) throw std::invalid_argument("SDKManager.MsdkApi cannot be nil");
            // The null test has to come first: throwing before this move leaves the previous
            // interface in place, so a script that catches the error can go on with it.
            m.MsdkApi = std::move(api);
          })
      .Doc(": SDKBase", "the SDK interface; assigning nil is an error (the SDK stays as it was)")
      .Property(
          "CallBack", [](const SDKManager& m) { return m.CallBack; },
          [](SDKManager& m, SDKManager::StringCallback f) { m.CallBack = std::move(f); })
      .Doc(": function(message: string)?", "the callback set by Listen");
}

}  // namespace shell::luaapi
