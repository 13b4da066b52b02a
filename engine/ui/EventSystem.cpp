/*
 * Turns queued pointer input into UI events and finds which graphic lies under a screen point.
 * Update drains the input and hands each event to Process, which raycasts, updates that pointer's
 * data and runs the enter, press, drag, release or scroll steps. Raycasts read a flattened,
 * front-to-back cache of the canvas trees that is rebuilt when change stamps or canvas settings
 * differ. Pointer data persists between events, so a press leaves behind what the later drag and
 * release need. Handlers may destroy objects at any step, which is why targets are held as handles
 * and resolved again before use.
 */
#include "engine/ui/EventSystem.h"

#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/UiState.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {
std::vector<EventSystem*>& Systems() { return CurrentUiState().eventSystems; }

// A node's placement in world space, carried down the walk so each node
// costs one step from its parent instead of a walk to the root.
struct Space {
  Vector3 position;
  Quaternion rotation;
  Vector3 scale{1, 1, 1};
  Rect rect;
  bool rotated = false;  // most UI is not: skip the rotation maths then

  static bool IsIdentity(Quaternion q) { return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1; }
  // Starts a walk with the full world placement; descendants are derived from it through Child.
  static Space Of(const Transform& t, Rect rect) {
    Space s{t.position(), t.rotation(), t.lossyScale(), rect};
    s.rotated = !IsIdentity(s.rotation);
    return s;
  }
  // A parent at (100, 50) with scale 2 and a child at local (10, 0) with scale 0.5 give the child
  // position (120, 50) and scale 1. The rect passed on is still the parent's, which Visit needs to
  // resolve the child's own.
  Space Child(const Transform& t) const {
    Vector3 lp = t.localPosition(), ls = t.localScale();
    Vector3 offset{scale.x * lp.x, scale.y * lp.y, scale.z * lp.z};
    Quaternion lr = t.localRotation();
    Space c;
    c.scale = {scale.x * ls.x, scale.y * ls.y, scale.z * ls.z};
    c.rect = rect;
    // Once an ancestor is rotated the whole subtree takes the general path, even where the
    // rotations cancel out.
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
      // Without a camera, world units are screen pixels; taking the node's own z leaves no depth
      // offset in d.
      world = {screen.x, screen.y, position.z};
    } else {
      Ray ray = camera->ScreenPointToRay(screen);
      Vector3 normal = rotated ? rotation * Vector3::Forward() : Vector3::Forward();
      float denom = Vector3::Dot(normal, ray.direction);
      // A ray parallel to the plane has no single crossing point, and the division below would
      // blow up.
      if (std::fabs(denom) < 1e-9f) return false;
      float dist = Vector3::Dot(normal, position - ray.origin) / denom;
      // The plane lies behind the ray's origin.
      if (dist < 0) return false;
      world = ray.origin + ray.direction * dist;
    }
    Vector3 d = world - position;
    if (rotated) d = Quaternion::Inverse(rotation) * d;
    if (std::fabs(scale.x) < 1e-12f || std::fabs(scale.y) < 1e-12f) return false;
    // A node at (100, 100) with scale 2, hit at (130, 90), gives local (15, -5).
    out = {d.x / scale.x, d.y / scale.y};
    return true;
  }
  // All four edges count as inside, so a point on the border of two touching rects hits both and
  // draw order decides.
  bool Contains(Vector2 local) const {
    return local.x >= rect.xMin() && local.x <= rect.xMax() && local.y >= rect.yMin() && local.y <= rect.yMax();
  }
};

}  // namespace

