/*
 * Moves a content node inside a view by drag, wheel, glide and spring, and keeps two optional
 * scrollbars in step. Pointer events write the content's anchoredPosition directly, while Step,
 * run from LateUpdate, adds the glide and spring, samples velocity during a drag and reports
 * movement. CalculateOffset is the shared edge test: it measures, in the view's space, how far the
 * content must shift to leave no gap. Step finds movement by comparing with the position it last
 * saw, so changes made elsewhere are reported too.
 */
#include "engine/ui/ScrollRect.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {
float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float At(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }

// How far the content goes when dragged `over` past an edge of a view of
// viewSize: less and less the further it is pulled.
float RubberDelta(float over, float viewSize) {
  if (viewSize <= 0) return 0;
  // The result approaches viewSize but never reaches it. With over 100 and viewSize 200, 1 - 1 /
  // 1.275 is about 0.216, so the content goes about 43 units.
  return (1 - 1 / (std::fabs(over) * 0.55f / viewSize + 1)) * viewSize * (over < 0 ? -1.0f : 1.0f);
}

// A critically damped spring from current towards target taking about
// smoothTime; speed carries between calls.
float SmoothDamp(float current, float target, float& speed, float smoothTime, float dt) {
  // The floor keeps the division below finite when the smoothing time is zero.
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2 / smoothTime;
  float x = omega * dt;
  float decay = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
  float change = current - target;
  float temp = (speed + omega * change) * dt;
  speed = (speed - omega * temp) * decay;
  float out = target + (change + temp) * decay;
  // Never past the target.
  if ((target - current > 0) == (out > target)) {
    // Dropping the speed along with the overshoot keeps the next call from carrying on past the
    // target.
    out = target;
    speed = 0;
  }
  return out;
}
}  // namespace

RectTransform* ScrollRect::View() {
  if (RectTransform* v = viewport.Get()) return v;
  return gameObject()->GetComponent<RectTransform>();
}

ScrollRect::Box ScrollRect::ViewBox() {
  RectTransform* v = View();
  if (!v) return {};
  Rect r = v->rect();
  return {{r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}};
}

ScrollRect::Box ScrollRect::ContentBox() {
  RectTransform* c = content.Get();
  RectTransform* v = View();
  if (!c || !v) return {};
  // Starts inside out, so the first corner sets both ends.
  Box b{{1e30f, 1e30f}, {-1e30f, -1e30f}};
  for (const Vector3& w : c->GetWorldCorners()) {
    // Going through world space takes in the content's own scale and rotation; a rotated content
    // is measured by the upright box around its corners.
    Vector3 p = v->transform()->InverseTransformPoint(w);
    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y)};
    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y)};
  }
  return b;
}

// The result is the correction to add on top of delta. With a view of 0..100 and content of
// 0..300, a delta of 20 would open a gap at the low edge, so the offset is -20.
Vector2 ScrollRect::CalculateOffset(Vector2 delta) {
  Vector2 offset;
  if (movementType == MovementType::Unrestricted || !content.Get()) return offset;
  Box view = ViewBox(), box = ContentBox();
  Vector2 pivot = content->pivot();
  for (int axis : {0, 1}) {
    if (axis == 0 ? !horizontal : !vertical) continue;
    float mn = At(box.min, axis), mx = At(box.max, axis);
    // Content smaller than the view counts as view-sized about its pivot.
    float excess = At(view.size(), axis) - (mx - mn);
    // The pivot decides where small content rests. For a view of 100, content of 60 and pivot 1,
    // all 40 spare units go below, which holds the content against the high edge.
    if (excess > 0) {
      mn -= excess * At(pivot, axis);
      mx += excess * (1 - At(pivot, axis));
    }
    mn += At(delta, axis);
    mx += At(delta, axis);
    // The box is now at least as large as the view, so no more than one of its two edges can show
    // a gap.
    if (mn > At(view.min, axis))
      At(offset, axis) = At(view.min, axis) - mn;
    else if (mx < At(view.max, axis))
      At(offset, axis) = At(view.max, axis) - mx;
  }
  return offset;
}

void ScrollRect::SetContentPosition(Vector2 p) {
  RectTransform* c = content.Get();
  if (!c) return;
  Vector2 cur = c->anchoredPosition();
  if (!horizontal) p.x = cur.x;
  if (!vertical) p.y = cur.y;
  if (p.x != cur.x || p.y != cur.y) c->set_anchoredPosition(p);
}

