/*
 * Lets scripts query and steer a set of toggles that exclude one another. Membership is not
 * changed here: a toggle joins or leaves through its own group property.
 */
#include "engine/ui/Toggle.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindToggleGroup(const lua::bind::Namespace& ns) {
  using engine::ToggleGroup;
  // SetAllTogglesOff is wrapped because the C++ method takes an argument. The lambda fixes it to
  // true, so a script always gets the form that raises the listeners.
  ns.Class<ToggleGroup, engine::Behaviour>("ToggleGroup")
      .Doc("Toggles of which at most one is on: turning one on turns the others off")
      .Property("allowSwitchOff", &ToggleGroup::allowSwitchOff)
      .Doc(": boolean",
           "true: every member may be off; false (default): one stays on, and a group with none on turns its first "
           "member on when it starts")
      .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
      .Doc("() -> boolean", "whether a member is on")
      .Method("ActiveToggles", &ToggleGroup::ActiveToggles)
      .Doc("() -> Toggle[]", "the members that are on")
      .Method("SetAllTogglesOff", [](ToggleGroup& g) { g.SetAllTogglesOff(true); })
      .Doc("()", "turns every member off, whatever allowSwitchOff says, raising their listeners");
}

}  // namespace shell::luaapi
