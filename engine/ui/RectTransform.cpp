/*
 * Computes UI rectangles from anchors, pivot and size delta, and converts points between screen,
 * world and node space. A node's rect is not stored: each query derives it from the parent's rect,
 * up the chain. Setters store their value and call Apply, which moves the Transform, marks
 * graphics and layout as dirty and repeats this down the child nodes. A shared stamp rises with
 * each Apply, so a change can be noticed by comparing stamps.
 */
#include "engine/ui/RectTransform.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"

#include <cmath>
#include <vector>

namespace engine {

// Caches the dynamic_cast per component slot. A null result is stored too, so components that are
// no UiElement are also cast just once; `known` tells such an entry from one never filled.
UiElement* UiElement::Of(Component* c) {
  struct Entry {
    std::uint32_t generation = 0;
    bool known = false;
    UiElement* element = nullptr;
  };
  // A slot's generation never repeats, so a matching entry is this very component.
  static std::vector<Entry> cache;
  const ObjectId id = c->Id();
  // Grows by about half beyond the index, so index 10 makes 16 entries. The reference below is
  // taken after this, because resizing can move the entries.
  if (id.index >= cache.size()) cache.resize(id.index + 1 + id.index / 2);
  Entry& e = cache[id.index];
  if (!e.known || e.generation != id.generation) e = {id.generation, true, dynamic_cast<UiElement*>(c)};
  return e.element;
}

namespace {
// One counter per thread: stamps are comparable only when read on the thread that made the
// changes.
thread_local std::uint64_t g_uiStamp = 0;
}
std::uint64_t UiChangeStamp() { return g_uiStamp; }
void TouchUi() { ++g_uiStamp; }

RectTransform* RectOf(const Transform* t) { return t ? t->gameObject()->GetComponent<RectTransform>() : nullptr; }

void RectTransform::set_anchorMin(Vector2 v) {
  anchorMin_ = v;
  Apply();
}
void RectTransform::set_anchorMax(Vector2 v) {
  anchorMax_ = v;
  Apply();
}
void RectTransform::set_pivot(Vector2 v) {
  pivot_ = v;
  Apply();
}
void RectTransform::set_sizeDelta(Vector2 v) {
  sizeDelta_ = v;
  Apply();
}
void RectTransform::set_anchoredPosition(Vector2 v) {
  anchoredPosition_ = v;
  Apply();
}

// Solves RectFor for the size delta: with a parent 200 wide, anchors 0 and 0.5 and a wanted size
// of 150, the delta is 150 - 100 = 50. It holds for the parent's present size; with spread anchors
// the node still stretches when the parent does.
void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
  Rect p = parentRect();
  float parentSize = axis == 0 ? p.width : p.height;
  float anchorSpan = axis == 0 ? anchorMax_.x - anchorMin_.x : anchorMax_.y - anchorMin_.y;
  Vector2 d = sizeDelta_;
  (axis == 0 ? d.x : d.y) = size - parentSize * anchorSpan;
  set_sizeDelta(d);
}

// Both anchors meet at one point, so the anchor span is zero and the size delta is the size
// itself. All four values change under a single Apply, and none runs when nothing differs, which
// spares the whole subtree.
void RectTransform::SetAxis(int axis, float anchor, float size, float pos) {
  auto at = [axis](Vector2& v) -> float& { return axis == 0 ? v.x : v.y; };
  Vector2 amin = anchorMin_, amax = anchorMax_, sd = sizeDelta_, ap = anchoredPosition_;
  at(amin) = anchor, at(amax) = anchor, at(sd) = size, at(ap) = pos;
  if (amin == anchorMin_ && amax == anchorMax_ && sd == sizeDelta_ && ap == anchoredPosition_) return;
  anchorMin_ = amin, anchorMax_ = amax, sizeDelta_ = sd, anchoredPosition_ = ap;
  Apply();
}

RectTransform* RectTransform::ParentNode() const {
  const Transform* parent = transform()->parent();
  RectTransform* p = cachedParentNode_.Get();
  // Looked up again when the parent changed or had no node when last asked.
  if (parent != cachedParent_ || !p) {
    cachedParent_ = parent;
    p = RectOf(parent);
    cachedParentNode_ = p;
  }
  return p;
}

Rect RectTransform::parentRect() const {
  RectTransform* p = ParentNode();
  return p ? p->rect() : Rect{};
}

