#pragma once
// The component through which scripts receive pointer input on a UI object.
// It handles every kind of event (so an item with a listener captures drags
// an enclosing scroll view would otherwise get); with IsPassEvent set it
// reports each pointer event to its own callbacks and then forwards it to
// the first object under the pointer that is not itself a pass-through
// listener, delivered to the nearest handler of that kind at or above it.
//
// Forwarding details:
// - A forwarded click is delivered as a click; only a receiver without a
//   click handler gets it as a submit instead (a button must not fire twice).
// - A forwarded release goes to the object that got the forwarded press,
//   while it exists, so a pressed button under a catcher is always released.
// - One pointer event reaches each object at most once, so listeners that
//   forward to each other cannot loop.
// - A forwarded begin-drag hands the drag over: the receiver becomes the
//   event's dragged object, and later drags go to it directly.
// A long press counts the scaled frame time while held, only while
// onLongPress is set; disabling the listener ends a pending press.
#include "engine/core/Behaviour.h"
#include "engine/ui/EventData.h"

#include <functional>

namespace shell {

class UIEventListener : public engine::Behaviour,
                        public engine::IPointerEnterHandler,
                        public engine::IPointerExitHandler,
                        public engine::IPointerDownHandler,
                        public engine::IPointerUpHandler,
                        public engine::IPointerClickHandler,
                        public engine::IInitializePotentialDragHandler,
                        public engine::IBeginDragHandler,
                        public engine::IDragHandler,
                        public engine::IEndDragHandler,
                        public engine::IDropHandler,
                        public engine::IScrollHandler,
                        public engine::ISelectHandler,
                        public engine::IDeselectHandler,
                        public engine::IUpdateSelectedHandler,
                        public engine::IMoveHandler {
 public:
  using GameObject = engine::GameObject;
  using PointerEventData = engine::PointerEventData;
  using VoidDelegate = std::function<void(GameObject*)>;
  using VectorDelegate = std::function<void(GameObject*, PointerEventData*)>;

  const char* TypeName() const override { return "UIEventListener"; }
  UIEventListener() = default;
  // A copy takes the settings, not the scripts' callbacks or a press in progress.
  UIEventListener(const UIEventListener& o)
      : Behaviour(o), IsPassEvent(o.IsPassEvent), LongPressTime(o.LongPressTime) {}

  // The listener of go, added if it has none.
  static UIEventListener* Get(GameObject& go);

  VectorDelegate onClick;
  VoidDelegate onDoubleClick;
  VoidDelegate onLongPress;
  VectorDelegate onDown;
  VoidDelegate onEnter;
  VoidDelegate onExit;
  VectorDelegate onUp;
  VoidDelegate onSelect;
  VoidDelegate onUpdateSelect;
  VoidDelegate onDeSelect;
  VectorDelegate onDrag;
  VectorDelegate onDragEnd;
  VoidDelegate onDrop;
  VectorDelegate onScroll;
  VoidDelegate onMove;
  VectorDelegate onDragStart;
  bool IsPassEvent = false;
  float LongPressTime = 1.0f;

  void OnPointerClick(PointerEventData& data) override;
  void OnPointerDown(PointerEventData& data) override;
  void OnPointerEnter(PointerEventData& data) override;
  void OnPointerExit(PointerEventData& data) override;
  void OnPointerUp(PointerEventData& data) override;
  void OnSelect(engine::BaseEventData& data) override;
  void OnUpdateSelected(engine::BaseEventData& data) override;
  void OnBeginDrag(PointerEventData& data) override;
  void OnDrag(PointerEventData& data) override;
  void OnEndDrag(PointerEventData& data) override;
  void OnInitializePotentialDrag(PointerEventData& data) override;
  void OnScroll(PointerEventData& data) override;
  void OnDrop(PointerEventData& data) override;
  void OnDeselect(engine::BaseEventData& data) override;
  void OnMove(engine::AxisEventData& data) override;

  void Update() override;
  void OnDisable() override;

  bool pressed() const { return pressed_; }
  float heldTime() const { return heldTime_; }

  // Forwards data as kind to what lies under its pointer (see above);
  // returns the object that handled it, or null. Shared with other
  // controls that pass events through.
  static GameObject* Forward(const engine::Component& from, PointerEventData& data, engine::EventKind kind);

 private:
  // Calls a callback copy; false when this listener was destroyed by it.
  template <class F, class... A>
  bool Call(const F& fn, A&&... args);

  bool pressed_ = false;
  float heldTime_ = 0;
  engine::Handle<GameObject> passDragTarget_, passPressTarget_;
};

}  // namespace shell
