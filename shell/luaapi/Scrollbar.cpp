/*
 * Gives Lua the scrollbar control, which is declared in the slider's header and shares its
 * direction enum. A scroll view linked to the bar sets the handle size and follows the value,
 * while scripts can read or set the value and listen for changes. Listeners are known by the
 * integer id returned when they are added, so a script must keep that id to remove one later.
 */
#include "engine/ui/Slider.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"
#include "shell/luaapi/UiControlTypes.h"

namespace shell::luaapi {

void BindScrollbar(const lua::bind::Namespace& ns) {
  using engine::Scrollbar;
  using engine::SliderDirection;
  // Selectable is named as the base, so interactable and the state colours are available on a
  // scrollbar without being bound again; Register therefore runs BindSelectable earlier. Direction
  // takes 3 as its highest choice, matching the four values 0 to 3.
  ns.Class<Scrollbar, engine::Selectable>("Scrollbar")
      .Doc("A bar whose handle shows and sets how far a scroll view is scrolled")
      .Property("value", &Scrollbar::value, &Scrollbar::set_value)
      .Doc(": number", "0..1, snapped to steps when numberOfSteps > 1; setting it raises the listeners")
      .Property("size", &Scrollbar::size, &Scrollbar::set_size)
      .Doc(": number", "the handle's share of the bar, 0..1 (a scroll view sets it)")
      .Property("numberOfSteps", &Scrollbar::numberOfSteps, &Scrollbar::set_numberOfSteps)
      .Doc(": integer", "0 or 1: continuous; 2..11: that many positions")
      .Property(
          "direction", [](Scrollbar& s) { return static_cast<int>(s.direction()); },
          [](Scrollbar& s, int d) { s.set_direction(CheckedChoice<SliderDirection>(d, 3, "Scrollbar.direction")); })
      .Doc(": integer", "0 left to right (default), 1 right to left, 2 bottom to top, 3 top to bottom")
      .Property(
          "handleRect", [](Scrollbar& s) { return s.handleRect.Get(); },
          [](Scrollbar& s, engine::RectTransform* r) { s.handleRect = r; })
      .Doc(": RectTransform?", "the handle, anchored inside its parent (the sliding area)")
      .Method("AddOnValueChanged",
              [](Scrollbar& s, std::function<void(float)> fn) { return s.onValueChanged.AddListener(std::move(fn)); })
      .Doc("(fn: function(value: number)) -> integer", "adds a value-changed listener; returns its id (0 for nil)")
      .Method("RemoveOnValueChanged", [](Scrollbar& s, int id) { s.onValueChanged.RemoveListener(id); })
      .Doc("(id: integer)", "removes the value-changed listener with that id");
}

}  // namespace shell::luaapi