// A flat snapshot of the graphics in all canvas trees. boxes[i] belongs to entries[i], so the
// entries must not be reordered once the boxes are built.
struct HitCache {
  struct Entry {
    Handle<Graphic> graphic;
    Handle<GameObject> object;
    Space space;
    int order = 0, depth = 0;
    const UICamera* camera = nullptr;
    // An index range rather than a pointer: it survives growth of masks, and sorting the entries
    // does not disturb it.
    std::uint32_t maskBegin = 0, maskCount = 0;  // the enclosing masks' spaces in masks
  };
  struct Box {
    float x0, y0, x1, y1;
  };
  // Canvas settings are plain public fields that can change without a stamp moving, so their last
  // seen values are kept for comparison. The canvas pointer here is only compared, not followed.
  struct CanvasState {
    const Canvas* canvas;
    int order;
    bool override;
    RenderMode mode;
    const UICamera* camera;
  };
  std::vector<Entry> entries;
  std::vector<Box> boxes;  // apart from the entries: the loop over them stays in few cache lines
  std::vector<Space> masks;
  std::vector<CanvasState> canvases;
  std::uint64_t transformStamp = 0, uiStamp = 0;
  bool built = false;

  bool Fresh() const;
  void Rebuild();
};

namespace {
// One walk of a canvas tree, carrying what the ancestors decide: the canvas
// order and the masks in force. It lists every enabled graphic with its
// placement; what may change without a notice (hit targets, groups, alpha)
// is checked per query.
struct Walk {
  const UICamera* camera;
  HitCache* cache;
  // Runs on through the whole tree, nested canvases included: a child outranks its parent, and a
  // later sibling outranks an earlier one.
  int depth = 0;
  std::vector<Space> masks;
  std::vector<Graphic*> scratch;

  // space.rect is the parent's rect until this node's own is found.
  void Visit(const Transform* t, Space space, int order) {
    const GameObject* go = t->gameObject();
    // Prunes the whole subtree, since nothing below an inactive object is active.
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
          // order is a by-value parameter, so the override reaches this node and its descendants
          // but not its siblings.
          if (canvas->isActiveAndEnabled() && canvas->overrideSorting) order = canvas->sortingOrder;
          break;
        }
        case UiRole::Group:
          break;  // read per query
        case UiRole::Mask:
          if (static_cast<RectMask*>(comp)->isActiveAndEnabled()) masks.push_back(space);
          break;
        case UiRole::StencilMask:
          // Hits are clipped to the mask's rect (the shape itself is for drawing).
          if (static_cast<Mask*>(comp)->MaskEnabled()) masks.push_back(space);
          break;
        case UiRole::Graphic:
          // Held back until every component is seen, so each graphic gets the node's final rect,
          // order and masks, including a mask on its own object.
          scratch.push_back(static_cast<Graphic*>(comp));
          break;
      }
    }
    for (Graphic* g : scratch) {
      // Counted before the enabled check, so a disabled graphic leaves a gap in the numbering.
      ++depth;
      if (!g->isActiveAndEnabled()) continue;
      HitCache::Entry e;
      e.graphic = Handle<Graphic>(g);
      e.object = Handle<GameObject>(go);
      e.space = space;
      e.order = order;
      e.depth = depth;
      e.camera = camera;
      e.maskBegin = static_cast<std::uint32_t>(cache->masks.size());
      e.maskCount = static_cast<std::uint32_t>(masks.size());
      cache->masks.insert(cache->masks.end(), masks.begin(), masks.end());
      cache->entries.push_back(e);
    }
    for (const Transform* child : t->children()) Visit(child, space.Child(*child), order);
    // Drops the masks this node added, so they clip only its own subtree.
    masks.resize(masksBefore);
  }
};

