/*
 * Connects scripts with the pointer, selection and drag events of a UI object. A script obtains
 * the listener through Get and assigns functions to the callback properties, which the handler
 * methods then call as events arrive. The same handlers are callable from Lua, so a script can
 * replay an event by passing event data of its own. IsPassEvent and LongPressTime change how the
 * handlers behave: the first sends pointer events on to an object beneath, the second separates a
 * click from a long press.
 */
#include "shell/ui/UIEventListener.h"
#include "lua/engine/Types.h"

#include "engine/core/GameObject.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// The names here come in pairs that differ by little more than a capital: OnDrag is a method that
// handles an event, onDrag the script's callback that it raises. Not every pair matches exactly,
// as OnBeginDrag raises onDragStart, OnEndDrag raises onDragEnd and OnUpdateSelected raises
// onUpdateSelect.
void BindUIEventListener(const lua::bind::Namespace& ns) {
  using L = shell::UIEventListener;
  using engine::PointerEventData;
  // The lambdas hand the caller's event data on by reference, so what a handler changes in it is
  // visible to the script afterwards. The callbacks are bound as data members: each holds one
  // function, and assigning another replaces it. Setting onLongPress also alters clicks. With
  // LongPressTime at 1, a press held 1.5 seconds without dragging raises onLongPress and its
  // release gives no onClick, while one held 0.4 seconds gives onClick only. Without onLongPress,
  // both presses end in onClick.
  ns.Class<L, engine::Behaviour>("UIEventListener")
      .Doc(
          "The component through which scripts receive pointer input on a UI object; it takes every kind of event, so "
          "it also captures drags an enclosing scroll view would get")
      .Static("Get", [](engine::GameObject& go) { return L::Get(go); })
      .Doc("(go: GameObject) -> UIEventListener", "the listener on go, added if it has none")
      .Method("OnPointerClick", [](L& l, PointerEventData& d) { l.OnPointerClick(d); })
      .Doc("(data: PointerEventData)",
           "handles a click as if the event system sent it: onClick (unless held past LongPressTime with onLongPress "
           "set), onDoubleClick on the second click of a pair, then the forward")
      .Method("OnPointerDown", [](L& l, PointerEventData& d) { l.OnPointerDown(d); })
      .Doc("(data: PointerEventData)", "handles a press: onDown, the forward, and starts the long-press count")
      .Method("OnPointerEnter", [](L& l, PointerEventData& d) { l.OnPointerEnter(d); })
      .Doc("(data: PointerEventData)", "handles the pointer entering: onEnter (never forwarded)")
      .Method("OnPointerExit", [](L& l, PointerEventData& d) { l.OnPointerExit(d); })
      .Doc("(data: PointerEventData)", "handles the pointer leaving: onExit (never forwarded)")
      .Method("OnPointerUp", [](L& l, PointerEventData& d) { l.OnPointerUp(d); })
      .Doc("(data: PointerEventData)",
           "handles a release: onUp, then the release goes to the object that got the forwarded press")
      .Method("OnSelect", [](L& l, PointerEventData& d) { l.OnSelect(d); })
      .Doc("(data: PointerEventData)", "handles being selected: onSelect (only the event system of the data is read)")
      .Method("OnUpdateSelected", [](L& l, PointerEventData& d) { l.OnUpdateSelected(d); })
      .Doc("(data: PointerEventData)", "handles a frame while selected: onUpdateSelect")
      .Method("OnBeginDrag", [](L& l, PointerEventData& d) { l.OnBeginDrag(d); })
      .Doc("(data: PointerEventData)", "handles a drag start: onDragStart; a forward hands the drag to its receiver")
      .Method("OnDrag", [](L& l, PointerEventData& d) { l.OnDrag(d); })
      .Doc("(data: PointerEventData)", "handles a drag step: onDrag and the forward; cancels a pending long press")
      .Method("OnEndDrag", [](L& l, PointerEventData& d) { l.OnEndDrag(d); })
      .Doc("(data: PointerEventData)", "handles a drag end: onDragEnd and the forward")
      .Method("OnInitializePotentialDrag", [](L& l, PointerEventData& d) { l.OnInitializePotentialDrag(d); })
      .Doc("(data: PointerEventData)", "no callback of its own: only forwards the event when IsPassEvent is set")
      .Method("OnScroll", [](L& l, PointerEventData& d) { l.OnScroll(d); })
      .Doc("(data: PointerEventData)", "handles a scroll: onScroll and the forward")
      .Method("OnDrop", [](L& l, PointerEventData& d) { l.OnDrop(d); })
      .Doc("(data: PointerEventData)", "handles a drop on the object: onDrop and the forward")
      .Method("OnDeselect", [](L& l, PointerEventData& d) { l.OnDeselect(d); })
      .Doc("(data: PointerEventData)", "handles losing the selection: onDeSelect")
      .Method("OnMove",
              [](L& l, PointerEventData& d) {
                // OnMove takes axis data, but the script passes pointer data like for the other
                // handlers, so a fresh event is built here. It lives on the stack and is gone when
                // the lambda returns, so nothing called from OnMove may keep a pointer to it.
                engine::AxisEventData axis;
                // Only the event system is carried over. The remaining fields keep the values a
                // new AxisEventData starts with, and position or button data from the pointer
                // event is dropped.
                axis.eventSystem = d.eventSystem;
                // Changes made to this temporary event do not flow back into the script's data,
                // unlike in the handlers above.
                l.OnMove(axis);
              })
      .Doc("(data: PointerEventData)",
           "raises onMove (a move with no direction; only the event system of the data is read)")
      .Property("onClick", &L::onClick)
      .Doc(": function(go: GameObject, data: PointerEventData)?", "on a click (not after a long press that fired)")
      .Property("onDoubleClick", &L::onDoubleClick)
      .Doc(": function(go: GameObject)?", "on the second click within the event system's clickWindow (after onClick)")
      .Property("onLongPress", &L::onLongPress)
      .Doc(": function(go: GameObject)?",
           "once a press is held LongPressTime seconds of game time without dragging; long presses are timed only "
           "while this is set")
      .Property("onDown", &L::onDown)
      .Doc(": function(go: GameObject, data: PointerEventData)?", "on a press")
      .Property("onEnter", &L::onEnter)
      .Doc(": function(go: GameObject)?", "when the pointer enters the object")
      .Property("onExit", &L::onExit)
      .Doc(": function(go: GameObject)?", "when the pointer leaves the object")
      .Property("onUp", &L::onUp)
      .Doc(": function(go: GameObject, data: PointerEventData)?", "on the release of a press")
      .Property("onSelect", &L::onSelect)
      .Doc(": function(go: GameObject)?", "when the object becomes the selected one")
      .Property("onUpdateSelect", &L::onUpdateSelect)
      .Doc(": function(go: GameObject)?", "each frame it is selected")
      .Property("onDeSelect", &L::onDeSelect)
      .Doc(": function(go: GameObject)?", "when it stops being the selected one")
      .Property("onDrag", &L::onDrag)
      .Doc(": function(go: GameObject, data: PointerEventData)?", "on every drag step")
      .Property("onDragEnd", &L::onDragEnd)
      .Doc(": function(go: GameObject, data: PointerEventData)?", "when a drag ends")
      .Property("onDrop", &L::onDrop)
      .Doc(": function(go: GameObject)?", "when a drag is released over the object")
      .Property("onScroll", &L::onScroll)
      .Doc(": function(go: GameObject, data: PointerEventData)?", "on a scroll over the object")
      .Property("onMove", &L::onMove)
      .Doc(": function(go: GameObject)?", "on a move (navigation) event while selected")
      .Property("onDragStart", &L::onDragStart)
      .Doc(": function(go: GameObject, data: PointerEventData)?", "when a drag begins")
      .Property("IsPassEvent", &L::IsPassEvent)
      .Doc(": boolean",
           "after its own callbacks, forward each pointer event to the first object under the pointer that is not a "
           "pass-through listener (default false)")
      .Property("LongPressTime", &L::LongPressTime)
      .Doc(": number",
           "seconds a press is held before onLongPress (default 1); a click after it fired does not raise onClick");
}

}  // namespace shell::luaapi
