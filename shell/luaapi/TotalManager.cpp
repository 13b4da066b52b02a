/*
 * Exposes the Lua host to the scripts it runs, together with the environment class used for leak
 * checks and a scene component without members. Launch fetches the host, prepares its functions
 * and then calls OnLuaInitialization. LuaCommand and Initialization reflect that step, so they say
 * little before it has run.
 */
#include "shell/host/TotalManager.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindTotalManager(const lua::bind::Namespace& ns) {
  // The environment itself, for the leak checks of the diagnostics.
  ns.Class<lua::bind::Context>("LuaEnv")
      .Doc("The Lua environment (TotalManager.LuaEnv), for leak checks")
      .Property("LiveReferences", &lua::bind::Context::LiveReferences)
      .Doc(": integer", "references the shell holds on Lua values now")
      .Property("PendingReleases", &lua::bind::Context::PendingReleases)
      .Doc(": integer", "released references and objects waiting for the end of the frame");
  // GetInstance returns the address of an existing object, so the script gets a pointer to the
  // host and not a new one. The shared_ptr made for LuaEnv uses the aliasing constructor with an
  // empty owner: it points at the context but counts no references and deletes nothing when the
  // last copy goes. A normal shared_ptr on that address would destroy the environment from inside
  // a script.
  ns.Class<TotalManager, engine::Behaviour>("TotalManager")
      .Doc("The Lua host: runs Launch, then drives the scripts every frame (see docs/launch-contract.md)")
      .Static("GetInstance", [] { return &TotalManager::GetInstance(); })
      .Doc("() -> TotalManager", "the host (the script environment's field self is the same object)")
      .Method("OnLuaInitialization", &TotalManager::OnLuaInitialization)
      .Doc("()",
           "Launch calls it when ready: reads LaunchStart, LaunchUpdate, LaunchLateUpdate, LaunchCommand and "
           "OnLowMemory, calls LaunchStart, then closes the script sources and starts the per-frame calls")
      .Method("AddNotificationMessage", &TotalManager::AddNotificationMessage)
      .Doc("(id: integer, week: integer, time: string, title: string, content: string)",
           "registers a local notification at time \"H:M\" on weekday week (0 Sunday .. 6, -1 every day) and "
           "schedules it; an id already registered keeps its first values")
      .Property("LuaEnv",
                [](TotalManager& t) {
                  // Owned by the host, which outlives every script call.
                  return std::shared_ptr<lua::bind::Context>(std::shared_ptr<void>(), &t.LuaEnv());
                })
      .Doc(": LuaEnv", "the Lua environment")
      .Property("ScriptEnv", [](const TotalManager& t) { return t.ScriptEnv(); })
      .Doc(": table", "the script environment Launch runs in (its globals fall back to _G)")
      .Property("LuaCommand", [](const TotalManager& t) { return t.LuaCommand(); })
      .Doc(": function?", "the LaunchCommand read by OnLuaInitialization")
      .Property("Initialization", &TotalManager::Initialization)
      .Doc(": boolean", "true once OnLuaInitialization has run");
}

void BindSceneBehaviour(const lua::bind::Namespace& ns) {
  // Registering the class without members still gives Lua a type for the component.
  ns.Class<SceneBehaviour, engine::Behaviour>("SceneBehaviour")
      .Doc("Placed in scenes: calls the script environment's SceneStart once when its scene starts; no members");
}

}  // namespace shell::luaapi
