#include "shell/host/TotalManager.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindTotalManager(const lua::bind::Namespace& ns) {
  // The environment itself, for the leak checks of the diagnostics.
  ns.Class<lua::bind::Context>("LuaEnv")
      .Property("LiveReferences", &lua::bind::Context::LiveReferences)
      .Property("PendingReleases", &lua::bind::Context::PendingReleases);
  ns.Class<TotalManager, engine::Behaviour>("TotalManager")
      .Static("GetInstance", [] { return &TotalManager::GetInstance(); })
      .Method("OnLuaInitialization", &TotalManager::OnLuaInitialization)
      .Method("AddNotificationMessage", &TotalManager::AddNotificationMessage)
      .Property("LuaEnv",
                [](TotalManager& t) {
                  // Owned by the host, which outlives every script call.
                  return std::shared_ptr<lua::bind::Context>(std::shared_ptr<void>(), &t.LuaEnv());
                })
      .Property("ScriptEnv", [](const TotalManager& t) { return t.ScriptEnv(); })
      .Property("LuaCommand", [](const TotalManager& t) { return t.LuaCommand(); })
      .Property("Initialization", &TotalManager::Initialization);
}

void BindSceneBehaviour(const lua::bind::Namespace& ns) {
  ns.Class<SceneBehaviour, engine::Behaviour>("SceneBehaviour");
}

}  // namespace shell::luaapi
