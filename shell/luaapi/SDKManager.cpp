#include "shell/platform/SDKManager.h"

#include "lua/engine/Types.h"
#include "shell/launch/AssetsList.h"
#include "shell/luaapi/Surface.h"

#include <stdexcept>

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

void BindSDKManager(const lua::bind::Namespace& ns) {
  ns.Class<SDKManager, engine::Behaviour>("SDKManager")
      .Static("GetInstance", [] { return &SDKManager::GetInstance(); })
      .Method("Listen", &SDKManager::Listen)
      .Method("JavaEvent", &SDKManager::JavaEvent)
      .Property(
          "MsdkApi", [](const SDKManager& m) { return m.MsdkApi; },
          [](SDKManager& m, std::shared_ptr<SDKBase> api) {
            // Every SDK call of the shell goes through it.
            if (!api) throw std::invalid_argument("SDKManager.MsdkApi cannot be set to nil");
            m.MsdkApi = std::move(api);
          })
      .Property(
          "CallBack", [](const SDKManager& m) { return m.CallBack; },
          [](SDKManager& m, SDKManager::StringCallback f) { m.CallBack = std::move(f); });
}

}  // namespace shell::luaapi
