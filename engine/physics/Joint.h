#pragma once
// A ball joint between the body on this object and connectedBody (or the
// world when that is null), at `anchor` in this object's local space: enough
// for ragdoll bones. It acts while both bodies are simulated.
#include "engine/core/Behaviour.h"
#include "engine/math/Vector.h"

#include <memory>

class btTypedConstraint;

namespace engine {

class Rigidbody;
namespace physics {
class PhysicsWorld;
}

class Joint : public Behaviour {
 public:
  Joint();
  Joint(const Joint& other);
  ~Joint() override;
  const char* TypeName() const override { return "Joint"; }

  Handle<Rigidbody> connectedBody;
  Vector3 anchor;

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class physics::PhysicsWorld;
  physics::PhysicsWorld* world_ = nullptr;
  std::unique_ptr<btTypedConstraint> constraint_;
};

}  // namespace engine
