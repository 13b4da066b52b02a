#include "engine/ui/EventSystem.h"

#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectMask.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {
std::vector<EventSystem*>& Systems() {
  static std::vector<EventSystem*> all;
  return all;
}

// A node's placement in world space, carried down the walk so each node
// costs one step from its parent instead of a walk to the root.
struct Space {
  Vector3 position;
  Quaternion rotation;
  Vector3 scale{1, 1, 1};
  Rect rect;
  bool rotated = false;  // most UI is not: skip the rotation maths then

  static bool IsIdentity(Quaternion q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1; }
  static Space Of(const Transform& t, Rect rect) {
    Space s{t.position(), t.rotation(), t.lossyScale(), rect};
    s.rotated = !IsIdentity(s.rotation);
    return s;
  }
  Space Child(const Transform& t) const {
    Vector3 lp = t.localPosition(), ls = t.localScale();
    Vector3 offset{scale.x * lp.x, scale.y * lp.y, scale.z * lp.z};
    Quaternion lr = t.localRotation();
    Space c;
    c.scale = {scale.x * ls.x, scale.y * ls.y, scale.z * ls.z};
    c.rect = rect;
    if (!rotated && IsIdentity(lr)) {
      c.position = position + offset;
      c.rotation = rotation;
      c.rotated = false;
    } else {
      c.position = position + rotation * offset;
      c.rotation = rotation * lr;
      c.rotated = true;
    }
    return c;
  }
  // The point of this node's plane under a screen point, in its own space;
  // x and y are divided alone, so a flattened z scale keeps its hits.
  bool Local(Vector2 screen, const UICamera* camera, Vector2& out) const {
    Vector3 world;
    if (!camera) {
      world = {screen.x, screen.y, position.z};
    } else {
      Ray ray = camera->ScreenPointToRay(screen);
      Vector3 normal = rotated ? rotation * Vector3::Forward() : Vector3::Forward();
      float denom = Vector3::Dot(normal, ray.direction);
      if (std::fabs(denom) < 1e-9f) return false;
      float dist = Vector3::Dot(normal, position - ray.origin) / denom;
      if (dist < 0) return false;
      world = ray.origin + ray.direction * dist;
    }
    Vector3 d = world - position;
    if (rotated) d = Quaternion::Inverse(rotation) * d;
    if (std::fabs(scale.x) < 1e-12f || std::fabs(scale.y) < 1e-12f) return false;
    out = {d.x / scale.x, d.y / scale.y};
    return true;
  }
  bool Contains(Vector2 local) const {
    return local.x >= rect.xMin() && local.x <= rect.xMax() && local.y >= rect.yMin() && local.y <= rect.yMax();
  }
};

// One walk of a canvas tree, carrying what the ancestors decide: the canvas
// order, whether a group lets hits through, and the masks in force.
struct Walk {
  Vector2 screen;
  const UICamera* camera;
  std::vector<RaycastResult>* out;
  int depth = 0;
  std::vector<Space> masks;
  std::vector<Graphic*> scratch;

  // space.rect is the parent's rect until this node's own is found.
  void Visit(const Transform* t, Space space, int order, bool blocks) {
    const GameObject* go = t->gameObject();
    if (!go->activeInHierarchy()) return;
    const Rect parentRect = space.rect;
    space.rect = {};
    std::size_t masksBefore = masks.size();
    scratch.clear();  // used up before the children are visited
    for (auto& c : go->components()) {
      Component* comp = c.get();
      if (comp == t) continue;
      UiElement* e = UiElement::Of(comp);
      if (!e) continue;
      switch (e->uiRole()) {
        case UiRole::Node:
          space.rect = static_cast<RectTransform*>(comp)->RectFor(parentRect);
          break;
        case UiRole::Canvas: {
          auto* canvas = static_cast<Canvas*>(comp);
          if (canvas->isActiveAndEnabled() && canvas->overrideSorting) order = canvas->sortingOrder;
          break;
        }
        case UiRole::Group: {
          auto* g = static_cast<CanvasGroup*>(comp);
          if (g->isActiveAndEnabled())
            blocks = g->ignoreParentGroups ? g->blocksRaycasts : (blocks && g->blocksRaycasts);
          break;
        }
        case UiRole::Mask:
          if (static_cast<RectMask*>(comp)->isActiveAndEnabled()) masks.push_back(space);
          break;
        case UiRole::StencilMask:
          // Hits are clipped to the mask's rect (the shape itself is for drawing).
          if (static_cast<Mask*>(comp)->MaskEnabled()) masks.push_back(space);
          break;
        case UiRole::Graphic:
          scratch.push_back(static_cast<Graphic*>(comp));
          break;
      }
    }
    for (Graphic* g : scratch) {
      ++depth;
      if (!blocks || !g->raycastTarget || !g->isActiveAndEnabled()) continue;
      Vector2 local;
      if (!space.Local(screen, camera, local) || !space.Contains(local)) continue;
      bool clipped = false;
      for (const Space& m : masks) {
        Vector2 ml;
        if (!m.Local(screen, camera, ml) || !m.Contains(ml)) clipped = true;
      }
      if (clipped || !g->IsRaycastLocationValid(local)) continue;
      out->push_back({Handle<GameObject>(go), order, depth, screen, camera});
    }
    for (const Transform* child : t->children()) Visit(child, space.Child(*child), order, blocks);
    masks.resize(masksBefore);
  }
};