Vector2 ScrollRect::normalizedPosition() {
  Box view = ViewBox(), box = ContentBox();
  Vector2 out;
  for (int axis : {0, 1}) {
    float hidden = At(box.size(), axis) - At(view.size(), axis);
    // View 0..100 and content -50..250 hide 200 units, of which 50 lie before the view, giving
    // 0.25. Content pulled past an edge gives values outside 0..1.
    if (hidden > 0.001f) At(out, axis) = std::clamp((At(view.min, axis) - At(box.min, axis)) / hidden, -1e6f, 1e6f);
  }
  return out;
}

void ScrollRect::SetNormalizedPosition(float value, int axis) {
  RectTransform* c = content.Get();
  // The self-comparison fails only for NaN, which would otherwise end up in the content's
  // position.
  if (!c || !(value == value)) return;
  Box view = ViewBox(), box = ContentBox();
  float hidden = At(box.size(), axis) - At(view.size(), axis);
  if (hidden <= 0) return;
  // The inverse of normalizedPosition: finds where the content's low edge must lie, then shifts
  // the content by the difference. With 200 hidden and the view starting at 0, a value of 0.25
  // puts that edge at -50.
  float wantMin = At(view.min, axis) - value * hidden;
  Vector2 p = c->anchoredPosition();
  At(p, axis) += wantMin - At(box.min, axis);
  bool wasH = horizontal, wasV = vertical;
  horizontal = vertical = true;  // set from outside: the axis switches do not apply
  SetContentPosition(p);
  horizontal = wasH, vertical = wasV;
  // A leftover glide would carry the content away from the position just set.
  velocity_ = {};
  Changed();
}

void ScrollRect::set_normalizedPosition(Vector2 p) {
  SetNormalizedPosition(p.x, 0);
  SetNormalizedPosition(p.y, 1);
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& d) {
  if (d.pointerId > 0) return;
  velocity_ = {};  // a press stops the glide
}

void ScrollRect::OnBeginDrag(PointerEventData& d) {
  if (d.pointerId > 0 || !isActiveAndEnabled() || !content.Get() || !View()) return;
  // The start is kept in the view's space, which stays put while the content moves under the
  // pointer.
  auto local = View()->ScreenPointToLocal(d.position, d.pressEventCamera);
  if (!local) return;
  pointerStart_ = *local;
  contentStart_ = content->anchoredPosition();
  dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData& d) {
  // Only a drag whose start this view saw (disabling ends a drag).
  if (!dragging_ || d.pointerId > 0 || !content.Get()) return;
  auto local = View()->ScreenPointToLocal(d.position, d.pressEventCamera);
  if (!local) return;
  // Measured from the start of the drag rather than from the last event, so errors do not add up
  // and pointer and content line up again after an overpull.
  Vector2 p = contentStart_ + (*local - pointerStart_);
  Vector2 offset = CalculateOffset(p - content->anchoredPosition());
  p = p + offset;
  // The offset has already brought the content back to the edge; elastic movement gives part of
  // the pull back. An offset of -100 in a view of 200 leaves it about 43 units past the edge.
  if (movementType == MovementType::Elastic) {
    Vector2 view = ViewBox().size();
    for (int axis : {0, 1})
      if (At(offset, axis) != 0) At(p, axis) -= RubberDelta(At(offset, axis), At(view, axis));
  }
  SetContentPosition(p);
}

void ScrollRect::OnEndDrag(PointerEventData& d) {
  if (d.pointerId > 0) return;
  // The velocity sampled by Step during the drag is kept, and the glide starts from it.
  dragging_ = false;
}

void ScrollRect::OnScroll(PointerEventData& d) {
  if (!isActiveAndEnabled() || !content.Get()) return;
  Vector2 delta = d.scrollDelta;
  // A one-axis view takes the larger wheel axis as its own.
  if (vertical && !horizontal) {
    if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
    delta.x = 0;
  }
  if (horizontal && !vertical) {
    if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
    delta.y = 0;
  }
  // Wheel up or right shows what lies above or to the right.
  Vector2 p = content->anchoredPosition() - delta * scrollSensitivity;
  // Elastic content may overshoot here; Step springs it back.
  if (movementType == MovementType::Clamped) p = p + CalculateOffset(p - content->anchoredPosition());
  SetContentPosition(p);
}

void ScrollRect::LateUpdate() {
  // Without a world dt is 0, and Step then moves nothing but can still report a change.
  float dt = World::CurrentOrNull() ? World::Current().time().unscaledDeltaTime : 0;
  Step(dt);
}

