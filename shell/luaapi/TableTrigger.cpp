/*
 * Describes to Lua a component that turns its object into a trigger volume and reports through two
 * script callbacks. A script picks the shape through Rect or Radius and assigns the callbacks; the
 * detection itself is left to the component.
 */
#include "shell/physics/TableComponents.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindTableTrigger(const lua::bind::Namespace& ns) {
  // Radius has nullptr in the getter's place, so a script can write it but not read it back. The
  // two events are bound as data members, so assigning one replaces the callback held before
  // instead of adding a second.
  ns.Class<TableTrigger, engine::Behaviour>("TableTrigger")
      .Doc(
          "Makes its object a sphere or box trigger (on the layer named \"Trigger\") that reports objects carrying "
          "a TablePhysical entering and leaving; other objects are ignored. The first of Radius or Rect fixes the "
          "shape; an object that already has a Rigidbody keeps it, else one without gravity is added")
      .Method<&TableTrigger::Rect>("Rect")
      .Doc("(x: number, y: number, z: number)",
           "makes it a box trigger of that size, or resizes the box; ignored once it is a sphere trigger")
      .Method<&TableTrigger::Destroy>("Destroy")
      .Doc("()", "destroys the object at the next fixed step (then at the end of that frame), not at once")
      .Property("EnterEvent", &TableTrigger::EnterEvent)
      .Doc(": function(physical: TablePhysical)",
           "called with the TablePhysical of an object that enters (initially a callback that does nothing)")
      .Property("ExitEvent", &TableTrigger::ExitEvent)
      .Doc(": function(physical: TablePhysical)",
           "the same for one that leaves; an object destroyed or disabled inside gives no exit")
      .Property("Radius", nullptr, &TableTrigger::set_Radius)
      .Doc(": number (write-only)",
           "makes it a sphere trigger of that radius, or changes the radius; ignored once it is a box trigger");
}

}  // namespace shell::luaapi
