#pragma once
// A viewport that shows part of a larger content node, moved by dragging or
// scrolling. Past its edges the content springs back (elastic), stops
// (clamped) or goes on (unrestricted); released, it glides on and slows
// (inertia). Moves run on unscaled time, so a paused game still scrolls.
// Disabling the view ends its drag: a drag it missed the start of is
// ignored, so a view turned off and on within one gesture does not jump.
#include "engine/core/Behaviour.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UIEvent.h"

namespace engine {

class ScrollRect : public Behaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
 public:
  enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
  const char* TypeName() const override { return "ScrollRect"; }
  ScrollRect() = default;
  ScrollRect(const ScrollRect& o)
      : Behaviour(o),
        content(o.content),
        viewport(o.viewport),
        horizontal(o.horizontal),
        vertical(o.vertical),
        movementType(o.movementType),
        elasticity(o.elasticity),
        inertia(o.inertia),
        decelerationRate(o.decelerationRate),
        scrollSensitivity(o.scrollSensitivity),
        horizontalScrollbar(o.horizontalScrollbar),
        verticalScrollbar(o.verticalScrollbar) {}
  void RemapCopiedReferences(const CopyMap& m) override {
    m.Remap(content);
    m.Remap(viewport);
    m.Remap(horizontalScrollbar);
    m.Remap(verticalScrollbar);
  }

  Handle<RectTransform> content;
  Handle<RectTransform> viewport;  // none: this object's own node
  bool horizontal = true, vertical = true;
  MovementType movementType = MovementType::Elastic;
  float elasticity = 0.1f;  // seconds the spring back takes, roughly
  bool inertia = true;
  float decelerationRate = 0.135f;  // the share of speed left after one second
  float scrollSensitivity = 1;
  Handle<Scrollbar> horizontalScrollbar, verticalScrollbar;
  // Raised with normalizedPosition whenever the content moved.
  UIEvent<Vector2> onValueChanged;

  // Units per second.
  Vector2 velocity() const { return velocity_; }
  void set_velocity(Vector2 v) { velocity_ = v; }
  void StopMovement() { velocity_ = {}; }
  bool dragging() const { return dragging_; }

  // 0..1 per axis: 0 the content's left (bottom) edge at the view's, 1 its
  // right (top) edge at the view's. 0 on an axis where content fits.
  Vector2 normalizedPosition();
  void set_normalizedPosition(Vector2 p);
  float horizontalNormalizedPosition() { return normalizedPosition().x; }
  float verticalNormalizedPosition() { return normalizedPosition().y; }
  void SetNormalizedPosition(float value, int axis);

  void OnInitializePotentialDrag(PointerEventData& d) override;
  void OnBeginDrag(PointerEventData& d) override;
  void OnDrag(PointerEventData& d) override;
  void OnEndDrag(PointerEventData& d) override;
  void OnScroll(PointerEventData& d) override;
  void LateUpdate() override;
  void OnEnable() override;
  void OnDisable() override;

  // Steps the motion by dt seconds (LateUpdate does this with the frame's unscaled delta).
  void Step(float dt);

 private:
  struct Box {
    Vector2 min, max;
    Vector2 size() const { return max - min; }
  };
  RectTransform* View();
  Box ViewBox();
  // The content's box in the view's space, grown to the view's size about the
  // content's pivot where it is smaller.
  Box ContentBox();
  // What the content must move by so that moving it by delta leaves no gap.
  Vector2 CalculateOffset(Vector2 delta);
  void SetContentPosition(Vector2 p);
  void UpdateScrollbars();
  void Changed();

  Vector2 velocity_, prevPosition_, pointerStart_, contentStart_;
  bool dragging_ = false, hasPrev_ = false;
  int barHorizontalId_ = 0, barVerticalId_ = 0;
  Handle<Scrollbar> hookedH_, hookedV_;
};

}  // namespace engine
