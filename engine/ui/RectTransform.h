#pragma once
// A UI node's rectangle, sitting next to its object's Transform. The rect
// is placed relative to the parent's rect: anchors (fractions of the parent
// rect) give a reference area, sizeDelta adds to its size, pivot is the
// point of the rect (fractions of its size) that anchoredPosition places
// relative to the anchors' pivot-weighted point. The Transform's local x and
// y follow; its z, rotation and scale stay the Transform's own.
#include "engine/core/Component.h"
#include "engine/math/Shapes.h"
#include "engine/math/Vector.h"

#include <array>
#include <cstdint>
#include <optional>

namespace engine {

class Transform;

// What a camera-space or world canvas needs of a camera: the UI never owns one.
class UICamera {
 public:
  virtual ~UICamera() = default;
  virtual Ray ScreenPointToRay(Vector2 screen) const = 0;
  virtual Vector2 WorldToScreenPoint(Vector3 world) const = 0;
};

// What a UI component is, found with one cast (the raycast walks every
// component of every node).
enum class UiRole { Node, Canvas, Group, Mask, StencilMask, Graphic };
class UiElement {
 public:
  virtual ~UiElement() = default;
  virtual UiRole uiRole() const = 0;
  // The UI element of a component, or null; the cast is done once per
  // component and remembered by its object slot and generation.
  static UiElement* Of(Component* c);
};

class RectTransform : public Component, public UiElement {
 public:
  UiRole uiRole() const override { return UiRole::Node; }
  const char* TypeName() const override { return "RectTransform"; }

  Vector2 anchorMin() const { return anchorMin_; }
  Vector2 anchorMax() const { return anchorMax_; }
  Vector2 pivot() const { return pivot_; }
  Vector2 sizeDelta() const { return sizeDelta_; }
  Vector2 anchoredPosition() const { return anchoredPosition_; }
  void set_anchorMin(Vector2 v);
  void set_anchorMax(Vector2 v);
  void set_pivot(Vector2 v);
  void set_sizeDelta(Vector2 v);
  void set_anchoredPosition(Vector2 v);
  // Size along axis 0 (x) or 1 (y), whatever the anchors.
  void SetSizeWithCurrentAnchors(int axis, float size);
  // One axis at once (layouts): both anchors, the size delta and the
  // anchored position; nothing happens when all are already so.
  void SetAxis(int axis, float anchor, float sizeDelta, float anchoredPosition);

  // In this node's own space, the pivot at the origin.
  Rect rect() const;
  // The same, for a given parent rect (walks that already know it).
  Rect RectFor(Rect parent) const;
  // The parent node's rect (a zero rect at the root).
  Rect parentRect() const;
  // World corners: bottom-left, top-left, top-right, bottom-right.
  std::array<Vector3, 4> GetWorldCorners() const;

  // Local point (in the rect's plane) under a screen point. camera null:
  // an overlay canvas, where world space is screen pixels. Empty when the
  // ray misses the plane or the node is degenerate in x or y.
  std::optional<Vector2> ScreenPointToLocal(Vector2 screen, const UICamera* camera) const;
  bool ContainsScreenPoint(Vector2 screen, const UICamera* camera) const;
  // Local point from a world point in this node's plane, dividing x and y
  // only (a flattened z scale must not spoil hits).
  std::optional<Vector2> WorldToLocal(Vector3 world) const;

  // Places the Transform from the anchors (a root node keeps its own
  // placement), then every child node.
  void Apply();

 private:
  void Place();
  RectTransform* ParentNode() const;
  mutable const Transform* cachedParent_ = nullptr;
  mutable Handle<RectTransform> cachedParentNode_;
  Vector2 anchorMin_{0.5f, 0.5f}, anchorMax_{0.5f, 0.5f}, pivot_{0.5f, 0.5f};
  Vector2 sizeDelta_{100, 100}, anchoredPosition_;
};

// Grows whenever something hits depend on changes in the UI itself (a
// graphic, canvas or mask enabled or disabled, a rect changed); with the
// transforms' change stamp it tells the hit cache when to rebuild.
std::uint64_t UiChangeStamp();
void TouchUi();

// The node of a transform, if it has one.
RectTransform* RectOf(const Transform* t);

}  // namespace engine
