/*
 * Binds the slider control for Lua: its value, its range, the two nodes that show it, and change
 * listeners. The value is kept between minValue and maxValue, so scripts should set the ends
 * first; with the default range of 0 to 1, assigning 5 before raising maxValue leaves 1. Assigning
 * value notifies the listeners when it changes, while SetValueWithoutNotify does not, which suits
 * code that only mirrors a value from elsewhere and must not trigger its own listener.
 */
#include "engine/ui/Slider.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"
#include "shell/luaapi/UiControlTypes.h"

namespace shell::luaapi {

void BindSlider(const lua::bind::Namespace& ns) {
  using engine::Slider;
  using engine::SliderDirection;
  // The normalized value is the fraction of the way from minValue to maxValue: with ends 10 and
  // 30, a value of 15 reads as 0.25. Reversed ends work the same way, so from 10 down to 0 a value
  // of 2.5 reads as 0.75. The highest direction choice is 3, and the scrollbar uses the same enum,
  // so a change to it affects both bindings.
  ns.Class<Slider, engine::Selectable>("Slider")
      .Doc("A value between two ends, picked by pressing or dragging along it or by arrow moves")
      .Property("value", &Slider::value, &Slider::set_value)
      .Doc(": number",
           "the value, clamped to the ends and rounded with wholeNumbers; setting it raises the value-changed "
           "listeners when it changes")
      .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify)
      .Doc("(value: number)", "sets the value without raising the listeners")
      .Property("normalizedValue", &Slider::normalizedValue, &Slider::set_normalizedValue)
      .Doc(": number", "0 at minValue, 1 at maxValue")
      .Property("minValue", &Slider::minValue, &Slider::set_minValue)
      .Doc(": number", "the value at the start edge (default 0)")
      .Property("maxValue", &Slider::maxValue, &Slider::set_maxValue)
      .Doc(": number", "the value at the end edge (default 1; may be below minValue)")
      .Property("wholeNumbers", &Slider::wholeNumbers, &Slider::set_wholeNumbers)
      .Doc(": boolean", "true: the value is rounded to whole numbers and arrows step by 1 (default false)")
      .Property(
          "direction", [](Slider& s) { return static_cast<int>(s.direction()); },
          [](Slider& s, int d) { s.set_direction(CheckedChoice<SliderDirection>(d, 3, "Slider.direction")); })
      .Doc(": integer", "0 left to right (default), 1 right to left, 2 bottom to top, 3 top to bottom")
      .Property(
          "fillRect", [](Slider& s) { return s.fillRect.Get(); },
          [](Slider& s, engine::RectTransform* r) { s.fillRect = r; })
      .Doc(": RectTransform?", "stretched from the start edge of its parent to the value")
      .Property(
          "handleRect", [](Slider& s) { return s.handleRect.Get(); },
          [](Slider& s, engine::RectTransform* r) { s.handleRect = r; })
      .Doc(": RectTransform?", "anchored at the value inside its parent")
      .Method("AddOnValueChanged",
              [](Slider& s, std::function<void(float)> fn) { return s.onValueChanged.AddListener(std::move(fn)); })
      .Doc("(fn: function(value: number)) -> integer", "adds a value-changed listener; returns its id (0 for nil)")
      .Method("RemoveOnValueChanged", [](Slider& s, int id) { s.onValueChanged.RemoveListener(id); })
      .Doc("(id: integer)", "removes the value-changed listener with that id");
}

}  // namespace shell::luaapi
