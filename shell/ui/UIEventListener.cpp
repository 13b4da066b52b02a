/*
 * Turns engine UI events into script callbacks and, in pass-through mode, hands pointer events on
 * to what lies beneath. Handlers first run their own callback through Call and stop if it
 * destroyed the listener; those that pass events on then use Forward, which raycasts again at the
 * pointer. The press flag and held time link down, update, drag, up and click, so a long press can
 * suppress the click that follows it. One forwarding record is shared by all listeners, because a
 * receiver may itself forward.
 */
#include "shell/ui/UIEventListener.h"

#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/ui/EventSystem.h"

#include <algorithm>

namespace shell {
using engine::EventKind;
using engine::GameObject;
using engine::PointerEventData;
namespace events = engine::events;

namespace {
// Objects that already received the pointer event being forwarded; kept
// while a chain of forwards runs (a receiver may forward again).
struct ForwardChain {
  // Ids rather than pointers, so an entry stays comparable even if its object goes away during the
  // chain.
  std::vector<engine::ObjectId> visited;
  // Number of Forward calls now nested inside each other; 0 means the next call starts a new
  // chain.
  int depth = 0;
  bool Seen(const GameObject* go) const { return std::find(visited.begin(), visited.end(), go->Id()) != visited.end(); }
};
ForwardChain& Chain() {
  static ForwardChain chain;
  return chain;
}

bool IsPassListener(const GameObject* go) {
  for (auto* l : go->GetComponents<UIEventListener>())
    if (l->IsPassEvent) return true;
  return false;
}
}  // namespace

UIEventListener* UIEventListener::Get(GameObject& go) {
  if (auto* l = go.GetComponent<UIEventListener>()) return l;
  return go.AddComponent<UIEventListener>();
}

// An empty callback counts as success. After a false result the caller must return at once without
// touching a member. A callback that throws is logged, and the handler carries on.
template <class F, class... A>
bool UIEventListener::Call(const F& fn, A&&... args) {
  if (!fn) return true;
  engine::Handle<UIEventListener> self(this);
  F copy = fn;  // the callback may replace itself or destroy this listener
  try {
    copy(std::forward<A>(args)...);
  } catch (...) {
    engine::Log::CurrentException("UIEventListener callback");
  }
  return static_cast<bool>(self);
}

GameObject* UIEventListener::Forward(const engine::Component& from, PointerEventData& data, EventKind kind) {
  engine::EventSystem* es = data.eventSystem ? data.eventSystem : engine::EventSystem::current();
  if (!es) return nullptr;
  std::vector<engine::RaycastResult> hits;
  es->RaycastAll(data.position, hits);
  ForwardChain& chain = Chain();
  // Only the outermost call clears the record; a nested one must keep it, or two listeners could
  // pass the event back and forth without end.
  if (chain.depth == 0) chain.visited.clear();
  chain.visited.push_back(from.gameObject()->Id());
  // Restores the depth on every way out, including an exception.
  struct Depth {
    int& d;
    explicit Depth(int& x) : d(x) { ++d; }
    ~Depth() { --d; }
  } depth(chain.depth);
  for (auto& hit : hits) {
    GameObject* go = hit.gameObject.Get();
    if (!go || IsPassListener(go) || chain.Seen(go)) continue;
    // The first qualifying hit takes the event: its nearest handler of the
    // kind, climbing past pass-through listeners and objects already reached.
    for (engine::Transform* t = go->transform(); t; t = t->parent()) {
      GameObject* g = t->gameObject();
      if (IsPassListener(g) || chain.Seen(g)) continue;
      if (!events::HasHandler(g, kind)) continue;
      // Recorded before delivery, so that the receiver already counts as reached if it forwards
      // the event in turn.
      chain.visited.push_back(g->Id());
      events::Execute(g, data, kind);
      return g;
    }
    // The first qualifying hit blocks those behind it even when it has no handler: a plain panel
    // over a button yields null, and the button gets nothing.
    return nullptr;
  }
  return nullptr;
}

void UIEventListener::OnPointerDown(PointerEventData& data) {
  if (!Call(onDown, gameObject(), &data)) return;
  passDragTarget_ = nullptr;
  if (IsPassEvent) {
    GameObject* got = Forward(*this, data, EventKind::PointerDown);
    passPressTarget_ = got;
  }
  pressed_ = true;
  heldTime_ = 0;
}

void UIEventListener::Update() {
  // Without onLongPress the time stays at 0, so a press of any length still counts as a click.
  if (!pressed_ || !onLongPress) return;
  heldTime_ += engine::Time::deltaTime();
  if (heldTime_ >= LongPressTime) {
    // Cleared before the call, so it fires once per press and no member is touched after a
    // callback that may destroy the listener. With frames of 0.4 s and a limit of 1 s it fires on
    // the third, at 1.2 s.
    pressed_ = false;
    Call(onLongPress, gameObject());
  }
}

void UIEventListener::OnDisable() {
  // A press cut off by hiding the object must not fire a long press later.
  pressed_ = false;
  heldTime_ = 0;
}

void UIEventListener::OnPointerUp(PointerEventData& data) {
  if (!Call(onUp, gameObject(), &data)) return;
  if (IsPassEvent) {
    if (GameObject* target = passPressTarget_.Get())
      events::Execute(target, data, EventKind::PointerUp);
    else
      Forward(*this, data, EventKind::PointerUp);
    passPressTarget_ = nullptr;
  }
  // The held time is kept on purpose: OnPointerClick still compares it with the limit.
  pressed_ = false;
}

void UIEventListener::OnPointerClick(PointerEventData& data) {
  if (heldTime_ < LongPressTime)
    if (!Call(onClick, gameObject(), &data)) return;
  if (data.clickCount == 2)
    if (!Call(onDoubleClick, gameObject())) return;
  if (IsPassEvent) {
    if (!Forward(*this, data, EventKind::PointerClick)) Forward(*this, data, EventKind::Submit);
  }
}

void UIEventListener::OnBeginDrag(PointerEventData& data) {
  if (!Call(onDragStart, gameObject(), &data)) return;
  // Only remembers the receiver, or null if none took it; the event's dragged object is changed
  // later, in OnDrag.
  if (IsPassEvent) passDragTarget_ = Forward(*this, data, EventKind::BeginDrag);
}

void UIEventListener::OnDrag(PointerEventData& data) {
  if (!Call(onDrag, gameObject(), &data)) return;
  if (IsPassEvent) {
    if (GameObject* target = passDragTarget_.Get()) data.pointerDrag = target;
    Forward(*this, data, EventKind::Drag);
  }
  pressed_ = false;  // dragging cancels a pending long press
}

void UIEventListener::OnEndDrag(PointerEventData& data) {
  if (!Call(onDragEnd, gameObject(), &data)) return;
  if (IsPassEvent) {
    if (GameObject* target = passDragTarget_.Get()) data.pointerDrag = target;
    Forward(*this, data, EventKind::EndDrag);
  }
  passDragTarget_ = nullptr;
}

void UIEventListener::OnInitializePotentialDrag(PointerEventData& data) {
  if (IsPassEvent) Forward(*this, data, EventKind::InitializePotentialDrag);
}

void UIEventListener::OnScroll(PointerEventData& data) {
  if (!Call(onScroll, gameObject(), &data)) return;
  if (IsPassEvent) Forward(*this, data, EventKind::Scroll);
}

void UIEventListener::OnDrop(PointerEventData& data) {
  if (!Call(onDrop, gameObject())) return;
  if (IsPassEvent) Forward(*this, data, EventKind::Drop);
}

// From here on events are reported but not forwarded, and nothing follows the call, so its result
// can be ignored.
void UIEventListener::OnPointerEnter(PointerEventData&) { Call(onEnter, gameObject()); }
void UIEventListener::OnPointerExit(PointerEventData&) { Call(onExit, gameObject()); }
void UIEventListener::OnSelect(engine::BaseEventData&) { Call(onSelect, gameObject()); }
void UIEventListener::OnUpdateSelected(engine::BaseEventData&) { Call(onUpdateSelect, gameObject()); }
void UIEventListener::OnDeselect(engine::BaseEventData&) { Call(onDeSelect, gameObject()); }
void UIEventListener::OnMove(engine::AxisEventData&) { Call(onMove, gameObject()); }

}  // namespace shell
