// The ray-cast hit record LuaUtils.RaycastHitRay returns.
#include "shell/luautil/LuaUtils.h"

#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "shell/luaapi/PhysicsTypes.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// The transform and rigidbody getters ask collider() at each read and test it before going
// further, so both turn nil once the collider is destroyed, even on a record the script has kept.
void BindRaycastHit(const lua::bind::Namespace& ns) {
  using H = shell::luautil::RaycastHit;
  // Point, normal and distance are plain values in the record and stay readable after the collider
  // is gone. A script should test collider to detect a miss, since distance 0 and zero vectors are
  // also what an empty record holds.
  ns.Class<H>("RaycastHit")
      .Doc(
          "A physics ray-cast result (a value copy); an empty one (collider nil, zero vectors, distance 0) means "
          "nothing was hit")
      .Property("point", &H::point)
      .Doc(": Vector3", "where the ray met the collider, in world space")
      .Property("normal", &H::normal)
      .Doc(": Vector3", "the surface normal there")
      .Property("distance", &H::distance)
      .Doc(": number", "from the ray's origin to point")
      .Property("collider", [](const H& h) { return h.collider(); })
      .Doc(": Collider?", "the collider hit; nil for no hit and once that collider was destroyed")
      .Property("transform",
                [](const H& h) -> engine::Transform* { return h.collider() ? h.collider()->transform() : nullptr; })
      .Doc(": Transform?", "the collider's transform, or nil like collider")
      .Property(
          "rigidbody",
          [](const H& h) -> engine::Rigidbody* { return h.collider() ? h.collider()->attachedRigidbody() : nullptr; })
      .Doc(": Rigidbody?", "the body the collider moves with; nil for a static collider or no hit");
}

}  // namespace shell::luaapi
