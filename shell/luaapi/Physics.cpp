// The physics queries for the scripts.
#include "engine/physics/PhysicsWorld.h"

#include "engine/physics/Collider.h"
#include "shell/luaapi/PhysicsTypes.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {
namespace {
// An empty tag: the class binding needs a C++ type to stand for the Physics table, while the state
// itself lives in the current PhysicsWorld.
struct Physics {};
}  // namespace

// The world is looked up inside the lambdas at call time and not captured at binding, so the
// bindings follow whichever world is current. Raycast goes through LuaUtils instead.
void BindPhysics(const lua::bind::Namespace& ns) {
  using engine::physics::PhysicsWorld;
  // The settings belong to the world and last beyond the call: a script that turns
  // queriesHitTriggers off for one query also changes later ones until it turns it on again.
  ns.Class<Physics>("Physics")
      .Doc(
          "Queries of the current physics world (as of the last fixed step, plus colliders added since) and its "
          "settings")
      // The hit, or nil.
      .Static("Raycast",
              [](const engine::Ray& ray, std::optional<float> distance,
                 std::optional<int> mask) -> std::optional<luautil::RaycastHit> {
                // Arguments left out become the longest ray and -1, whose 32 set bits cover layers
                // 0 to 31.
                auto hit = luautil::LuaUtils::RaycastHitRay(ray, distance.value_or(engine::physics::kMaxRayDistance),
                                                            mask.value_or(-1));
                // A record without a collider means a miss; returning nothing gives nil, so a
                // script can simply test the result.
                if (!hit.collider()) return std::nullopt;
                return hit;
              })
      .Doc("(ray: Ray, distance: number = 100000, mask: integer = -1) -> RaycastHit?",
           "the closest hit along the ray within distance (clamped to 100000) on the layers of mask, triggers "
           "included unless queriesHitTriggers is off; nil when nothing is hit (LuaUtils.RaycastHitRay gives an "
           "empty record instead)")
      // The colliders within radius (at most 256), lowest instance id first.
      .Static("OverlapSphere",
              [](engine::Vector3 center, float radius, std::optional<int> mask) {
                // Sized and not just reserved, because the query writes into existing slots and
                // the size is its limit.
                std::vector<engine::Collider*> out(256);
                // The result is the number of slots filled; exactly 256 may mean that further
                // colliders were left out.
                int n = PhysicsWorld::Current().OverlapSphere(center, radius, out, mask.value_or(-1));
                // Cuts off the unused null slots: with n = 3 the table holds three colliders, with
                // n = 0 it is empty.
                out.resize(static_cast<std::size_t>(n));
                return out;
              })
      .Doc("(center: Vector3, radius: number, mask: integer = -1) -> table",
           "the colliders overlapping the sphere on the layers of mask, each once, lowest instance id first, at "
           "most 256; triggers as for Raycast")
      .StaticProperty(
          "gravity", [] { return PhysicsWorld::Current().gravity(); },
          [](engine::Vector3 g) { PhysicsWorld::Current().set_gravity(g); })
      .Doc(": Vector3", "the acceleration of every body that uses gravity (default 0, -9.81, 0)")
      .StaticProperty(
          "queriesHitTriggers", [] { return PhysicsWorld::Current().queriesHitTriggers; },
          [](bool v) { PhysicsWorld::Current().queriesHitTriggers = v; })
      .Doc(": boolean", "whether ray casts and overlaps report trigger colliders (default true)")
      .Static("IgnoreLayerCollision",
              [](int a, int b, std::optional<bool> ignore) {
                // A call with two arguments switches collisions off. An explicit false is kept,
                // since value_or replaces only a missing value.
                PhysicsWorld::Current().IgnoreLayerCollision(a, b, ignore.value_or(true));
              })
      .Doc("(layer1: integer, layer2: integer, ignore: boolean = true)",
           "whether colliders on the two layers pass through each other (both ways); false makes them collide "
           "again; layers outside 0..31 are an error");
}

}  // namespace shell::luaapi
