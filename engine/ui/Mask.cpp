/*
 * Turns a canvas hierarchy into a flat draw list. BuildDrawList starts a depth-first walk in which
 * order, alpha, stencil depth and clip rect pass down by value, so what one object changes reaches
 * its subtree but not its siblings. A mask's shape goes into the list before its children and a
 * second item for it after them, and the three stencil functions supply the matching set, test and
 * clear states. That bracket holds only while the items of one sorting order keep their list
 * order.
 */
#include "engine/ui/Mask.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectMask.h"

#include <algorithm>

namespace engine {
namespace {
// The lowest `depth` bits set, one per enclosing mask: 0 gives 0, 3 gives 7, 8 gives 255. The
// clamp keeps deeper nesting at 255.
std::uint8_t Bits(int depth) { return static_cast<std::uint8_t>((1u << std::clamp(depth, 0, kMaxStencilDepth)) - 1u); }
}  // namespace

// At depth 2 ref and readMask are both 3, so a pixel passes only where both outer masks set their
// bits. The write mask of 0 leaves the stencil as it was.
StencilState StencilForContent(int depth) {
  if (depth <= 0) return {};
  return {StencilCompare::Equal, StencilOp::Keep, Bits(depth), Bits(depth), 0};
}

// At depth 3 this gives ref 7, readMask 3, writeMask 4: the test looks at the two outer bits only,
// and Replace then writes bit 4 from ref. A mask at depth 9 has no bit left to own, so it draws
// like content at depth 8 and writes nothing.
StencilState StencilForMaskPush(int depth) {
  if (depth <= 0 || depth > kMaxStencilDepth) return StencilForContent(std::min(depth - 1, kMaxStencilDepth));
  // Passes where every outer mask drew, then sets this mask's own bit.
  auto own = static_cast<std::uint8_t>(1u << (depth - 1));
  return {StencilCompare::Equal, StencilOp::Replace, Bits(depth), Bits(depth - 1), own};
}

// Mirrors the push: at depth 3 ref is 3, so Replace writes a zero into bit 4 and leaves the outer
// bits alone. Depths outside the range must take the same way out as in the push, since no bit was
// set for them.
StencilState StencilForMaskPop(int depth) {
  if (depth <= 0 || depth > kMaxStencilDepth) return StencilForContent(std::min(depth - 1, kMaxStencilDepth));
  // Wherever the outer masks drew, this mask's bit goes back to zero (it was
  // set only there; writing a zero where it was not set changes nothing).
  auto own = static_cast<std::uint8_t>(1u << (depth - 1));
  return {StencilCompare::Equal, StencilOp::Replace, Bits(depth - 1), Bits(depth - 1), own};
}

bool Mask::Contains(Vector2 screen, const UICamera* camera) const {
  auto* rt = gameObject()->GetComponent<RectTransform>();
  return rt && rt->ContainsScreenPoint(screen, camera);
}

// While this is false the mask adds no stencil depth and its children draw as if it were absent.
// An active graphic with an empty mesh still counts as enabled, and Visit then drops the subtree.
bool Mask::MaskEnabled() const {
  if (!isActiveAndEnabled()) return false;
  auto* g = gameObject()->GetComponent<Graphic>();
  return g && g->isActiveAndEnabled();
}

namespace {
struct DrawWalk {
  std::vector<UIDrawItem>* out;
  const Transform* canvasSpace;

  Rect CanvasRect(const RectTransform& rt) const {
    auto corners = rt.GetWorldCorners();
    // The bounds start inverted so that the first corner replaces all four. The result is an
    // axis-aligned box, so a node rotated against the canvas clips to the larger box around it.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const Vector3& w : corners) {
      Vector3 p = canvasSpace->InverseTransformPoint(w);
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
  }

