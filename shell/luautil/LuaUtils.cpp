/*
 * Builds bit masks from layer lists and answers navigation-mesh and physics queries in plain
 * values that scripts can hold. Mask arithmetic stays in unsigned 32-bit values and is cast to
 * signed only on return. The navigation queries fetch the current mesh on each call and fall back
 * to an input position when there is none. Both ray casts end in one overload, which stores the
 * collider's id in its result, and collider() looks that id up again when asked.
 */
#include "shell/luautil/LuaUtils.h"

#include "engine/nav/NavMesh.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "shell/host/TotalManager.h"

#include <stdexcept>

namespace shell::luautil {
namespace {
// "modulo 32" as the bit position: -1 is bit 31, never a negative shift.
std::uint32_t Bit(std::int32_t layer) { return 1u << (static_cast<std::uint32_t>(layer) & 31u); }
}  // namespace

// {0, 3} gives 1 | 8 = 9. A repeated layer changes nothing, and a list with layer 31 or -1 returns
// a negative number.
std::int32_t LuaUtils::LeftOperation(std::span<const std::int32_t> layers) {
  if (layers.empty()) throw std::invalid_argument("LeftOperation: the layer list is empty");
  std::uint32_t mask = 0;
  for (std::int32_t l : layers) mask |= Bit(l);
  return static_cast<std::int32_t>(mask);
}

// The first element is a ready mask, not a layer number: {-1, 8} starts with all bits set, clears
// bit 8 and returns -257.
std::int32_t LuaUtils::RLeftOperation(std::span<const std::int32_t> layers) {
  if (layers.empty()) throw std::invalid_argument("RLeftOperation: the layer list is empty");
  auto mask = static_cast<std::uint32_t>(layers[0]);
  for (std::size_t i = 1; i < layers.size(); ++i) mask &= ~Bit(layers[i]);
  return static_cast<std::int32_t>(mask);
}

engine::Collider* RaycastHit::collider() const {
  return static_cast<engine::Collider*>(engine::Object::Resolve(colliderId));
}

engine::Vector3 LuaUtils::NavMeshSamplePosition(engine::Vector3 position, int layerMask) {
  auto mesh = engine::nav::NavMesh::Current();
  engine::nav::NavMeshHit hit;
  if (mesh && (mesh->SamplePosition(position, hit, 4, layerMask) || mesh->SamplePosition(position, hit, 50, layerMask)))
    return hit.position;
  return position;
}

engine::Vector3 LuaUtils::NavMeshSampleLongPosition(engine::Vector3 position, int layerMask) {
  auto mesh = engine::nav::NavMesh::Current();
  engine::nav::NavMeshHit hit;
  if (mesh && mesh->SamplePosition(position, hit, 300, layerMask)) return hit.position;
  return position;
}

engine::Vector3 LuaUtils::NavMeshRaycast(engine::Vector3 position1, engine::Vector3 position2, int layerMask) {
  auto mesh = engine::nav::NavMesh::Current();
  if (!mesh) return position1;
  engine::nav::NavMeshHit hit;
  mesh->Raycast(position1, position2, hit, layerMask);
  return hit.position;
}

// distance and layerMask stand in opposite order in the two overloads, and swapped arguments would
// still compile through implicit conversion.
RaycastHit LuaUtils::RaycastHitRay(const engine::Ray& ray, float distance, int layerMask) {
  return RaycastHitRay(ray.origin, ray.direction, layerMask, distance);
}

RaycastHit LuaUtils::RaycastHitRay(engine::Vector3 start, engine::Vector3 direction, int layerMask, float distance) {
  engine::physics::RaycastHit hit;
  RaycastHit out;
  // A miss returns out as constructed, so a null collider() is what tells it from a hit.
  if (!engine::physics::PhysicsWorld::Current().Raycast(start, direction, hit, distance, layerMask)) return out;
  out.point = hit.point;
  out.normal = hit.normal;
  out.distance = hit.distance;
  out.colliderId = hit.collider->Id();
  return out;
}

void LuaUtils::AddNotificationMessage(int id, int week, const std::string& time, const std::string& title,
                                      const std::string& content) {
  TotalManager::GetInstance().AddNotificationMessage(id, week, time, title, content);
}

std::string LuaUtils::GetAndroidExternalStoragePath(const std::string&) {
  throw std::runtime_error("GetAndroidExternalStoragePath: Android only");
}

}  // namespace shell::luautil
