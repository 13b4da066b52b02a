#include "engine/physics/Collider.h"

#include "engine/physics/Rigidbody.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindCollider(const lua::bind::Namespace& ns) {
  using engine::Collider;
  ns.Class<Collider, engine::Behaviour>("Collider")
      .Property("isTrigger", &Collider::isTrigger, &Collider::set_isTrigger)
      .Property("center", &Collider::center, &Collider::set_center)
      .Property("bounds", &Collider::bounds)
      .Property("attachedRigidbody", &Collider::attachedRigidbody);
  ns.Class<engine::BoxCollider, Collider>("BoxCollider")
      .Property("size", &engine::BoxCollider::size, &engine::BoxCollider::set_size);
  ns.Class<engine::SphereCollider, Collider>("SphereCollider")
      .Property("radius", &engine::SphereCollider::radius, &engine::SphereCollider::set_radius);
  ns.Class<engine::CapsuleCollider, Collider>("CapsuleCollider")
      .Property("radius", &engine::CapsuleCollider::radius, &engine::CapsuleCollider::set_radius)
      .Property("height", &engine::CapsuleCollider::height, &engine::CapsuleCollider::set_height)
      .Property("direction", &engine::CapsuleCollider::direction, &engine::CapsuleCollider::set_direction);
}

}  // namespace shell::luaapi
