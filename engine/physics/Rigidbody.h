#pragma once
// A rigid body: moves the colliders at and below its object. Dynamic bodies
// are simulated and write their transform after each fixed step; kinematic
// ones follow their transform. Forces accumulate until the next fixed step.
#include "engine/core/Behaviour.h"
#include "engine/math/Quaternion.h"

#include <memory>
#include <vector>

class btRigidBody;
class btCompoundShape;

namespace engine {

class Collider;
namespace physics {
class PhysicsWorld;
}

enum class ForceMode { Force = 0, Acceleration = 5, Impulse = 1, VelocityChange = 2 };

class Rigidbody : public Behaviour {
 public:
  Rigidbody();
  Rigidbody(const Rigidbody& other);
  ~Rigidbody() override;
  const char* TypeName() const override { return "Rigidbody"; }

  float mass() const { return mass_; }
  void set_mass(float m);
  bool isKinematic() const { return isKinematic_; }
  void set_isKinematic(bool k);
  bool useGravity() const { return useGravity_; }
  void set_useGravity(bool g);
  float drag() const { return drag_; }
  void set_drag(float d);
  Vector3 velocity() const;
  void set_velocity(Vector3 v);
  Vector3 angularVelocity() const;
  void set_angularVelocity(Vector3 v);
  Vector3 position() const;  // the body's origin, also its centre of mass
  Vector3 worldCenterOfMass() const { return position(); }

  void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
  void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);
  // Pushes away from position: force * (1 - r / radius) (force alone for
  // radius 0), nothing beyond radius, no direction within 1e-5 of it; a
  // continuous force for one step at the centre of mass.
  void AddExplosionForce(float force, Vector3 position, float radius);
  void Sleep();
  void WakeUp();
  bool IsSleeping() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class physics::PhysicsWorld;
  friend class Collider;
  float mass_ = 1, drag_ = 0;
  bool isKinematic_ = false, useGravity_ = true;
  Vector3 pendingVelocity_, pendingAngular_;
  physics::PhysicsWorld* world_ = nullptr;
  std::unique_ptr<btCompoundShape> compound_;
  std::unique_ptr<btRigidBody> body_;
  std::vector<Collider*> children_;  // solid colliders in the compound, child order
  bool inWorld_ = false;
  Vector3 lastPosition_;
  Quaternion lastRotation_;
};

}  // namespace engine
