/*
 * Lets script event handlers read the state of one pointer: where it is, what it touches and
 * whether it is dragging. Apart from pointerDrag, which can be assigned, and Use, which sets a
 * flag, scripts only read. No constructor is registered, so a script works with objects handed to
 * it.
 */
#include "engine/ui/EventData.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// The getters are small lambdas that return by value, so a vector read from the data is a copy and
// changing it does not move the pointer.
void BindPointerEventData(const lua::bind::Namespace& ns) {
  using engine::GameObject;
  using engine::PointerEventData;
  // Because the object is reused for its pointer, a handler that needs an earlier value must save
  // the field and not the object. The three object references are read through Get() at each
  // access and may come out as nil. Use does not stop delivery, so a later handler has to look at
  // used itself.
  ns.Class<PointerEventData>("PointerEventData")
      .Doc(
          "What the event system knows of one pointer at an event; the same object persists per pointer, so it reads "
          "the latest state")
      .Property("position", [](PointerEventData& d) { return d.position; })
      .Doc(": Vector2", "the pointer's screen position in pixels")
      .Property("delta", [](PointerEventData& d) { return d.delta; })
      .Doc(": Vector2", "screen pixels moved since the last event")
      .Property("pressPosition", [](PointerEventData& d) { return d.pressPosition; })
      .Doc(": Vector2", "where the current or last press began")
      .Property("scrollDelta", [](PointerEventData& d) { return d.scrollDelta; })
      .Doc(": Vector2", "the scroll amount of a scroll event")
      .Property("clickCount", [](PointerEventData& d) { return d.clickCount; })
      .Doc(": integer",
           "presses in a row on the same target within the event system's clickWindow (2 on a double click)")
      .Property("pointerId", [](PointerEventData& d) { return d.pointerId; })
      .Doc(": integer", "-1 the mouse, touches from 0")
      .Property("dragging", [](PointerEventData& d) { return d.dragging; })
      .Doc(": boolean", "the press moved past the drag threshold and is being dragged")
      .Property("used", [](PointerEventData& d) { return d.used; })
      .Doc(": boolean", "set by Use")
      .Property("pointerEnter", [](PointerEventData& d) { return d.pointerEnter.Get(); })
      .Doc(": GameObject?", "the object the pointer is over")
      .Property("pointerPress", [](PointerEventData& d) { return d.pointerPress.Get(); })
      .Doc(": GameObject?", "the object that took the press")
      // The event's dragged object: later drags of this pointer go to it.
      .Property(
          "pointerDrag", [](PointerEventData& d) { return d.pointerDrag.Get(); },
          [](PointerEventData& d, GameObject* go) { d.pointerDrag = go; })
      .Doc(": GameObject?",
           "the dragged object; assigning hands the drag over (later drag steps of this pointer go to it)")
      .Method("Use", [](PointerEventData& d) { d.Use(); })
      .Doc("()", "marks the event as used (sets used; delivery goes on)");
}

}  // namespace shell::luaapi
