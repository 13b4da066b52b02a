#include "lua/engine/Types.h"
#include "engine/ui/EventData.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindPointerEventData(const lua::bind::Namespace& ns) {
  using engine::GameObject;
  using engine::PointerEventData;
  ns.Class<PointerEventData>("PointerEventData")
      .Property("position", [](PointerEventData& d) { return d.position; })
      .Property("delta", [](PointerEventData& d) { return d.delta; })
      .Property("pressPosition", [](PointerEventData& d) { return d.pressPosition; })
      .Property("scrollDelta", [](PointerEventData& d) { return d.scrollDelta; })
      .Property("clickCount", [](PointerEventData& d) { return d.clickCount; })
      .Property("pointerId", [](PointerEventData& d) { return d.pointerId; })
      .Property("dragging", [](PointerEventData& d) { return d.dragging; })
      .Property("used", [](PointerEventData& d) { return d.used; })
      .Property("pointerEnter", [](PointerEventData& d) { return d.pointerEnter.Get(); })
      .Property("pointerPress", [](PointerEventData& d) { return d.pointerPress.Get(); })
      // The event's dragged object: later drags of this pointer go to it.
      .Property("pointerDrag", [](PointerEventData& d) { return d.pointerDrag.Get(); },
                [](PointerEventData& d, GameObject* go) { d.pointerDrag = go; })
      .Method("Use", [](PointerEventData& d) { d.Use(); });
}

}  // namespace shell::luaapi
