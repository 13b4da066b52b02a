#pragma once
// A value between two ends picked by dragging a handle, and the scrollbar
// of a scroll view (a slider from 0 to 1 whose handle has a size).
#include "engine/ui/Selectable.h"

namespace engine {

enum class SliderDirection { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

class Slider : public Selectable, public IInitializePotentialDragHandler, public IDragHandler, public IMoveHandler {
 public:
  const char* TypeName() const override { return "Slider"; }
  Slider() = default;
  Slider(const Slider& o)
      : Selectable(o),
        fillRect(o.fillRect),
        handleRect(o.handleRect),
        direction_(o.direction_),
        min_(o.min_),
        max_(o.max_),
        wholeNumbers_(o.wholeNumbers_),
        value_(o.value_) {}
  void RemapCopiedReferences(const CopyMap& m) override {
    Selectable::RemapCopiedReferences(m);
    m.Remap(fillRect);
    m.Remap(handleRect);
  }

  // The fill grows from the start edge to the value; the handle sits at it.
  // Both are anchored inside their parent (the fill or handle area).
  Handle<RectTransform> fillRect, handleRect;
  UIEvent<float> onValueChanged;

  SliderDirection direction() const { return direction_; }
  void set_direction(SliderDirection d);
  float minValue() const { return min_; }
  void set_minValue(float v);
  float maxValue() const { return max_; }
  void set_maxValue(float v);
  bool wholeNumbers() const { return wholeNumbers_; }
  void set_wholeNumbers(bool v);
  // Clamped to the ends (either order) and rounded when whole numbers only.
  float value() const;
  void set_value(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  // 0 at minValue, 1 at maxValue (0 when the ends are equal).
  float normalizedValue() const;
  void set_normalizedValue(float v);
  // What one arrow step moves: 1 with whole numbers, else a tenth of the range.
  float stepSize() const;

  void OnPointerDown(PointerEventData& d) override;
  void OnInitializePotentialDrag(PointerEventData& d) override { d.useDragThreshold = false; }
  void OnDrag(PointerEventData& d) override;
  void OnMove(AxisEventData& d) override;
  void OnEnable() override;

 private:
  void Set(float v, bool notify);
  float Clamp(float v) const;
  void UpdateVisuals();
  void UpdateDrag(const PointerEventData& d);
  int axis() const {
    return direction_ == SliderDirection::LeftToRight || direction_ == SliderDirection::RightToLeft ? 0 : 1;
  }
  bool reversed() const {
    return direction_ == SliderDirection::RightToLeft || direction_ == SliderDirection::TopToBottom;
  }
  SliderDirection direction_ = SliderDirection::LeftToRight;
  float min_ = 0, max_ = 1;
  bool wholeNumbers_ = false;
  float value_ = 0;
  Vector2 handleOffset_;  // where in the handle it was grabbed
};

class Scrollbar : public Selectable,
                  public IInitializePotentialDragHandler,
                  public IBeginDragHandler,
                  public IDragHandler,
                  public IMoveHandler {
 public:
  const char* TypeName() const override { return "Scrollbar"; }
  Scrollbar() = default;
  Scrollbar(const Scrollbar& o)
      : Selectable(o),
        handleRect(o.handleRect),
        direction_(o.direction_),
        value_(o.value_),
        size_(o.size_),
        numberOfSteps_(o.numberOfSteps_) {}
  void RemapCopiedReferences(const CopyMap& m) override {
    Selectable::RemapCopiedReferences(m);
    m.Remap(handleRect);
  }

  Handle<RectTransform> handleRect;  // anchored inside its parent (the sliding area)
  UIEvent<float> onValueChanged;

  SliderDirection direction() const { return direction_; }
  void set_direction(SliderDirection d);
  // 0..1, snapped to steps when numberOfSteps > 1.
  float value() const;
  void set_value(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  // The handle's share of the bar, 0..1.
  float size() const { return size_; }
  void set_size(float v);
  int numberOfSteps() const { return numberOfSteps_; }
  void set_numberOfSteps(int n);

  void OnInitializePotentialDrag(PointerEventData& d) override { d.useDragThreshold = false; }
  void OnBeginDrag(PointerEventData& d) override;
  void OnDrag(PointerEventData& d) override;
  void OnMove(AxisEventData& d) override;
  void OnEnable() override;

 private:
  void Set(float v, bool notify);
  void UpdateVisuals();
  int axis() const {
    return direction_ == SliderDirection::LeftToRight || direction_ == SliderDirection::RightToLeft ? 0 : 1;
  }
  bool reversed() const {
    return direction_ == SliderDirection::RightToLeft || direction_ == SliderDirection::TopToBottom;
  }
  SliderDirection direction_ = SliderDirection::LeftToRight;
  float value_ = 0, size_ = 0.2f;
  int numberOfSteps_ = 0;
  Vector2 grabOffset_;
};

}  // namespace engine
