// The physics queries for the scripts.
#include "engine/physics/PhysicsWorld.h"

#include "engine/physics/Collider.h"
#include "shell/luaapi/PhysicsTypes.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {
namespace {
struct Physics {};
}  // namespace

void BindPhysics(const lua::bind::Namespace& ns) {
  using engine::physics::PhysicsWorld;
  ns.Class<Physics>("Physics")
      // The hit, or nil.
      .Static("Raycast",
              [](const engine::Ray& ray, std::optional<float> distance,
                 std::optional<int> mask) -> std::optional<luautil::RaycastHit> {
                auto hit = luautil::LuaUtils::RaycastHitRay(ray, distance.value_or(engine::physics::kMaxRayDistance),
                                                            mask.value_or(-1));
                if (!hit.collider()) return std::nullopt;
                return hit;
              })
      // The colliders within radius (at most 256), lowest instance id first.
      .Static("OverlapSphere",
              [](engine::Vector3 center, float radius, std::optional<int> mask) {
                std::vector<engine::Collider*> out(256);
                int n = PhysicsWorld::Current().OverlapSphere(center, radius, out, mask.value_or(-1));
                out.resize(static_cast<std::size_t>(n));
                return out;
              })
      .StaticProperty(
          "gravity", [] { return PhysicsWorld::Current().gravity(); },
          [](engine::Vector3 g) { PhysicsWorld::Current().set_gravity(g); })
      .StaticProperty(
          "queriesHitTriggers", [] { return PhysicsWorld::Current().queriesHitTriggers; },
          [](bool v) { PhysicsWorld::Current().queriesHitTriggers = v; })
      .Static("IgnoreLayerCollision", [](int a, int b, std::optional<bool> ignore) {
        PhysicsWorld::Current().IgnoreLayerCollision(a, b, ignore.value_or(true));
      });
}

}  // namespace shell::luaapi
