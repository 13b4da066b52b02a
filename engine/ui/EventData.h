#pragma once
// Event data and the handler interfaces a component implements to receive
// UI events. Executing an event on an object calls every enabled handler
// component of that kind on it.
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/math/Vector.h"

#include <memory>
#include <vector>

namespace engine {

class EventSystem;
class UICamera;

struct BaseEventData {
  EventSystem* eventSystem = nullptr;
  bool used = false;
  void Use() { used = true; }
  virtual ~BaseEventData() = default;
};

struct RaycastResult {
  Handle<GameObject> gameObject;
  int sortingOrder = 0;
  int depth = 0;  // draw order within its canvases: higher is in front
  Vector2 screenPosition;
  const UICamera* camera = nullptr;
  bool isValid() const { return static_cast<bool>(gameObject); }
};

// Shared so that scripts holding one keep it alive.
struct PointerEventData : BaseEventData, std::enable_shared_from_this<PointerEventData> {
  int pointerId = -1;  // -1: the mouse; touches count from 0
  Vector2 position, delta, pressPosition, scrollDelta;
  int clickCount = 0;
  double clickTime = -1;
  bool held = false;  // pressed and not yet released
  bool eligibleForClick = false;
  bool dragging = false;
  bool useDragThreshold = true;
  Handle<GameObject> pointerEnter, pointerPress, rawPointerPress, lastPress, pointerDrag;
  RaycastResult pointerCurrentRaycast, pointerPressRaycast;
  const UICamera* pressEventCamera = nullptr;
  const UICamera* enterEventCamera = nullptr;
  std::vector<Handle<GameObject>> hovered;
};

enum class MoveDirection { Left, Up, Right, Down, None };
struct AxisEventData : BaseEventData {
  MoveDirection moveDir = MoveDirection::None;
  Vector2 moveVector;
};

struct IPointerEnterHandler {
  virtual ~IPointerEnterHandler() = default;
  virtual void OnPointerEnter(PointerEventData&) = 0;
};
struct IPointerExitHandler {
  virtual ~IPointerExitHandler() = default;
  virtual void OnPointerExit(PointerEventData&) = 0;
};
struct IPointerDownHandler {
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerEventData&) = 0;
};
struct IPointerUpHandler {
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerEventData&) = 0;
};
struct IPointerClickHandler {
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerEventData&) = 0;
};
struct IInitializePotentialDragHandler {
  virtual ~IInitializePotentialDragHandler() = default;
  virtual void OnInitializePotentialDrag(PointerEventData&) = 0;
};
struct IBeginDragHandler {
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData&) = 0;
};
struct IDragHandler {
  virtual ~IDragHandler() = default;
  virtual void OnDrag(PointerEventData&) = 0;
};
struct IEndDragHandler {
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(PointerEventData&) = 0;
};
struct IDropHandler {
  virtual ~IDropHandler() = default;
  virtual void OnDrop(PointerEventData&) = 0;
};
struct IScrollHandler {
  virtual ~IScrollHandler() = default;
  virtual void OnScroll(PointerEventData&) = 0;
};
struct ISelectHandler {
  virtual ~ISelectHandler() = default;
  virtual void OnSelect(BaseEventData&) = 0;
};
struct IDeselectHandler {
  virtual ~IDeselectHandler() = default;
  virtual void OnDeselect(BaseEventData&) = 0;
};
struct IUpdateSelectedHandler {
  virtual ~IUpdateSelectedHandler() = default;
  virtual void OnUpdateSelected(BaseEventData&) = 0;
};
struct IMoveHandler {
  virtual ~IMoveHandler() = default;
  virtual void OnMove(AxisEventData&) = 0;
};
struct ISubmitHandler {
  virtual ~ISubmitHandler() = default;
  virtual void OnSubmit(BaseEventData&) = 0;
};
struct ICancelHandler {
  virtual ~ICancelHandler() = default;
  virtual void OnCancel(BaseEventData&) = 0;
};

// The kinds of event, for code that forwards "the same kind" of event.
enum class EventKind {
  PointerEnter,
  PointerExit,
  PointerDown,
  PointerUp,
  PointerClick,
  InitializePotentialDrag,
  BeginDrag,
  Drag,
  EndDrag,
  Drop,
  Scroll,
  Select,
  Deselect,
  UpdateSelected,
  Move,
  Submit,
  Cancel,
};

namespace events {

// Every enabled handler of H on go (behaviours that are active and enabled;
// plain components always). Handlers are collected first, so one that adds
// or removes components does not disturb the walk. A handler that throws is
// logged. Returns whether any ran.
template <class H, class D>
bool Execute(GameObject* go, D& data, void (H::*fn)(D&)) {
  if (!go || !go->activeInHierarchy() || go->IsPendingDestroy()) return false;
  std::vector<Handle<Component>> found;
  for (auto& c : go->components())
    if (dynamic_cast<H*>(c.get())) found.emplace_back(c.get());
  bool ran = false;
  for (auto& h : found) {
    Component* c = h.Get();
    if (!c) continue;  // destroyed by an earlier handler
    if (auto* b = dynamic_cast<Behaviour*>(c); b && !b->isActiveAndEnabled()) continue;
    ran = true;
    try {
      (dynamic_cast<H*>(c)->*fn)(data);
    } catch (...) {
      Log::CurrentException("UI event handler");  // one handler's failure stops neither the others nor the frame
    }
  }
  return ran;
}

template <class H>
bool HasHandler(const GameObject* go) {
  if (!go || !go->activeInHierarchy()) return false;
  for (auto& c : go->components())
    if (dynamic_cast<H*>(c.get())) {
      auto* b = dynamic_cast<Behaviour*>(c.get());
      if (!b || b->isActiveAndEnabled()) return true;
    }
  return false;
}

// go or its nearest ancestor with a handler of H.
template <class H>
GameObject* GetEventHandler(GameObject* go) {
  for (Transform* t = go ? go->transform() : nullptr; t; t = t->parent())
    if (HasHandler<H>(t->gameObject())) return t->gameObject();
  return nullptr;
}

// Executes on the nearest object at or above go that handles H; returns it.
// Returns it, or null if it did not survive its handlers.
template <class H, class D>
GameObject* ExecuteHierarchy(GameObject* go, D& data, void (H::*fn)(D&)) {
  Handle<GameObject> target = GetEventHandler<H>(go);
  if (GameObject* t = target.Get()) Execute(t, data, fn);
  return target.Get();
}

// Execute for a kind named at run time.
bool Execute(GameObject* go, PointerEventData& data, EventKind kind);
bool HasHandler(const GameObject* go, EventKind kind);

}  // namespace events
}  // namespace engine
