#include "shell/platform/SDKManager.h"

#include "lua/engine/Types.h"
#include "shell/launch/AssetsList.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindAssetsList(const lua::bind::Namespace& ns) {
  ns.Class<AssetsList, engine::Behaviour>("AssetsList").Property(
      "Assets",
      [](const AssetsList& a) {
        std::vector<engine::Object*> out;
        for (auto& h : a.Assets) out.push_back(h.Get());
        return out;
      },
      [](AssetsList& a, std::vector<engine::Object*> list) {
        a.Assets.clear();
        for (auto* o : list) a.Assets.emplace_back(o);
      });
}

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
      .Method("GetSafeInsets", &SDKBase::GetSafeInsets)
      .Method("IsFullScreen", &SDKBase::IsFullScreen)
      .Method("HasRight", &SDKBase::HasRight)
      .Method("CanAskRight", &SDKBase::CanAskRight)
      .Method("RegisterRight", &SDKBase::RegisterRight)
      .Method("CleanNotification", &SDKBase::CleanNotification);
}

void BindSDKManager(const lua::bind::Namespace& ns) {
  ns.Class<SDKManager, engine::Behaviour>("SDKManager")
      .Static("GetInstance", [] { return &SDKManager::GetInstance(); })
      .Method("Listen", &SDKManager::Listen)
      .Method("JavaEvent", &SDKManager::JavaEvent)
      .Property(
          "MsdkApi", [](const SDKManager& m) { return m.MsdkApi; },
          [](SDKManager& m, std::shared_ptr<SDKBase> api) {
            if (api) m.MsdkApi = std::move(api);
          })
      .Property(
          "CallBack", [](const SDKManager& m) { return m.CallBack; },
          [](SDKManager& m, EventUtils::EventWithString f) { m.CallBack = std::move(f); });
}

}  // namespace shell::luaapi
