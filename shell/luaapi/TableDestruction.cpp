/*
 * Registers an area damage component with Lua as a class derived from engine::Behaviour, giving
 * scripts three calls that shape and start the damage and one that ends the object. The function
 * only describes the class to the binder; it keeps no state and calls none of the component's
 * methods itself.
 */
#include "shell/physics/TableComponents.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindTableDestruction(const lua::bind::Namespace& ns) {
  // The methods are given as template arguments, so the member pointers are fixed at compile time,
  // while the quoted names are what scripts look up. Renaming one here breaks the scripts that
  // call it.
  ns.Class<TableDestruction, engine::Behaviour>("TableDestruction")
      .Doc(
          "Area damage at its object: each shape call breaks the breakable objects (layer 15) in the area and "
          "pushes loose bodies there at once, then again every frame at the object's current position and "
          "rotation until the object goes; the last call sets the shape. Does nothing while no breakable object "
          "exists")
      .Method<&TableDestruction::Radius>("Radius")
      .Doc("(radius: number, force: number)", "not a property: damage in a sphere of radius around the object")
      .Method<&TableDestruction::Rect>("Rect")
      .Doc("(x: number, y: number, z: number, force: number)",
           "damage in a box along the object's rotation reaching x / 2 and z / 2 to the sides but y (not y / 2) up "
           "and down")
      .Method<&TableDestruction::Sector>("Sector")
      .Doc("(radius: number, angle: number, force: number)",
           "damage in the part of the sphere within angle degrees around the object's forward direction (angle / 2 "
           "to each side), at any height")
      .Method<&TableDestruction::Destroy>("Destroy")
      .Doc("()", "destroys the object at the end of the frame (once; later calls do nothing)");
}

}  // namespace shell::luaapi