GameObject* CommonRoot(GameObject* a, GameObject* b) {
  if (!a || !b) return nullptr;
  for (Transform* x = a->transform(); x; x = x->parent())
    for (Transform* y = b->transform(); y; y = y->parent())
      if (x == y) return x->gameObject();
  return nullptr;
}
}  // namespace

EventSystem::~EventSystem() { std::erase(Systems(), this); }
EventSystem* EventSystem::current() { return Systems().empty() ? nullptr : Systems().back(); }
void EventSystem::OnEnable() {
  std::erase(Systems(), this);
  Systems().push_back(this);
}
void EventSystem::OnDisable() { std::erase(Systems(), this); }

void EventSystem::RaycastAll(Vector2 screen, std::vector<RaycastResult>& out) const {
  out.clear();
  for (Canvas* c : Canvas::All()) {
    if (!c->isRootCanvas()) continue;
    Walk w{screen, c->eventCamera(), &out};
    auto* rt = c->gameObject()->GetComponent<RectTransform>();
    w.Visit(c->transform(), Space::Of(*c->transform(), rt ? rt->parentRect() : Rect{}), c->sortingOrder, true);
  }
  // Stable: equal order and depth (two canvases) keep the canvases' order.
  std::stable_sort(out.begin(), out.end(), [](const RaycastResult& a, const RaycastResult& b) {
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
    return a.depth > b.depth;
  });
}

RaycastResult EventSystem::RaycastFirst(Vector2 screen) const {
  RaycastAll(screen, hits_);
  return hits_.empty() ? RaycastResult{} : hits_.front();
}

PointerEventData& EventSystem::PointerData(int id) {
  auto& slot = pointers_[id];
  if (!slot) {
    slot = std::make_shared<PointerEventData>();
    slot->pointerId = id;
  }
  slot->eventSystem = this;
  return *slot;
}

bool EventSystem::IsPointerOverGameObject(int id) const {
  auto it = pointers_.find(id);
  return it != pointers_.end() && static_cast<bool>(it->second->pointerEnter);
}

void EventSystem::SetSelectedGameObject(GameObject* go) {
  if (selected_.Get() == go) return;
  BaseEventData data;
  data.eventSystem = this;
  if (GameObject* old = selected_.Get()) events::Execute(old, data, &IDeselectHandler::OnDeselect);
  selected_ = go;
  if (go) events::Execute(go, data, &ISelectHandler::OnSelect);
}

void EventSystem::Submit() {
  BaseEventData data;
  data.eventSystem = this;
  events::Execute(selected_.Get(), data, &ISubmitHandler::OnSubmit);
}

void EventSystem::SendMove(MoveDirection dir) {
  AxisEventData data;
  data.eventSystem = this;
  data.moveDir = dir;
  events::Execute(selected_.Get(), data, &IMoveHandler::OnMove);
}

void EventSystem::Update() {
  if (input) input->Drain(events_);
  std::vector<PointerInputEvent> batch;
  batch.swap(events_);
  for (const auto& e : batch) Process(e);
  if (GameObject* sel = selected_.Get()) {
    BaseEventData data;
    data.eventSystem = this;
    events::Execute(sel, data, &IUpdateSelectedHandler::OnUpdateSelected);
  }
}

void EventSystem::Process(const PointerInputEvent& e) {
  PointerEventData& d = PointerData(e.pointerId);
  d.delta = e.position - d.position;
  d.position = e.position;
  d.scrollDelta = e.kind == PointerInputEvent::Kind::Scroll ? e.scroll : Vector2{};
  RaycastResult hit = RaycastFirst(e.position);
  d.pointerCurrentRaycast = hit;
  // Handlers may destroy what was hit: read it afresh after each step.
  const Handle<GameObject> current = hit.gameObject;
  switch (e.kind) {
    case PointerInputEvent::Kind::Press: {
      EnterExit(d, current.Get());
      double now = World::CurrentOrNull() ? World::Current().time().unscaledTime : 0;
      Press(d, current, now);
      break;
    }
    case PointerInputEvent::Kind::Move:
      EnterExit(d, current.Get());
      Drag(d);
      break;
    case PointerInputEvent::Kind::Release:
      Release(d, current);
      // A touch leaves with its release; the mouse stays where it is.
      EnterExit(d, e.pointerId >= 0 ? nullptr : current.Get());
      break;
    case PointerInputEvent::Kind::Scroll:
      EnterExit(d, current.Get());
      events::ExecuteHierarchy(current.Get(), d, &IScrollHandler::OnScroll);
      break;
  }
}