// A screen box around a node's rect on an overlay canvas (world is screen);
// the exact test follows for points inside it.
HitCache::Box ScreenBox(const Space& s, const UICamera* camera) {
  // With a camera, a box in screen space would need projecting; this one lets every ordinary point
  // through to the exact test.
  if (camera) return {-1e30f, -1e30f, 1e30f, 1e30f};
  const Rect& r = s.rect;
  Vector3 corners[4] = {
      {r.xMin(), r.yMin(), 0}, {r.xMin(), r.yMax(), 0}, {r.xMax(), r.yMax(), 0}, {r.xMax(), r.yMin(), 0}};
  // Starts inside out, so the first corner sets all four sides.
  HitCache::Box b{1e30f, 1e30f, -1e30f, -1e30f};
  for (Vector3 c : corners) {
    Vector3 scaled{c.x * s.scale.x, c.y * s.scale.y, 0};
    Vector3 w = s.position + (s.rotated ? s.rotation * scaled : scaled);
    b.x0 = std::min(b.x0, w.x), b.y0 = std::min(b.y0, w.y), b.x1 = std::max(b.x1, w.x), b.y1 = std::max(b.y1, w.y);
  }
  // A little slack: the exact test divides by the scale and may round the other way.
  const float slack = 1e-3f * (1 + std::fabs(b.x1) + std::fabs(b.y1));
  return {b.x0 - slack, b.y0 - slack, b.x1 + slack, b.y1 + slack};
}

// Nearest object that is at or above both, which may be a or b itself. Null when either is null or
// they share no ancestor.
GameObject* CommonRoot(GameObject* a, GameObject* b) {
  if (!a || !b) return nullptr;
  for (Transform* x = a->transform(); x; x = x->parent())
    for (Transform* y = b->transform(); y; y = y->parent())
      if (x == y) return x->gameObject();
  return nullptr;
}
}  // namespace

EventSystem::~EventSystem() { std::erase(Systems(), this); }
// The most recently enabled system is current; when it is disabled, the one enabled before it
// takes over.
EventSystem* EventSystem::current() { return Systems().empty() ? nullptr : Systems().back(); }
void EventSystem::OnEnable() {
  // Avoids a duplicate entry and moves an already listed system to the end.
  std::erase(Systems(), this);
  Systems().push_back(this);
}
void EventSystem::OnDisable() { std::erase(Systems(), this); }

bool HitCache::Fresh() const {
  // The cheap stamp checks come first; the canvas comparison runs only when they match.
  if (!built || transformStamp != Transform::changeStamp() || uiStamp != UiChangeStamp()) return false;
  const auto& all = Canvas::All();
  if (all.size() != canvases.size()) return false;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Canvas* c = all[i];
    const CanvasState& k = canvases[i];
    if (k.canvas != c || k.order != c->sortingOrder || k.override != c->overrideSorting || k.mode != c->renderMode ||
        k.camera != c->worldCamera)
      return false;
  }
  return true;
}

void HitCache::Rebuild() {
  entries.clear();
  masks.clear();
  boxes.clear();
  canvases.clear();
  for (Canvas* c : Canvas::All()) {
    canvases.push_back({c, c->sortingOrder, c->overrideSorting, c->renderMode, c->worldCamera});
    // A nested canvas is recorded for Fresh but reached through its root's walk; walking it here
    // too would list its graphics twice.
    if (!c->isRootCanvas()) continue;
    Walk w{c->eventCamera(), this};
    auto* rt = c->gameObject()->GetComponent<RectTransform>();
    w.Visit(c->transform(), Space::Of(*c->transform(), rt ? rt->parentRect() : Rect{}), c->sortingOrder);
  }
  // Front-most first. Stable: equal order and depth (two canvases) keep the canvases' order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.order != b.order) return a.order > b.order;
    return a.depth > b.depth;
  });
  // Built after the sort, so that box and entry indices line up.
  for (const Entry& e : entries) boxes.push_back(ScreenBox(e.space, e.camera));
  transformStamp = Transform::changeStamp();
  uiStamp = UiChangeStamp();
  built = true;
}

