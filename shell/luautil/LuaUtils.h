#pragma once
// The LuaUtils script utilities: layer masks, notifications, the device
// folder; the physics, navigation and image operations are in LuaUtils*.cpp
// next to this file. All static, main thread.
#include "engine/core/Object.h"
#include "engine/math/Shapes.h"

#include <cstdint>
#include <span>
#include <string>

namespace engine {
class Collider;
class GameObject;
}  // namespace engine

namespace shell::luautil {

// A ray-cast hit as the scripts hold it: the collider by handle, so a hit
// kept after its collider went reads a null collider. The empty record (no
// hit) has a null collider, zero vectors and distance 0.
struct RaycastHit {
  engine::Vector3 point, normal;
  float distance = 0;
  engine::ObjectId colliderId;
  engine::Collider* collider() const;
};

class LuaUtils {
 public:
  // Bitwise OR of 1 << (layer & 31); an empty list is refused.
  static std::int32_t LeftOperation(std::span<const std::int32_t> layers);
  // layers[0] with the bit of every following layer (& 31) cleared.
  static std::int32_t RLeftOperation(std::span<const std::int32_t> layers);
  // Forwards to the host's AddNotificationMessage.
  static void AddNotificationMessage(int id, int week, const std::string& time, const std::string& title,
                                     const std::string& content);
  // The nearest navigation-mesh point within 4 units, else within 50, else
  // position; layerMask is the area mask. No mesh loaded: position.
  static engine::Vector3 NavMeshSamplePosition(engine::Vector3 position, int layerMask);
  // Within 300 units, else position.
  static engine::Vector3 NavMeshSampleLongPosition(engine::Vector3 position, int layerMask);
  // Where a straight walk on the mesh from position1 toward position2 stops.
  static engine::Vector3 NavMeshRaycast(engine::Vector3 position1, engine::Vector3 position2, int layerMask);
  // The closest physics hit up to distance on the layers of layerMask.
  static RaycastHit RaycastHitRay(const engine::Ray& ray, float distance, int layerMask);
  static RaycastHit RaycastHitRay(engine::Vector3 start, engine::Vector3 direction, int layerMask, float distance);
  // Android only; elsewhere a script error.
  static std::string GetAndroidExternalStoragePath(const std::string& type);
  // A submit event, then a pointer-click event, to go itself, each with fresh
  // event data of the current UI event system (none: an error).
  static void ClickButton(engine::GameObject* go);
  // Starts the unused-asset pass on the host object; with forceGC it ends
  // with a full collection of the scripts' heap.
  static void UnloadUnusedAssets(bool forceGC);
};

}  // namespace shell::luautil
