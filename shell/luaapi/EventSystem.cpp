/*
 * Gives scripts access to the object that routes pointer input to the UI. They reach it through
 * the static current property, which can be nil, and use it to change the selection, ask whether a
 * pointer is over the UI and tune click and drag detection.
 */
#include "engine/ui/EventSystem.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindEventSystem(const lua::bind::Namespace& ns) {
  using engine::EventSystem;
  using engine::GameObject;
  // The pointer id is optional so that a missing argument differs from 0: a call without one asks
  // about the mouse, -1, while the first touch must be asked for with an explicit 0. Selection has
  // a getter only, because a change has to send the deselect and select events.
  ns.Class<EventSystem, engine::Behaviour>("EventSystem")
      .Doc("Turns pointer input into UI events for the objects under the pointer")
      .StaticProperty("current", [] { return EventSystem::current(); })
      .Doc(": EventSystem?", "the most recently enabled event system")
      .Property("currentSelectedGameObject", &EventSystem::currentSelectedGameObject)
      .Doc(": GameObject?", "the selected object (change it with SetSelectedGameObject)")
      .Method("SetSelectedGameObject", [](EventSystem& es, GameObject* go) { es.SetSelectedGameObject(go); })
      .Doc("(go: GameObject?)", "selects go (nil: none), sending deselect to the old object and select to the new")
      .Method("IsPointerOverGameObject",
              [](const EventSystem& es, std::optional<int> id) { return es.IsPointerOverGameObject(id.value_or(-1)); })
      .Doc("(pointerId: integer = -1) -> boolean",
           "whether that pointer (-1 the mouse, touches from 0) is over a UI object that takes hits")
      .Property("clickWindow", &EventSystem::clickWindow)
      .Doc(": number", "seconds of unscaled time between presses that count as consecutive clicks (default 0.3)")
      .Property("dragThreshold", &EventSystem::dragThreshold)
      .Doc(": number", "screen pixels a press moves before it becomes a drag (default 10)");
}

}  // namespace shell::luaapi