// Fills out with the hits, front-most first. Tests go from cheap to costly: screen box, exact
// rect, enclosing masks, then the graphic's live state and its own shape check.
void EventSystem::RaycastAll(Vector2 screen, std::vector<RaycastResult>& out) const {
  out.clear();
  if (!cache_) cache_ = std::make_shared<HitCache>();
  HitCache& c = *cache_;
  if (!c.Fresh()) c.Rebuild();
  const std::size_t n = c.boxes.size();
  const HitCache::Box* boxes = c.boxes.data();
  for (std::size_t i = 0; i < n; ++i) {
    const HitCache::Box& b = boxes[i];
    if (screen.x < b.x0 || screen.x > b.x1 || screen.y < b.y0 || screen.y > b.y1) continue;
    const HitCache::Entry& e = c.entries[i];
    Vector2 local;
    if (!e.space.Local(screen, e.camera, local) || !e.space.Contains(local)) continue;
    bool clipped = false;
    for (std::uint32_t m = 0; m < e.maskCount && !clipped; ++m) {
      // The point must lie inside every enclosing mask; the first miss ends the loop.
      const Space& ms = c.masks[e.maskBegin + m];
      Vector2 ml;
      clipped = !ms.Local(screen, e.camera, ml) || !ms.Contains(ml);
    }
    if (clipped) continue;
    Graphic* g = e.graphic.Get();
    if (!g || !g->raycastTarget || !g->isActiveAndEnabled() || !GroupBlocksRaycasts(*g->gameObject())) continue;
    if (!g->IsRaycastLocationValid(local)) continue;
    out.push_back({e.object, e.order, e.depth, screen, e.camera});
  }
}

RaycastResult EventSystem::RaycastFirst(Vector2 screen) const {
  // hits_ is a reused buffer, so its storage carries over from one event to the next.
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
  // Refers to the shared object rather than the map slot, so adding other pointer ids does not
  // invalidate it.
  return *slot;
}

bool EventSystem::IsPointerOverGameObject(int id) const {
  auto it = pointers_.find(id);
  return it != pointers_.end() && static_cast<bool>(it->second->pointerEnter);
}