void ScrollRect::Step(float dt) {
  RectTransform* c = content.Get();
  if (!c) return;
  Vector2 offset = CalculateOffset({});
  Vector2 p = c->anchoredPosition();
  bool moving = offset.x != 0 || offset.y != 0 || velocity_.x != 0 || velocity_.y != 0;
  // During a drag OnDrag alone places the content, so spring and glide wait.
  if (!dragging_ && moving && dt > 0) {
    for (int axis : {0, 1}) {
      if (axis == 0 ? !horizontal : !vertical) {
        At(velocity_, axis) = 0;
        continue;
      }
      // The spring comes before the glide and works with inertia off too. Its target is the
      // current position plus the offset, which is the edge itself.
      if (movementType == MovementType::Elastic && At(offset, axis) != 0) {
        float speed = At(velocity_, axis);
        At(p, axis) = SmoothDamp(At(p, axis), At(p, axis) + At(offset, axis), speed, elasticity, dt);
        if (std::fabs(speed) < 1) speed = 0;
        At(velocity_, axis) = speed;
      } else if (inertia) {
        // The power makes the slowdown independent of frame rate: at 0.135, a speed of 100 falls
        // to 13.5 after one second, in one step or in many. Speeds below 1 are cut to 0 so that
        // the glide ends.
        float v = At(velocity_, axis) * std::pow(decelerationRate, dt);
        if (std::fabs(v) < 1) v = 0;
        At(velocity_, axis) = v;
        At(p, axis) += v * dt;
      } else {
        At(velocity_, axis) = 0;
      }
    }
    if (movementType == MovementType::Clamped) p = p + CalculateOffset(p - c->anchoredPosition());
    SetContentPosition(p);
  }
  Vector2 now = c->anchoredPosition();
  if (dragging_ && inertia && dt > 0) {
    Vector2 v = (now - prevPosition_) * (1 / dt);
    // Blending evens out jerky pointer input: a 0.02 s frame takes a fifth of the new speed, and
    // one of 0.1 s or longer takes it whole. This must run before prevPosition_ is updated below.
    float k = std::min(1.0f, dt * 10);
    velocity_ = velocity_ + (v - velocity_) * k;
  }
  // The first step after enabling reports even without movement, which brings the scrollbars up to
  // date.
  if (!hasPrev_ || now.x != prevPosition_.x || now.y != prevPosition_.y) {
    hasPrev_ = true;
    prevPosition_ = now;
    Changed();
  }
}

void ScrollRect::Changed() {
  // The bars are updated first, so listeners find them already matching the content.
  UpdateScrollbars();
  onValueChanged.Invoke(normalizedPosition());
}

void ScrollRect::UpdateScrollbars() {
  Box view = ViewBox(), box = ContentBox();
  Vector2 n = normalizedPosition();
  for (int axis : {0, 1}) {
    Scrollbar* bar = (axis == 0 ? horizontalScrollbar : verticalScrollbar).Get();
    if (!bar) continue;
    float cs = At(box.size(), axis);
    // A view of 100 over content of 400 gives a handle of a quarter of the bar. Without content
    // the box has no size and the handle fills the bar.
    bar->set_size(cs > 0 ? std::clamp(At(view.size(), axis) / cs, 0.0f, 1.0f) : 1.0f);
    // A notification here would come back through the listener added in OnEnable and stop the
    // glide.
    bar->SetValueWithoutNotify(At(n, axis));
  }
}

void ScrollRect::OnEnable() {
  // The listener holds a handle instead of a bare pointer, so a call after this object is gone
  // does nothing.
  Handle<ScrollRect> self(this);
  auto hook = [&self](Scrollbar* bar, int axis, int& id, Handle<Scrollbar>& hooked) {
    if (!bar) return;
    id = bar->onValueChanged.AddListener([self, axis](float v) {
      if (ScrollRect* s = self.Get()) s->SetNormalizedPosition(v, axis);
    });
    // Remembers which bar was hooked, since the public scrollbar fields may be reassigned before
    // OnDisable removes the listener.
    hooked = bar;
  };
  hook(horizontalScrollbar.Get(), 0, barHorizontalId_, hookedH_);
  hook(verticalScrollbar.Get(), 1, barVerticalId_, hookedV_);
  hasPrev_ = false;
}

void ScrollRect::OnDisable() {
  if (Scrollbar* b = hookedH_.Get()) b->onValueChanged.RemoveListener(barHorizontalId_);
  if (Scrollbar* b = hookedV_.Get()) b->onValueChanged.RemoveListener(barVerticalId_);
  hookedH_ = nullptr, hookedV_ = nullptr;
  // The drag ends here: the rest of this gesture is not ours.
  dragging_ = false;
  velocity_ = {};
}

}  // namespace engine
