#pragma once
// The physics scene on Bullet (float build). One world is current at a time;
// colliders, bodies and joints join it when enabled. Each fixed step of the
// frame (the FixedStep hook, after FixedUpdate) runs, in order: transforms of
// kinematic bodies and static colliders into the world, one Bullet step of
// the fixed delta, dynamic bodies back into their transforms, then trigger
// enter/stay/exit to behaviours. Queries see the world as of the last step
// (and colliders added since). Layers: a collider's object layer; a mask
// selects layers bit by bit; the layer matrix decides which layers collide.
#include "engine/core/Object.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Shapes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class btDiscreteDynamicsWorld;
class btCollisionObject;
class btCollisionShape;

namespace engine {
class Collider;
class Rigidbody;
class Joint;
class Transform;
}  // namespace engine

namespace engine::physics {

// Far rays lose precision in float: infinite and larger distances are clamped.
inline constexpr float kMaxRayDistance = 100000.0f;

enum class QueryTriggers { UseGlobal, Ignore, Collide };

struct RaycastHit {
  Vector3 point, normal;
  float distance = 0;
  Collider* collider = nullptr;  // null: nothing was hit
  Rigidbody* rigidbody() const;
  Transform* transform() const;
};

class PhysicsWorld {
 public:
  PhysicsWorld();  // becomes current
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // The current world; one is made (and kept for the process) if there is none.
  static PhysicsWorld& Current();
  static PhysicsWorld* CurrentOrNull();
  void MakeCurrent();

  Vector3 gravity() const { return gravity_; }
  void set_gravity(Vector3 g);
  bool queriesHitTriggers = true;
  void IgnoreLayerCollision(int a, int b, bool ignore = true);
  bool GetIgnoreLayerCollision(int a, int b) const;

  // One fixed step of dt seconds (the frame loop calls it; tests may too).
  void Step(float dt);
  // Steps run by the frame hook while this world is current.
  long long StepCount() const { return steps_; }

  // A zero, NaN or infinite direction hits nothing; maxDistance is clamped
  // to kMaxRayDistance.
  bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance = kMaxRayDistance,
               int layerMask = -1, QueryTriggers triggers = QueryTriggers::UseGlobal);
  // Colliders overlapping the shape, each once, lowest instance id first, at
  // most out.size() of them; returns how many were written. No allocation
  // once warmed up.
  int OverlapSphere(Vector3 center, float radius, std::span<Collider*> out, int layerMask = -1,
                    QueryTriggers triggers = QueryTriggers::UseGlobal);
  int OverlapBox(Vector3 center, Vector3 halfExtents, Quaternion rotation, std::span<Collider*> out, int layerMask = -1,
                 QueryTriggers triggers = QueryTriggers::UseGlobal);

  std::size_t TriggerPairCount() const { return pairs_.size(); }
  btDiscreteDynamicsWorld& bullet();  // for tests and benchmarks

  // Membership (the components call these).
  void Add(Collider* c);
  void Remove(Collider* c);
  void Add(Rigidbody* b);
  void Remove(Rigidbody* b);
  void Add(Joint* j);
  void Remove(Joint* j);
  void MarkDirty() { dirty_ = true; }
  void RebuildBody(Rigidbody* b);
  // Takes a body out and puts it back with its current mass, kinematic flag
  // and gravity (velocities stay unless the caller reset them).
  void ResetBody(Rigidbody* b);
  // Applies pending membership changes now (queries and steps do it themselves).
  void EnsureBuilt() { Rebuild(); }
  Bounds BoundsOf(const Collider& c) const;
  Rigidbody* OwnerOf(Collider* c) const;

 private:
  struct Impl;
  // A trigger pair of the last step: instance ids a < b and their colliders.
  struct TriggerPair {
    std::int64_t a, b;
    Handle<Collider> ca, cb;
  };
  static Collider* ColliderOf(const btCollisionObject* o, int child);
  void Rebuild();
  void SyncIn();
  void WriteBack();
  void DispatchTriggers();
  int Overlap(btCollisionShape& shape, Vector3 center, Quaternion rotation, std::span<Collider*> out, int layerMask,
              QueryTriggers triggers);
  bool HitTriggers(QueryTriggers t) const;
  void AddStandalone(Collider* c);
  void RemoveStandalone(Collider* c);
  void AddBodyToWorld(Rigidbody* b);
  void RemoveBodyFromWorld(Rigidbody* b);
  void RemoveJoints();
  void AddJoints();
  int GroupOf(int layer) const;
  int MaskOf(int layer) const;

  std::unique_ptr<Impl> impl_;
  Vector3 gravity_{0, -9.81f, 0};
  std::uint32_t masks_[32];
  std::vector<Collider*> colliders_;
  std::vector<Rigidbody*> bodies_;
  std::vector<Joint*> joints_;
  bool dirty_ = false;
  long long steps_ = 0;
  int hook_ = 0;
  PhysicsWorld* previous_ = nullptr;
  std::vector<TriggerPair> pairs_, nextPairs_;  // sorted by (a, b)
  std::vector<Collider*> overlapScratch_;
};

}  // namespace engine::physics