  void Visit(const Transform* t, int order, float alpha, int depth, bool clip, Rect clipRect, bool root) {
    const GameObject* go = t->gameObject();
    if (!go->activeInHierarchy()) return;
    const Graphic* graphic = nullptr;
    bool masks = false, showMask = true;
    // All components are read before an item is built, so a group, clip or mask applies to the
    // graphic on the same object wherever it stands in the component list.
    for (auto& c : go->components()) {
      UiElement* e = UiElement::Of(c.get());
      if (!e) continue;
      switch (e->uiRole()) {
        case UiRole::Canvas: {
          auto* canvas = static_cast<Canvas*>(c.get());
          // The root's order is already passed in by BuildDrawList. A nested canvas without
          // overrideSorting keeps the order it inherits.
          if (!root && canvas->isActiveAndEnabled() && canvas->overrideSorting) order = canvas->sortingOrder;
          break;
        }
        case UiRole::Group: {
          auto* g = static_cast<CanvasGroup*>(c.get());
          // Nested groups multiply: 0.5 inside 0.5 gives 0.25. A group that ignores its parents
          // starts again from its own alpha.
          if (g->isActiveAndEnabled()) alpha = g->ignoreParentGroups ? g->alpha : alpha * g->alpha;
          break;
        }
        case UiRole::Mask:
          if (static_cast<RectMask*>(c.get())->isActiveAndEnabled())
            if (auto* rt = go->GetComponent<RectTransform>()) {
              Rect r = CanvasRect(*rt);
              if (clip) {
                float x0 = std::max(r.xMin(), clipRect.xMin()), y0 = std::max(r.yMin(), clipRect.yMin());
                float x1 = std::min(r.xMax(), clipRect.xMax()), y1 = std::min(r.yMax(), clipRect.yMax());
                // Spans 0 to 100 and 60 to 160 leave x0 60 and width 40. Disjoint rects would give
                // a negative width, so it is held at zero; clip stays true, and the empty rect
                // still applies to the subtree.
                r = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
              }
              clip = true;
              clipRect = r;
            }
          break;
        case UiRole::StencilMask: {
          auto* m = static_cast<Mask*>(c.get());
          if (m->MaskEnabled()) masks = true, showMask = m->showMaskGraphic;
          break;
        }
        case UiRole::Graphic:
          if (!graphic && static_cast<Graphic*>(c.get())->isActiveAndEnabled())
            graphic = static_cast<Graphic*>(c.get());
          break;
        case UiRole::Node:
          break;
      }
    }
    // The mask's own shape counts at the new depth, and so do its children; without a mask the
    // depth passes through unchanged.
    const int ownDepth = masks ? depth + 1 : depth;
    const bool drawsMesh = graphic && !graphic->mesh().indices().empty();
    if (drawsMesh) {
      UIDrawItem item;
      item.graphic = graphic;
      item.sortingOrder = order;
      item.alpha = alpha;
      item.stencilDepth = ownDepth;
      item.stencil = masks ? StencilForMaskPush(ownDepth) : StencilForContent(depth);
      item.colorWrite = !masks || showMask;
      item.clip = clip;
      item.clipRect = clipRect;
      out->push_back(item);
    }
    // A mask whose shape drew nothing hides its whole subtree.
    if (masks && !drawsMesh) return;
    for (const Transform* child : t->children()) Visit(child, order, alpha, ownDepth, clip, clipRect, false);
    if (masks) {
      UIDrawItem pop;
      pop.kind = UIDrawItem::Kind::MaskPop;
      pop.graphic = graphic;
      pop.sortingOrder = order;
      pop.alpha = alpha;
      pop.stencilDepth = ownDepth;
      pop.stencil = StencilForMaskPop(ownDepth);
      pop.colorWrite = false;
      // Same clip as the shape's first draw, so the clear covers the pixels where the bit could
      // have been set.
      pop.clip = clip;
      pop.clipRect = clipRect;
      out->push_back(pop);
    }
  }
};
}  // namespace

void BuildDrawList(Canvas& root, std::vector<UIDrawItem>& out) {
  out.clear();
  DrawWalk w{&out, root.transform()};
  // The walk starts opaque, unmasked and unclipped. An inactive root leaves the list empty.
  w.Visit(root.transform(), root.sortingOrder, 1, 0, false, {}, true);
}

}  // namespace engine