// The old object is still the selected one during OnDeselect; OnSelect runs after the switch.
// Selecting the current object again raises neither.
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
  // Handlers run on a detached batch, so anything they add to events_ waits for the next Update
  // and cannot disturb the loop.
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
  // Must come before the position is overwritten. From (10, 10) to (14, 9) the delta is (4, -1).
  d.delta = e.position - d.position;
  d.position = e.position;
  d.scrollDelta = e.kind == PointerInputEvent::Kind::Scroll ? e.scroll : Vector2{};
  RaycastResult hit = RaycastFirst(e.position);
  d.pointerCurrentRaycast = hit;
  // Handlers may destroy what was hit: read it afresh after each step.
  const Handle<GameObject> current = hit.gameObject;
  switch (e.kind) {
    case PointerInputEvent::Kind::Press: {
      // Hover is brought up to date before the press, so an object sees enter before down.
      EnterExit(d, current.Get());
      // Unscaled, so slowing or pausing game time does not stretch the click window.
      double now = World::CurrentOrNull() ? World::Current().time().unscaledTime : 0;
      Press(d, current, now);
      break;
    }
    case PointerInputEvent::Kind::Move:
      EnterExit(d, current.Get());
      Drag(d);
      break;
    case PointerInputEvent::Kind::Release:
      // Release comes before the exit, so up, click and drop handlers run while the pointer still
      // counts as over its object.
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

// Resets the gesture, moves selection, sends pointer down, then fixes the click and drag targets
// that Drag and Release will use.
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
  // An object that handles clicks but not pointer down can still be pressed this way.
  if (!pressed) pressed = events::GetEventHandler<IPointerClickHandler>(current.Get());
  // Timed from the previous press, not the first: with a window of 0.3, presses on one object at
  // 1.0, 1.2 and 1.4 count 1, 2, 3. lastPress is used because Release clears pointerPress.
  if (pressed && pressed == d.lastPress && now - d.clickTime < clickWindow)
    ++d.clickCount;
  else
    d.clickCount = 1;
  d.clickTime = now;
  d.pointerPress = pressed;
  d.rawPointerPress = current;
  d.lastPress = pressed;
  // Looked up separately from the pressed object, so a button can take the press while a draggable
  // ancestor takes the drag.
  d.pointerDrag = events::GetEventHandler<IDragHandler>(current.Get());
  if (GameObject* drag = d.pointerDrag.Get())
    events::Execute(drag, d, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
}

// Order matters to handlers: pointer up, then click or drop, then end drag, with the press cleared
// before that last step.
void EventSystem::Release(PointerEventData& d, Handle<GameObject> current) {
  events::Execute(d.pointerPress.Get(), d, &IPointerUpHandler::OnPointerUp);
  GameObject* clickHandler = events::GetEventHandler<IPointerClickHandler>(current.Get());
  // A click needs the pressed object to be the click handler under the pointer now, and no drag
  // since the press.
  if (d.pointerPress.Get() && d.pointerPress.Get() == clickHandler && d.eligibleForClick)
    events::Execute(d.pointerPress.Get(), d, &IPointerClickHandler::OnPointerClick);
  else if (d.pointerDrag.Get() && d.dragging)
    events::ExecuteHierarchy(current.Get(), d, &IDropHandler::OnDrop);
  d.eligibleForClick = false;
  d.pointerPress = nullptr;
  d.rawPointerPress = nullptr;
  // Resolved again because a drop handler may have destroyed the dragged object. The dragging flag
  // is still set while OnEndDrag runs.
  if (d.pointerDrag.Get() && d.dragging) events::Execute(d.pointerDrag.Get(), d, &IEndDragHandler::OnEndDrag);
  d.dragging = false;
  d.pointerDrag = nullptr;
  d.held = false;
}

void EventSystem::Drag(PointerEventData& d) {
  if (!d.held || !d.pointerDrag.Get()) return;
  if (!d.dragging) {
    Vector2 moved = d.pressPosition - d.position;
    // Compares squares to avoid a root: with a threshold of 10, a move of (6, 7) gives 85 and
    // waits, while (6, 8) gives 100 and starts the drag.
    if (d.useDragThreshold && Vector2::Dot(moved, moved) < dragThreshold * dragThreshold) return;
    events::Execute(d.pointerDrag.Get(), d, &IBeginDragHandler::OnBeginDrag);
    // Set after the handler, so OnBeginDrag still sees dragging as false.
    d.dragging = true;
  }
  // The drag takes over from a different pressed object, which gets its pointer up here; clearing
  // the press keeps Release from sending it a second one.
  if (GameObject* press = d.pointerPress.Get(); press && press != d.pointerDrag.Get()) {
    events::Execute(press, d, &IPointerUpHandler::OnPointerUp);
    d.pointerPress = nullptr;
    d.rawPointerPress = nullptr;
  }
  // Covers the case where one object is both pressed and dragged: it stays pressed but gets no
  // click.
  d.eligibleForClick = false;
  // Read afresh: a begin-drag handler may have handed the drag to another object.
  events::Execute(d.pointerDrag.Get(), d, &IDragHandler::OnDrag);
}

// Sends exits and enters only below the common ancestor. Moving from A to its sibling B exits A
// and enters B, while their parent hears nothing; moving from an object to its own child exits
// nothing.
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
  // Taken before any handler runs, so if an exit handler destroys the new target, pointerEnter
  // resolves to null.
  Handle<GameObject> enter(newEnter);
  for (auto& h : leaving) {
    if (GameObject* g = h.Get()) events::Execute(g, d, &IPointerExitHandler::OnPointerExit);
    std::erase(d.hovered, h);
  }
  d.pointerEnter = enter;
  d.enterEventCamera = d.pointerCurrentRaycast.camera;
  // Like the exits, enters run from the innermost object outwards.
  for (auto& h : entering) {
    if (GameObject* g = h.Get()) events::Execute(g, d, &IPointerEnterHandler::OnPointerEnter);
    d.hovered.push_back(h);
  }
}

}  // namespace engine