Rect RectTransform::rect() const { return RectFor(parentRect()); }

// The rect is in the node's own space with the pivot at the origin: width 100 and pivot 0.5 give x
// from -50 to 50.
Rect RectTransform::RectFor(Rect p) const {
  float w = p.width * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x;
  float h = p.height * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y;
  return {-pivot_.x * w, -pivot_.y * h, w, h};
}

void RectTransform::Apply() {
  TouchUi();
  Transform* t = transform();
  // A root node (a canvas) keeps its Transform's placement.
  if (ParentNode()) Place();
  // The rect may have changed size: its graphics' meshes follow, and so
  // does the layout it takes part in (the layout's own moves excepted).
  for (auto* g : gameObject()->GetComponents<Graphic>()) g->SetVerticesDirty();
  // Moves made by the layout pass must not queue the layout again, or each pass would ask for
  // another.
  if (!LayoutRebuilder::inPass()) LayoutRebuilder::MarkLayoutForRebuild(this);
  // Children come after this node is placed, as their rects derive from its rect. A child without
  // a RectTransform ends the descent on its branch.
  for (Transform* child : t->children())
    if (auto* r = RectOf(child)) r->Apply();
}

void RectTransform::Place() {
  Rect p = parentRect();
  // The anchors' reference point, weighted by the pivot, in the parent's space.
  float ax = p.x + p.width * (anchorMin_.x + (anchorMax_.x - anchorMin_.x) * pivot_.x);
  // For a parent rect from -100 to 100, anchors 0 and 1 with pivot 0.5 give 0, the middle; anchors
  // both at 1 give 100 whatever the pivot. The local z is kept.
  float ay = p.y + p.height * (anchorMin_.y + (anchorMax_.y - anchorMin_.y) * pivot_.y);
  Transform* t = transform();
  Vector3 lp = t->localPosition();
  t->set_localPosition({ax + anchoredPosition_.x, ay + anchoredPosition_.y, lp.z});
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
  Rect r = rect();
  const Transform* t = transform();
  // Corner order is (xMin, yMin), (xMin, yMax), (xMax, yMax), (xMax, yMin), going round the rect.
  return {t->TransformPoint({r.xMin(), r.yMin(), 0}), t->TransformPoint({r.xMin(), r.yMax(), 0}),
          t->TransformPoint({r.xMax(), r.yMax(), 0}), t->TransformPoint({r.xMax(), r.yMin(), 0})};
}

std::optional<Vector2> RectTransform::WorldToLocal(Vector3 world) const {
  const Transform* t = transform();
  Vector3 d = Quaternion::Inverse(t->rotation()) * (world - t->position());
  Vector3 s = t->lossyScale();
  // A node flattened to zero in x or y has no local point to return, and the division would
  // overflow.
  if (std::fabs(s.x) < 1e-12f || std::fabs(s.y) < 1e-12f) return std::nullopt;
  return Vector2{d.x / s.x, d.y / s.y};
}

std::optional<Vector2> RectTransform::ScreenPointToLocal(Vector2 screen, const UICamera* camera) const {
  // Without a camera, screen coordinates are taken as world x and y, at the node's own depth.
  if (!camera) return WorldToLocal({screen.x, screen.y, transform()->position().z});
  Ray ray = camera->ScreenPointToRay(screen);
  const Transform* t = transform();
  Vector3 normal = t->rotation() * Vector3::Forward();
  float denom = Vector3::Dot(normal, ray.direction);
  // A ray parallel to the node's plane never meets it; below, a negative distance means the plane
  // lies behind the ray's origin.
  if (std::fabs(denom) < 1e-9f) return std::nullopt;
  float dist = Vector3::Dot(normal, t->position() - ray.origin) / denom;
  if (dist < 0) return std::nullopt;
  return WorldToLocal(ray.origin + ray.direction * dist);
}

// Edges count as inside, so a point on the border shared by two touching rects is in both.
bool RectTransform::ContainsScreenPoint(Vector2 screen, const UICamera* camera) const {
  auto local = ScreenPointToLocal(screen, camera);
  if (!local) return false;
  Rect r = rect();
  return local->x >= r.xMin() && local->x <= r.xMax() && local->y >= r.yMin() && local->y <= r.yMax();
}

}  // namespace engine
