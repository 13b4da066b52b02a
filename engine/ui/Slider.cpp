/*
 * Implements a slider and a scrollbar, which both show a value by moving the anchors of child
 * nodes within their parent's rect. Pointer positions are mapped back into that same parent rect
 * to give a value, less the point where the handle was grabbed. Every change goes through Set,
 * which limits the value, updates the visuals and only then tells listeners.
 */
#include "engine/ui/Slider.h"

#include "engine/core/Transform.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {
void SetAxisAnchors(RectTransform* rt, int axis, float min, float max) {
  Vector2 a = rt->anchorMin(), b = rt->anchorMax();
  (axis == 0 ? a.x : a.y) = min;
  (axis == 0 ? b.x : b.y) = max;
  // Writes only the anchors that differ, so refreshing an unchanged control leaves its nodes
  // untouched.
  if (!(a == rt->anchorMin())) rt->set_anchorMin(a);
  if (!(b == rt->anchorMax())) rt->set_anchorMax(b);
}

// The fraction along an axis of a node's parent rect under a screen point,
// less the grab offset; empty when the point cannot be mapped.
std::optional<float> FractionInParent(RectTransform* node, const PointerEventData& d, int axis, Vector2 offset) {
  // The parent's rect is used because the node's anchors are fractions of it.
  RectTransform* area = node ? RectOf(node->transform()->parent()) : nullptr;
  if (!area) return std::nullopt;
  auto local = area->ScreenPointToLocal(d.position, d.pressEventCamera);
  if (!local) return std::nullopt;
  Rect r = area->rect();
  float size = axis == 0 ? r.width : r.height;
  if (size <= 0) return std::nullopt;
  // Local points count from the pivot, so the rect's start is taken off. In a 200 wide area
  // starting at -100, a local x of 50 is 150 units in, or 0.75.
  float p = axis == 0 ? local->x - offset.x - r.x : local->y - offset.y - r.y;
  return std::clamp(p / size, 0.0f, 1.0f);
}

Vector2 GrabOffset(RectTransform* handle, const PointerEventData& d) {
  // A press outside the handle gives no offset, so the handle's centre goes to the pointer.
  if (!handle || !handle->ContainsScreenPoint(d.position, d.pressEventCamera)) return {};
  auto local = handle->ScreenPointToLocal(d.position, d.pressEventCamera);
  if (!local) return {};
  Rect r = handle->rect();
  return {local->x - r.center().x, local->y - r.center().y};
}

// +1, -1 or 0: what a move does along a control's axis and direction.
int MoveSign(MoveDirection m, int axis, bool reversed) {
  // A move across the control's axis stays 0, and the callers then leave the event unused.
  int s = 0;
  if (axis == 0) s = m == MoveDirection::Right ? 1 : m == MoveDirection::Left ? -1 : 0;
  if (axis == 1) s = m == MoveDirection::Up ? 1 : m == MoveDirection::Down ? -1 : 0;
  return reversed ? -s : s;
}
}  // namespace

void Slider::set_direction(SliderDirection d) {
  if (d == direction_) return;
  direction_ = d;
  UpdateVisuals();
}
void Slider::set_minValue(float v) {
  min_ = v;
  Set(value_, true);
  UpdateVisuals();
}
void Slider::set_maxValue(float v) {
  max_ = v;
  Set(value_, true);
  // Needed even when Set changes nothing: raising the maximum from 10 to 20 leaves a value of 5
  // alone but moves its fraction from 0.5 to 0.25.
  UpdateVisuals();
}
void Slider::set_wholeNumbers(bool v) {
  wholeNumbers_ = v;
  Set(value_, true);
  UpdateVisuals();
}

float Slider::Clamp(float v) const {
  // The minimum may lie above the maximum, but std::clamp needs its bounds in order.
  float lo = std::min(min_, max_), hi = std::max(min_, max_);
  if (!(v == v)) v = lo;  // NaN
  v = std::clamp(v, lo, hi);
  if (wholeNumbers_) {
    // Rounding can leave the range: in 0.5..2.5, the value 2.5 rounds to 3 and is brought back to
    // 2. The range 0.2..0.8 holds no whole number, so there the value stays as it is.
    float r = std::round(v);
    // The nearest whole number inside the ends (the ends themselves when none is).
    v = std::ceil(lo) <= std::floor(hi) ? std::clamp(r, std::ceil(lo), std::floor(hi)) : v;
  }
  return v;
}

float Slider::value() const { return Clamp(value_); }

void Slider::Set(float v, bool notify) {
  float nv = Clamp(v);
  if (nv == value_) return;
  // Stored before listeners run, so a listener that reads the slider sees the new value.
  value_ = nv;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(value_);
}

float Slider::normalizedValue() const {
  // Equal ends would divide by zero below. Swapped ends work, as both differences change sign:
  // from 10 to 0, a value of 7 gives 0.3.
  if (min_ == max_) return 0;
  return std::clamp((value() - min_) / (max_ - min_), 0.0f, 1.0f);
}

void Slider::set_normalizedValue(float n) { set_value(min_ + (max_ - min_) * std::clamp(n, 0.0f, 1.0f)); }

float Slider::stepSize() const { return wholeNumbers_ ? 1 : (max_ - min_) * 0.1f; }

