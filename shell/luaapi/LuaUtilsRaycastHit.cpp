// The ray-cast hit record LuaUtils.RaycastHitRay returns.
#include "shell/luautil/LuaUtils.h"

#include "engine/physics/Collider.h"
#include "engine/core/Transform.h"
#include "engine/physics/Rigidbody.h"
#include "shell/luaapi/PhysicsTypes.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindRaycastHit(const lua::bind::Namespace& ns) {
  using H = shell::luautil::RaycastHit;
  ns.Class<H>("RaycastHit")
      .Property("point", &H::point)
      .Property("normal", &H::normal)
      .Property("distance", &H::distance)
      .Property("collider", [](const H& h) { return h.collider(); })
      .Property("transform",
                [](const H& h) -> engine::Transform* { return h.collider() ? h.collider()->transform() : nullptr; })
      .Property("rigidbody", [](const H& h) -> engine::Rigidbody* {
        return h.collider() ? h.collider()->attachedRigidbody() : nullptr;
      });
}

}  // namespace shell::luaapi
