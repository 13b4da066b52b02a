/*
 * Exposes the physics shapes to Lua as a small class tree. The common base carries the trigger
 * flag, the centre and the read-only view of the physics world; the box, sphere and capsule
 * classes add their own dimensions. Writable values go through setter methods of the engine
 * classes and not through plain members.
 */
#include "engine/physics/Collider.h"

#include "engine/physics/Rigidbody.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindCollider(const lua::bind::Namespace& ns) {
  using engine::Collider;
  // The base is registered ahead of the three shapes that name it as their parent. Bounds and
  // attachedRigidbody are given no setter because they follow from the shape's place in the
  // physics world.
  ns.Class<Collider, engine::Behaviour>("Collider")
      .Doc(
          "A shape physics sees (a component, in the world while enabled): it moves with the nearest enabled "
          "Rigidbody at or above its object, else it is static and follows its transform. Sizes scale with the "
          "object; negative or non-finite sizes count as 0")
      .Property("isTrigger", &Collider::isTrigger, &Collider::set_isTrigger)
      .Doc(": boolean",
           "a trigger gives no contact response: it reports enter and exit to the behaviours of both "
           "objects (one side needs a body) (default false)")
      .Property("center", &Collider::center, &Collider::set_center)
      .Doc(": Vector3", "the shape's centre in the object's local space (default zero)")
      .Property("bounds", &Collider::bounds)
      .Doc(": Bounds", "the world-space box around the shape; size 0 at the object while not in the world")
      .Property("attachedRigidbody", &Collider::attachedRigidbody)
      .Doc(": Rigidbody?", "the body it moves with; nil when static or not in the world");
  // The size is a full edge, not a half extent: a size of 1, 2, 3 on an object scaled by 2 makes a
  // box of 2, 4, 6 in the world.
  ns.Class<engine::BoxCollider, Collider>("BoxCollider")
      .Doc("A box collider")
      .Property("size", &engine::BoxCollider::size, &engine::BoxCollider::set_size)
      .Doc(": Vector3", "full edge lengths in local units, before the object's scale (default 1, 1, 1)");
  // A sphere stays round under uneven scale because one factor is used: radius 0.5 with a scale of
  // 1, 2, 3 gives 1.5.
  ns.Class<engine::SphereCollider, Collider>("SphereCollider")
      .Doc("A sphere collider")
      .Property("radius", &engine::SphereCollider::radius, &engine::SphereCollider::set_radius)
      .Doc(": number", "in local units, times the object's largest scale (default 0.5)");
  // The height includes both caps, so the defaults leave a straight part of 2 - 2 x 0.5 = 1
  // between them.
  ns.Class<engine::CapsuleCollider, Collider>("CapsuleCollider")
      .Doc("A capsule collider along one local axis")
      .Property("radius", &engine::CapsuleCollider::radius, &engine::CapsuleCollider::set_radius)
      .Doc(": number", "of the caps and the cylinder, in local units (default 0.5)")
      .Property("height", &engine::CapsuleCollider::height, &engine::CapsuleCollider::set_height)
      .Doc(": number", "end to end, caps included (default 2)")
      .Property("direction", &engine::CapsuleCollider::direction, &engine::CapsuleCollider::set_direction)
      .Doc(": integer", "the axis it lies along: 0 x, 1 y, 2 z (default 1); anything else is an error");
}

}  // namespace shell::luaapi
