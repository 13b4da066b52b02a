/*
 * Keeps a body's settings in plain fields and carries them over to Bullet once a body exists.
 * Enabling joins the current world; disabling, destroying or deleting leaves it. Mass, kinematic
 * flag and gravity changes go through the world's ResetBody, while drag and velocities are written
 * straight to the body. Forces and torques first let the world apply pending membership, then act
 * only on a dynamic body that is in the world.
 */
#include "engine/physics/Rigidbody.h"

#include "engine/core/GameObject.h"
#include "engine/physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

namespace engine {
namespace {
btVector3 Bt(Vector3 v) { return {v.x, v.y, v.z}; }
Vector3 Ev(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
}  // namespace

Rigidbody::Rigidbody() = default;
// Copies the settings only. World, body and pending velocities start at their defaults, so the
// copy shares no Bullet state with the source.
Rigidbody::Rigidbody(const Rigidbody& o)
    : Behaviour(o), mass_(o.mass_), drag_(o.drag_), isKinematic_(o.isKinematic_), useGravity_(o.useGravity_) {}

Rigidbody::~Rigidbody() {
  if (world_) world_->Remove(this);
}

void Rigidbody::OnEnable() { physics::PhysicsWorld::Current().Add(this); }
void Rigidbody::OnDisable() {
  if (world_) world_->Remove(this);
}
void Rigidbody::OnDestroy() {
  if (world_) world_->Remove(this);
}

void Rigidbody::set_mass(float m) {
  // Zero, negative, NaN and infinite masses all become 1e-7, because Bullet takes mass 0 to mean a
  // static body.
  mass_ = std::isfinite(m) && m > 0 ? m : 1e-7f;
  if (world_) world_->ResetBody(this);
}

void Rigidbody::set_isKinematic(bool k) {
  if (k == isKinematic_) return;
  isKinematic_ = k;
  if (!body_) return;
  // Out of the world, flag and mass changed, velocities and interpolation
  // cleared, back in: flipping in place leaves stale gravity and velocity.
  body_->setLinearVelocity(btVector3(0, 0, 0));
  body_->setAngularVelocity(btVector3(0, 0, 0));
  body_->setInterpolationLinearVelocity(btVector3(0, 0, 0));
  body_->setInterpolationAngularVelocity(btVector3(0, 0, 0));
  // Bullet derives a kinematic body's velocity from the gap between these two transforms, so
  // making them equal leaves no false jump.
  body_->setInterpolationWorldTransform(body_->getWorldTransform());
  if (world_) world_->ResetBody(this);
}

void Rigidbody::set_useGravity(bool g) {
  useGravity_ = g;
  if (world_) world_->ResetBody(this);
}

void Rigidbody::set_drag(float d) {
  // NaN and infinity give 0, not 1; a finite 3 gives 1. The 0.05 below is the fixed angular
  // damping.
  drag_ = std::isfinite(d) ? std::clamp(d, 0.0f, 1.0f) : 0.0f;
  if (body_) body_->setDamping(drag_, 0.05f);
}

Vector3 Rigidbody::velocity() const { return body_ ? Ev(body_->getLinearVelocity()) : pendingVelocity_; }
void Rigidbody::set_velocity(Vector3 v) {
  // Kept even when a body exists: velocity() falls back to it without one, and then returns the
  // last value set, not the last simulated.
  pendingVelocity_ = v;
  if (!body_) return;
  body_->setLinearVelocity(Bt(v));
  body_->activate(true);
}
Vector3 Rigidbody::angularVelocity() const { return body_ ? Ev(body_->getAngularVelocity()) : pendingAngular_; }
void Rigidbody::set_angularVelocity(Vector3 v) {
  pendingAngular_ = v;
  if (!body_) return;
  body_->setAngularVelocity(Bt(v));
  body_->activate(true);
}

Vector3 Rigidbody::position() const {
  // inWorld_ must imply body_, since the pointer isn't checked here or in the force methods.
  return inWorld_ ? Ev(body_->getWorldTransform().getOrigin()) : transform()->position();
}

void Rigidbody::AddForce(Vector3 f, ForceMode mode) {
  if (world_) world_->EnsureBuilt();  // colliders enabled just now join first
  if (!inWorld_ || isKinematic_) return;
  switch (mode) {
    case ForceMode::Force:
      body_->applyCentralForce(Bt(f));
      break;
    case ForceMode::Acceleration:
      // Scaling by mass cancels Bullet's division by it: f = 3 at mass 2 applies 6 and still
      // accelerates by 3.
      body_->applyCentralForce(Bt(f * mass_));
      break;
    case ForceMode::Impulse:
      body_->applyCentralImpulse(Bt(f));
      break;
    case ForceMode::VelocityChange:
      body_->setLinearVelocity(body_->getLinearVelocity() + Bt(f));
      break;
  }
  body_->activate(true);
}

void Rigidbody::AddTorque(Vector3 t, ForceMode mode) {
  if (world_) world_->EnsureBuilt();  // colliders enabled just now join first
  if (!inWorld_ || isKinematic_) return;
  switch (mode) {
    case ForceMode::Force:
      body_->applyTorque(Bt(t));
      break;
    case ForceMode::Acceleration:
      body_->applyTorque(Bt(t * mass_));
      break;
    case ForceMode::Impulse:
      body_->applyTorqueImpulse(Bt(t));
      break;
    case ForceMode::VelocityChange:
      // Added directly to the spin, so neither mass nor inertia matters.
      body_->setAngularVelocity(body_->getAngularVelocity() + Bt(t));
      break;
  }
  body_->activate(true);
}

void Rigidbody::AddExplosionForce(float force, Vector3 at, float radius) {
  if (world_) world_->EnsureBuilt();  // colliders enabled just now join first
  if (!inWorld_ || isKinematic_) return;
  Vector3 d = position() - at;
  float r = d.Magnitude();
  if (radius > 0 && r > radius) return;
  // With force 100 and radius 10, a body 4 away gets 100 * (1 - 0.4) = 60, and one exactly at 10
  // gets 0.
  float magnitude = radius > 0 ? force * (1 - r / radius) : force;
  if (r < 1e-5f) return;  // no direction at the point itself
  AddForce(d / r * magnitude, ForceMode::Force);
}

void Rigidbody::Sleep() {
  if (!body_) return;
  body_->setLinearVelocity(btVector3(0, 0, 0));
  body_->setAngularVelocity(btVector3(0, 0, 0));
  if (!isKinematic_) {
    // Forced, because the plain setter is ignored for bodies whose deactivation is disabled.
    // Kinematic bodies only lose their velocities.
    body_->forceActivationState(ISLAND_SLEEPING);
    body_->setDeactivationTime(1);
  }
}

void Rigidbody::WakeUp() {
  if (body_ && !isKinematic_) body_->activate(true);
}

// A body that is kinematic or outside the world counts as awake.
bool Rigidbody::IsSleeping() const { return !inWorld_ || isKinematic_ ? false : !body_->isActive(); }

}  // namespace engine
