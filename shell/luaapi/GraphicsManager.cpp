/*
 * Lets scripts install the rendering component with Init and publish the player's position to
 * shaders through one static property.
 */
#include "shell/render/core/GraphicsManager.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindGraphicsManager(const lua::bind::Namespace& ns) {
  using M = Glazier::GraphicsManager;
  // The RolePosition getter returns a copy, so changing a component of the vector it gave does not
  // reach the shaders; assign a whole Vector3.
  ns.Class<M, engine::Behaviour>("GraphicsManager")
      .Doc("The rendering library's per-frame component on \"TotalManager\", and the player's position for shaders")
      .Static("Init", [] { M::Init(); })
      .Doc("()", "adds the component to the object \"TotalManager\" once; nothing when that object is absent")
      .StaticProperty(
          "RolePosition", [] { return M::RolePosition(); }, [](engine::Vector3 p) { M::SetRolePosition(p); })
      .Doc(": Vector3", "the player's position; a write also sets the global shader vector \"_RolePos\" (x, y, z, 0)");
}

}  // namespace shell::luaapi
