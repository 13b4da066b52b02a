/*
 * Gives scripts an on/off control: its value, its group, the graphic that shows its state and the
 * listeners told of a change. Assigning isOn goes through the setter and reaches the listeners,
 * while SetIsOnWithoutNotify sets the same value silently. Listeners are known by number, so a
 * script must keep the result of AddOnValueChanged if it wants to remove just that one later.
 */
#include "engine/ui/Toggle.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindToggle(const lua::bind::Namespace& ns) {
  using engine::Toggle;
  // The listener lambdas work directly on onValueChanged, so RemoveAllListeners also drops
  // listeners that other code added to it, not only the calling script's own.
  ns.Class<Toggle, engine::Selectable>("Toggle")
      .Doc("An on/off switch flipped by a click or a submit; in a toggle group at most one is on")
      .Property("isOn", &Toggle::isOn, &Toggle::set_isOn)
      .Doc(": boolean",
           "the value (default true); setting it raises the value-changed listeners when it changes; a group that "
           "keeps one member on refuses turning its only one off")
      .Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify)
      .Doc("(on: boolean)", "sets the value without raising the listeners (the group still applies)")
      .Property(
          "group", [](Toggle& t) { return t.group(); }, [](Toggle& t, engine::ToggleGroup* g) { t.set_group(g); })
      .Doc(": ToggleGroup?", "the group it belongs to (none by default)")
      .Property(
          "graphic", [](Toggle& t) { return t.graphic.Get(); }, [](Toggle& t, engine::Graphic* g) { t.graphic = g; })
      .Doc(": Graphic?", "shown (enabled) while on, hidden while off")
      .Method("AddOnValueChanged",
              [](Toggle& t, std::function<void(bool)> fn) { return t.onValueChanged.AddListener(std::move(fn)); })
      .Doc("(fn: function(isOn: boolean)) -> integer",
           "adds a value-changed listener; returns its id (0 for nil, which adds nothing)")
      .Method("RemoveOnValueChanged", [](Toggle& t, int id) { t.onValueChanged.RemoveListener(id); })
      .Doc("(id: integer)", "removes the value-changed listener with that id")
      .Method("RemoveAllListeners", [](Toggle& t) { t.onValueChanged.RemoveAllListeners(); })
      .Doc("()", "removes every value-changed listener");
}

}  // namespace shell::luaapi
