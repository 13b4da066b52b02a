#include "lua/engine/Types.h"
#include "shell/ui/UIEventListener.h"

#include "engine/core/GameObject.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindUIEventListener(const lua::bind::Namespace& ns) {
  using L = shell::UIEventListener;
  using engine::PointerEventData;
  ns.Class<L, engine::Behaviour>("UIEventListener")
      .Static("Get", [](engine::GameObject& go) { return L::Get(go); })
      .Method("OnPointerClick", [](L& l, PointerEventData& d) { l.OnPointerClick(d); })
      .Method("OnPointerDown", [](L& l, PointerEventData& d) { l.OnPointerDown(d); })
      .Method("OnPointerEnter", [](L& l, PointerEventData& d) { l.OnPointerEnter(d); })
      .Method("OnPointerExit", [](L& l, PointerEventData& d) { l.OnPointerExit(d); })
      .Method("OnPointerUp", [](L& l, PointerEventData& d) { l.OnPointerUp(d); })
      .Method("OnSelect", [](L& l, PointerEventData& d) { l.OnSelect(d); })
      .Method("OnUpdateSelected", [](L& l, PointerEventData& d) { l.OnUpdateSelected(d); })
      .Method("OnBeginDrag", [](L& l, PointerEventData& d) { l.OnBeginDrag(d); })
      .Method("OnDrag", [](L& l, PointerEventData& d) { l.OnDrag(d); })
      .Method("OnEndDrag", [](L& l, PointerEventData& d) { l.OnEndDrag(d); })
      .Method("OnInitializePotentialDrag", [](L& l, PointerEventData& d) { l.OnInitializePotentialDrag(d); })
      .Method("OnScroll", [](L& l, PointerEventData& d) { l.OnScroll(d); })
      .Method("OnDrop", [](L& l, PointerEventData& d) { l.OnDrop(d); })
      .Method("OnDeselect", [](L& l, PointerEventData& d) { l.OnDeselect(d); })
      .Method("OnMove", [](L& l, PointerEventData& d) {
        engine::AxisEventData axis;
        axis.eventSystem = d.eventSystem;
        l.OnMove(axis);
      })
      .Property("onClick", &L::onClick)
      .Property("onDoubleClick", &L::onDoubleClick)
      .Property("onLongPress", &L::onLongPress)
      .Property("onDown", &L::onDown)
      .Property("onEnter", &L::onEnter)
      .Property("onExit", &L::onExit)
      .Property("onUp", &L::onUp)
      .Property("onSelect", &L::onSelect)
      .Property("onUpdateSelect", &L::onUpdateSelect)
      .Property("onDeSelect", &L::onDeSelect)
      .Property("onDrag", &L::onDrag)
      .Property("onDragEnd", &L::onDragEnd)
      .Property("onDrop", &L::onDrop)
      .Property("onScroll", &L::onScroll)
      .Property("onMove", &L::onMove)
      .Property("onDragStart", &L::onDragStart)
      .Property("IsPassEvent", &L::IsPassEvent)
      .Property("LongPressTime", &L::LongPressTime);
}

}  // namespace shell::luaapi
