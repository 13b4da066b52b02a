#include "lua/engine/Types.h"
#include "engine/ui/EventSystem.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindEventSystem(const lua::bind::Namespace& ns) {
  using engine::EventSystem;
  using engine::GameObject;
  ns.Class<EventSystem, engine::Behaviour>("EventSystem")
      .StaticProperty("current", [] { return EventSystem::current(); })
      .Property("currentSelectedGameObject", &EventSystem::currentSelectedGameObject)
      .Method("SetSelectedGameObject", [](EventSystem& es, GameObject* go) { es.SetSelectedGameObject(go); })
      .Method("IsPointerOverGameObject",
              [](const EventSystem& es, std::optional<int> id) { return es.IsPointerOverGameObject(id.value_or(-1)); })
      .Property("clickWindow", &EventSystem::clickWindow)
      .Property("dragThreshold", &EventSystem::dragThreshold);
}

}  // namespace shell::luaapi