void Slider::UpdateVisuals() {
  // The fill spans from the starting end to the value, while the handle has both anchors on it. At
  // 0.25 the fill covers 0..0.25, or 0.75..1 when reversed.
  const float n = normalizedValue();
  const int a = axis();
  if (RectTransform* fill = fillRect.Get())
    reversed() ? SetAxisAnchors(fill, a, 1 - n, 1) : SetAxisAnchors(fill, a, 0, n);
  if (RectTransform* handle = handleRect.Get()) {
    float at = reversed() ? 1 - n : n;
    SetAxisAnchors(handle, a, at, at);
  }
}

void Slider::UpdateDrag(const PointerEventData& d) {
  // The handle is followed if there is one; a slider with only a fill is dragged by the fill's
  // parent area, without a grab offset.
  RectTransform* node = handleRect.Get() ? handleRect.Get() : fillRect.Get();
  auto f = FractionInParent(node, d, axis(), handleRect.Get() ? handleOffset_ : Vector2{});
  if (!f) return;
  set_normalizedValue(reversed() ? 1 - *f : *f);
}

void Slider::OnPointerDown(PointerEventData& d) {
  Selectable::OnPointerDown(d);
  // The base method returns nothing to say whether it took the press, so the same tests are
  // repeated.
  if (!IsPrimary(d) || !IsInteractable()) return;
  // Grabbing the handle keeps the point under the pointer; elsewhere the value jumps there.
  handleOffset_ = GrabOffset(handleRect.Get(), d);
  UpdateDrag(d);
}

void Slider::OnDrag(PointerEventData& d) {
  if (!IsPrimary(d) || !IsInteractable()) return;
  UpdateDrag(d);
}

void Slider::OnMove(AxisEventData& d) {
  if (!IsInteractable()) return;
  int s = MoveSign(d.moveDir, axis(), reversed());
  if (s == 0) return;
  // Steps go towards maxValue, whichever end that is.
  set_value(value() + s * stepSize());
  d.Use();
}

void Slider::OnEnable() {
  Selectable::OnEnable();
  // Assigned directly rather than through Set, so enabling does not notify listeners.
  value_ = Clamp(value_);
  UpdateVisuals();
}

void Scrollbar::set_direction(SliderDirection d) {
  if (d == direction_) return;
  direction_ = d;
  UpdateVisuals();
}

float Scrollbar::value() const {
  float v = std::clamp(value_ == value_ ? value_ : 0.0f, 0.0f, 1.0f);
  // Snaps to evenly spaced stops: with 5 steps, 0.3 becomes round(1.2) / 4 = 0.25.
  if (numberOfSteps_ > 1) v = std::round(v * (numberOfSteps_ - 1)) / (numberOfSteps_ - 1);
  return v;
}

void Scrollbar::Set(float v, bool notify) {
  // Old and new are compared as value() reports them, so a raw change that snaps to the same stop
  // does not notify.
  float old = value();
  value_ = v;
  float nv = value();
  value_ = nv;
  UpdateVisuals();
  if (notify && nv != old) onValueChanged.Invoke(nv);
}

void Scrollbar::set_size(float v) {
  v = std::clamp(v == v ? v : 0.0f, 0.0f, 1.0f);
  if (v == size_) return;
  size_ = v;
  UpdateVisuals();
}

void Scrollbar::set_numberOfSteps(int n) {
  numberOfSteps_ = std::clamp(n, 0, 11);
  Set(value_, true);
}

void Scrollbar::UpdateVisuals() {
  RectTransform* handle = handleRect.Get();
  if (!handle) return;
  // The handle covers size of the bar; value slides it over the rest.
  float start = value() * (1 - size_);
  if (reversed()) start = 1 - size_ - start;
  SetAxisAnchors(handle, axis(), start, start + size_);
}

void Scrollbar::OnBeginDrag(PointerEventData& d) {
  if (!IsPrimary(d) || !IsInteractable()) return;
  grabOffset_ = GrabOffset(handleRect.Get(), d);
}

void Scrollbar::OnDrag(PointerEventData& d) {
  if (!IsPrimary(d) || !IsInteractable()) return;
  RectTransform* handle = handleRect.Get();
  RectTransform* area = handle ? RectOf(handle->transform()->parent()) : nullptr;
  if (!area) return;
  auto local = area->ScreenPointToLocal(d.position, d.pressEventCamera);
  if (!local) return;
  Rect r = area->rect();
  const int a = axis();
  float full = a == 0 ? r.width : r.height;
  float free = full * (1 - size_);
  // A handle that fills the bar has no room to move, and the division below would fail.
  if (free <= 0) return;
  // The handle's centre follows the pointer, less where it was grabbed.
  float centre = a == 0 ? local->x - grabOffset_.x - r.x : local->y - grabOffset_.y - r.y;
  // Takes off half the handle, since its centre cannot reach the bar's ends. On a bar of 200 with
  // size 0.25, a centre at 100 gives (100 - 25) / 150 = 0.5.
  float v = (centre - full * size_ / 2) / free;
  set_value(reversed() ? 1 - v : v);
}

void Scrollbar::OnMove(AxisEventData& d) {
  if (!IsInteractable()) return;
  int s = MoveSign(d.moveDir, axis(), reversed());
  if (s == 0) return;
  // Moves by exactly one stop when there are steps (0.25 with 5 of them), otherwise by a tenth of
  // the range.
  float step = numberOfSteps_ > 1 ? 1.0f / (numberOfSteps_ - 1) : 0.1f;
  set_value(value() + s * step);
  d.Use();
}

void Scrollbar::OnEnable() {
  Selectable::OnEnable();
  UpdateVisuals();
}

}  // namespace engine
