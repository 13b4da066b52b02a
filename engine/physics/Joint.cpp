/*
 * Enters a joint into the current physics world on enable and takes it out on disable or
 * destruction; the world makes the constraint.
 */
#include "engine/physics/Joint.h"

#include "engine/physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>

namespace engine {

Joint::Joint() = default;
Joint::Joint(const Joint& o) : Behaviour(o), connectedBody(o.connectedBody), anchor(o.anchor) {}
Joint::~Joint() {
  if (world_) world_->Remove(this);
}
void Joint::OnEnable() { physics::PhysicsWorld::Current().Add(this); }
void Joint::OnDisable() {
  if (world_) world_->Remove(this);
}

}  // namespace engine
