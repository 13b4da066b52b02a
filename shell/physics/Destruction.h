#pragma once
// Breakable scenery and ragdolls. A breakable object (Destructable) is an
// intact object whose pieces are kinematic bodies with disabled colliders;
// area damage (Destruction) finds breakable objects on layer 15 through their
// trigger colliders and breaks them, and pushes loose bodies in the area.
// Ragdoll switches a character's physics bones between animated and
// simulated. Main thread and the fixed step only.
#include "engine/core/Behaviour.h"
#include "engine/math/Quaternion.h"

#include <array>
#include <cstdint>
#include <set>
#include <vector>

namespace engine {
class Collider;
class Rigidbody;
}  // namespace engine

namespace Glazier {

class Destruction {
 public:
  static std::int32_t destructableMask;  // 0x8000: layer 15
  // The result buffer of the queries: at most 16 colliders handled per query.
  static std::array<engine::Collider*, 16> destrubaleObjs;
  static std::set<std::int64_t> destructableInstances;

  static void RegisterInstance(std::int64_t instanceID);
  static void UnregisterInstance(std::int64_t instanceID);

  // Sphere of radius around positon.
  static void ApplyDamage(engine::Vector3 positon, float radius, float force);
  // Oriented box of size x, y, z: half extents (x / 2, y, z / 2).
  static void ApplyDamage(engine::Vector3 positon, engine::Quaternion rotation, float x, float y, float z, float force);
  // The part of the sphere within angle degrees around rotation's forward
  // direction (wider than 180 degrees: the union of the two half-spaces).
  static void ApplyDamage(engine::Vector3 positon, engine::Quaternion rotation, float radius, float angle, float force);

 private:
  static void Handle(int count, engine::Vector3 positon, float force);
};

class Destructable : public engine::Behaviour {
 public:
  Destructable() = default;
  // A copy starts intact and finds its own pieces.
  Destructable(const Destructable& o) : Behaviour(o), sleepHeight(o.sleepHeight) {}
  const char* TypeName() const override { return "Destructable"; }
  float sleepHeight = -100;

  // Breaks the object: pieces dynamic and blown away from pos, triggers off.
  void ApplyDamage(float force, engine::Vector3 pos, float radius);
  bool broken() const { return broken_; }
  const std::vector<engine::Handle<engine::Collider>>& triggers() const { return triggers_; }
  const std::vector<engine::Handle<engine::Collider>>& destrbs() const { return destrbs_; }
  // Set when broken: the skinned pieces keep their bounds while off screen.
  bool updateWhenOffscreen = false;

  void Awake() override;
  void Start() override;
  void FixedUpdate() override;
  void OnDestroy() override;

 private:
  std::vector<engine::Handle<engine::Collider>> triggers_;
  std::vector<engine::Handle<engine::Collider>> destrbs_;
  std::vector<engine::Handle<engine::Rigidbody>> bodies_;  // the pieces' bodies, as destrbs_
  std::int64_t registered_ = 0;
  bool broken_ = false;
};

// A trigger volume that breaks the breakable objects entering it.
class Destructor : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "Destructor"; }
  float explosionForce = 100;
  float explosionRadius = 1;
  void Start() override;
  void OnTriggerEnter(engine::Collider& other) override;
};

class Ragdoll : public engine::Behaviour {
 public:
  Ragdoll() = default;
  Ragdoll(const Ragdoll& o) : Behaviour(o), force(o.force), up(o.up) {}
  const char* TypeName() const override { return "Ragdoll"; }
  float force = 10;
  float up = 0.5f;

  // Back to animated bones: colliders off, bodies kinematic.
  void Stop();
  // Simulated bones, each pushed by an impulse force * (dir.x, dir.y + up, dir.z).
  void Force(engine::Vector3 dir);
  bool simulated() const { return simulated_; }

  void Start() override;

 private:
  void Switch(bool on);
  void Collect();
  std::vector<engine::Handle<engine::Collider>> colliders_;
  std::vector<engine::Handle<engine::Rigidbody>> rigidbodies_;
  bool collected_ = false, simulated_ = false;
};

// Registers these component types with the component registry.
void RegisterDestructionComponents();

}  // namespace Glazier
