// The LuaUtils operations that drive the UI event system and the unused-asset pass.
#include "engine/ui/EventData.h"
#include "engine/ui/EventSystem.h"
#include "shell/host/TotalManager.h"
#include "shell/luautil/LuaUtils.h"
#include "shell/ui/ExtensionMethod.h"

#include <lua.hpp>

#include <stdexcept>

namespace shell::luautil {

void LuaUtils::ClickButton(engine::GameObject* go) {
  if (!go) throw std::invalid_argument("LuaUtils.ClickButton: no object");
  engine::EventSystem* system = engine::EventSystem::current();
  if (!system) throw std::runtime_error("LuaUtils.ClickButton: there is no UI event system");
  engine::Handle<engine::GameObject> target(go);
  engine::BaseEventData submit;
  submit.eventSystem = system;
  engine::events::Execute<engine::ISubmitHandler, engine::BaseEventData>(go, submit, &engine::ISubmitHandler::OnSubmit);
  if (!target) return;  // a submit handler destroyed it
  auto click = std::make_shared<engine::PointerEventData>();
  click->eventSystem = system;
  engine::events::Execute<engine::IPointerClickHandler, engine::PointerEventData>(
      target.Get(), *click, &engine::IPointerClickHandler::OnPointerClick);
}

void LuaUtils::UnloadUnusedAssets(bool forceGC) {
  // The collection is the scripts' heap: the live host's environment.
  if (!RtEngineExtensions::collectGarbage)
    RtEngineExtensions::collectGarbage = [] {
      if (TotalManager* host = TotalManager::Live()) lua_gc(host->LuaEnv().L(), LUA_GCCOLLECT);
    };
  TotalManager::GetInstance().StartRoutine(RtEngineExtensions::UnloadUnusedAssets(forceGC));
}

}  // namespace shell::luautil