void EventSystem::Press(PointerEventData& d, Handle<GameObject> current, double now) {
  d.held = true;
  d.eligibleForClick = true;
  d.delta = {};
  d.dragging = false;
  d.useDragThreshold = true;
  d.pressPosition = d.position;
  d.pointerPressRaycast = d.pointerCurrentRaycast;
  d.pressEventCamera = d.pointerCurrentRaycast.camera;
  // Selection moves to what was pressed (or is cleared by pressing nothing selectable).
  if (GameObject* sel = selected_.Get(); sel && sel != events::GetEventHandler<ISelectHandler>(current.Get()))
    SetSelectedGameObject(nullptr);
  Handle<GameObject> pressed = events::ExecuteHierarchy(current.Get(), d, &IPointerDownHandler::OnPointerDown);
  if (!pressed) pressed = events::GetEventHandler<IPointerClickHandler>(current.Get());
  if (pressed && pressed == d.lastPress && now - d.clickTime < clickWindow)
    ++d.clickCount;
  else
    d.clickCount = 1;
  d.clickTime = now;
  d.pointerPress = pressed;
  d.rawPointerPress = current;
  d.lastPress = pressed;
  d.pointerDrag = events::GetEventHandler<IDragHandler>(current.Get());
  if (GameObject* drag = d.pointerDrag.Get())
    events::Execute(drag, d, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
}

void EventSystem::Release(PointerEventData& d, Handle<GameObject> current) {
  events::Execute(d.pointerPress.Get(), d, &IPointerUpHandler::OnPointerUp);
  GameObject* clickHandler = events::GetEventHandler<IPointerClickHandler>(current.Get());
  if (d.pointerPress.Get() && d.pointerPress.Get() == clickHandler && d.eligibleForClick)
    events::Execute(d.pointerPress.Get(), d, &IPointerClickHandler::OnPointerClick);
  else if (d.pointerDrag.Get() && d.dragging)
    events::ExecuteHierarchy(current.Get(), d, &IDropHandler::OnDrop);
  d.eligibleForClick = false;
  d.pointerPress = nullptr;
  d.rawPointerPress = nullptr;
  if (d.pointerDrag.Get() && d.dragging) events::Execute(d.pointerDrag.Get(), d, &IEndDragHandler::OnEndDrag);
  d.dragging = false;
  d.pointerDrag = nullptr;
  d.held = false;
}

void EventSystem::Drag(PointerEventData& d) {
  if (!d.held || !d.pointerDrag.Get()) return;
  if (!d.dragging) {
    Vector2 moved = d.pressPosition - d.position;
    if (d.useDragThreshold && Vector2::Dot(moved, moved) < dragThreshold * dragThreshold) return;
    events::Execute(d.pointerDrag.Get(), d, &IBeginDragHandler::OnBeginDrag);
    d.dragging = true;
  }
  if (GameObject* press = d.pointerPress.Get(); press && press != d.pointerDrag.Get()) {
    events::Execute(press, d, &IPointerUpHandler::OnPointerUp);
    d.pointerPress = nullptr;
    d.rawPointerPress = nullptr;
  }
  d.eligibleForClick = false;
  // Read afresh: a begin-drag handler may have handed the drag to another object.
  events::Execute(d.pointerDrag.Get(), d, &IDragHandler::OnDrag);
}

void EventSystem::EnterExit(PointerEventData& d, GameObject* newEnter) {
  GameObject* old = d.pointerEnter.Get();
  if (old == newEnter) return;
  GameObject* root = CommonRoot(old, newEnter);
  // Chains are collected first: a handler may destroy objects on them.
  auto chain = [root](GameObject* from) {
    std::vector<Handle<GameObject>> out;
    for (Transform* t = from ? from->transform() : nullptr; t && t->gameObject() != root; t = t->parent())
      out.emplace_back(t->gameObject());
    return out;
  };
  std::vector<Handle<GameObject>> leaving = chain(old), entering = chain(newEnter);
  Handle<GameObject> enter(newEnter);
  for (auto& h : leaving) {
    if (GameObject* g = h.Get()) events::Execute(g, d, &IPointerExitHandler::OnPointerExit);
    std::erase(d.hovered, h);
  }
  d.pointerEnter = enter;
  d.enterEventCamera = d.pointerCurrentRaycast.camera;
  for (auto& h : entering) {
    if (GameObject* g = h.Get()) events::Execute(g, d, &IPointerEnterHandler::OnPointerEnter);
    d.hovered.push_back(h);
  }
}

}  // namespace engine
