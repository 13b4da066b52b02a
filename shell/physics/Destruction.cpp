/*
 * Area damage runs an overlap query into one shared buffer, narrows the result for sectors, and
 * hands it to a common step that breaks Destructable objects and pushes other bodies. A
 * Destructable registers itself in Awake, collects and freezes its pieces in Start, and releases
 * them when damaged by an area or by a Destructor volume. Ragdoll works apart from this, switching
 * its collected colliders and bodies together between animated and simulated.
 */
#include "shell/physics/Destruction.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"

#include <algorithm>
#include <cmath>

namespace Glazier {
using engine::Collider;
using engine::Quaternion;
using engine::Rigidbody;
using engine::Vector3;
namespace physics = engine::physics;

std::int32_t Destruction::destructableMask = 0x8000;
// Each query overwrites this buffer and the sector filter reorders it in place, so its contents
// must be used before another query runs.
std::array<Collider*, 16> Destruction::destrubaleObjs{};
// The area calls read only whether this is empty. With nothing registered they return before the
// query, so loose bodies are not pushed either.
std::set<std::int64_t> Destruction::destructableInstances;

void Destruction::RegisterInstance(std::int64_t id) { destructableInstances.insert(id); }
void Destruction::UnregisterInstance(std::int64_t id) { destructableInstances.erase(id); }

// Trigger colliders must be included in the query: Destructable::Start turns the intact object's
// own colliders into triggers.
void Destruction::ApplyDamage(Vector3 positon, float radius, float force) {
  if (destructableInstances.empty()) return;
  int n = physics::PhysicsWorld::Current().OverlapSphere(positon, radius, destrubaleObjs, destructableMask,
                                                         physics::QueryTriggers::Collide);
  Handle(n, positon, force);
}

void Destruction::ApplyDamage(Vector3 positon, Quaternion rotation, float x, float y, float z, float force) {
  if (destructableInstances.empty()) return;
  // y is used whole: the scripts' sizes are tuned to it.
  int n = physics::PhysicsWorld::Current().OverlapBox(positon, {x / 2, y, z / 2}, rotation, destrubaleObjs,
                                                      destructableMask, physics::QueryTriggers::Collide);
  Handle(n, positon, force);
}

// Queries the whole sphere, then keeps the colliders whose bounds reach into the sector between
// two planes through positon. The normals point inward: with no rotation and an angle of 90 they
// are about (0.71, 0, 0.71) and (-0.71, 0, 0.71), which leaves 45 degrees on each side of +z.
void Destruction::ApplyDamage(Vector3 positon, Quaternion rotation, float radius, float angle, float force) {
  if (destructableInstances.empty()) return;
  int n = physics::PhysicsWorld::Current().OverlapSphere(positon, radius, destrubaleObjs, destructableMask,
                                                         physics::QueryTriggers::Collide);
  Vector3 normals[2] = {(rotation * Quaternion::AngleAxis(-angle / 2, Vector3::Up())) * Vector3{1, 0, 0},
                        (rotation * Quaternion::AngleAxis(angle / 2, Vector3::Up())) * Vector3{-1, 0, 0}};
  // True when the whole box lies on the negative side of the plane; n here is the normal, not the
  // collider count. The extents weighted by |n| are the box's reach along the normal. With n = (1,
  // 0, 0), positon at the origin and center x = -2, an extent of 1 gives -1, so the box is behind;
  // an extent of 3 gives 1, so it is kept.
  auto behind = [&](const engine::Bounds& b, Vector3 n) {
    Vector3 e = b.extents;
    float d = -Vector3::Dot(n, positon);
    return Vector3::Dot(n, b.center) + d + (e.x * std::fabs(n.x) + e.y * std::fabs(n.y) + e.z * std::fabs(n.z)) < 0;
  };
  // Up to 180 degrees the wedge is where both half-spaces meet; beyond it,
  // where either one reaches (the meeting part alone would be the rest).
  bool wide = angle > 180;
  // Survivors are packed to the front of the same buffer. kept never passes i, so no unread entry
  // is overwritten.
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    engine::Bounds b = destrubaleObjs[static_cast<std::size_t>(i)]->bounds();
    bool in0 = !behind(b, normals[0]), in1 = !behind(b, normals[1]);
    if (wide ? (in0 || in1) : (in0 && in1))
      destrubaleObjs[static_cast<std::size_t>(kept++)] = destrubaleObjs[static_cast<std::size_t>(i)];
  }
  Handle(kept, positon, force);
}

void Destruction::Handle(int count, Vector3 positon, float force) {
  // A breakable object found through several of its triggers breaks once.
  std::array<const engine::GameObject*, 16> done{};
  int doneCount = 0;
  // The hits are copied into handles before any damage is applied, since the buffer is shared and
  // a collider may be gone when its turn comes. The engine:: prefix is needed because plain Handle
  // names this method here.
  std::array<engine::Handle<Collider>, 16> found;
  for (int i = 0; i < count; ++i) found[static_cast<std::size_t>(i)] = destrubaleObjs[static_cast<std::size_t>(i)];
  for (int i = 0; i < count; ++i) {
    Collider* c = found[static_cast<std::size_t>(i)].Get();
    if (!c) continue;
    engine::GameObject* go = c->gameObject();
    // A Destructable on the collider's own object takes precedence; only without one is the
    // attached body pushed.
    if (auto* d = go->GetComponent<Destructable>()) {
      if (std::find(done.begin(), done.begin() + doneCount, go) != done.begin() + doneCount) continue;
      done[static_cast<std::size_t>(doneCount++)] = go;
      // The last argument is the explosion radius for the pieces, fixed here whatever the size of
      // the queried area.
      d->ApplyDamage(force, positon, 10);
    } else if (Rigidbody* body = c->attachedRigidbody()) {
      Vector3 d = body->worldCenterOfMass() - positon;
      float r = d.Magnitude();
      // A center of mass practically at positon has no direction, so it gets a zero force instead
      // of a division by zero. Otherwise dir has length 1 and the push does not weaken with
      // distance.
      Vector3 dir = r < 0.00001f ? Vector3{} : d / r;
      body->AddForce(dir * force, engine::ForceMode::Force);
    }
  }
}

// ---- Destructable -----------------------------------------------------------

void Destructable::Awake() {
  // The id is kept so that OnDestroy removes exactly the entry inserted here.
  registered_ = InstanceId();
  Destruction::RegisterInstance(registered_);
}

void Destructable::OnDestroy() { Destruction::UnregisterInstance(registered_); }

void Destructable::Start() {
  // The object's own colliders become triggers first; the loop over the children then skips them
  // and any other trigger.
  for (Collider* c : gameObject()->GetComponents<Collider>()) {
    c->set_isTrigger(true);
    triggers_.emplace_back(c);
  }
  for (Collider* c : gameObject()->GetComponentsInChildren<Collider>(true)) {
    if (c->gameObject() == gameObject() || c->isTrigger()) continue;
    // A collider without a body could not be blown away, so it is not a piece and stays enabled.
    // Several pieces may share one body.
    Rigidbody* body = c->gameObject()->GetComponentInParent<Rigidbody>();
    if (!body) continue;
    body->set_isKinematic(true);
    c->set_enabled(false);
    // Both lists grow together: index i must name a collider and its own body, as ApplyDamage and
    // FixedUpdate rely on it.
    destrbs_.emplace_back(c);
    bodies_.emplace_back(body);
  }
}

// Each piece is made solid and dynamic before the explosion force, because a kinematic body does
// not react to forces. Pieces that no longer exist are skipped.
void Destructable::ApplyDamage(float force, Vector3 pos, float radius) {
  for (std::size_t i = 0; i < destrbs_.size(); ++i) {
    Collider* c = destrbs_[i].Get();
    Rigidbody* body = bodies_[i].Get();
    if (!c || !body) continue;
    c->set_enabled(true);
    body->set_isKinematic(false);
    body->AddExplosionForce(force, pos, radius);
  }
  for (auto& h : triggers_)
    if (Collider* c = h.Get()) c->set_enabled(false);
  updateWhenOffscreen = true;
  broken_ = true;
}

void Destructable::FixedUpdate() {
  // Pieces that fell out of the world stop.
  for (std::size_t i = 0; i < destrbs_.size(); ++i) {
    Collider* c = destrbs_[i].Get();
    Rigidbody* body = bodies_[i].Get();
    // A disabled collider marks a piece that has not been released, so an intact object is left
    // alone. With sleepHeight -100, a released body at y = -100.5 is put to sleep and one at -100
    // is not.
    if (!c || !body || !c->enabled() || body->IsSleeping()) continue;
    if (body->position().y < sleepHeight) body->Sleep();
  }
}

// ---- Destructor -------------------------------------------------------------

void Destructor::Start() {
  // Kinematic, so that forces and collisions do not move the volume.
  if (auto* body = gameObject()->GetComponent<Rigidbody>()) body->set_isKinematic(true);
}

// Only the entering collider's own object is asked for a Destructable, not its parents. The blast
// is centered on this volume, not on the point of contact.
void Destructor::OnTriggerEnter(Collider& other) {
  if (auto* d = other.gameObject()->GetComponent<Destructable>())
    d->ApplyDamage(explosionForce, transform()->position(), explosionRadius);
}

// ---- Ragdoll ----------------------------------------------------------------

void Ragdoll::Collect() {
  // Collected once, on first use, so Force and Stop also work before Start has run. Colliders or
  // bodies added later are not switched.
  if (collected_) return;
  collected_ = true;
  for (Collider* c : gameObject()->GetComponentsInChildren<Collider>(false)) colliders_.emplace_back(c);
  for (Rigidbody* b : gameObject()->GetComponentsInChildren<Rigidbody>(false)) rigidbodies_.emplace_back(b);
}

void Ragdoll::Start() {
  Collect();
  Switch(false);
}

// The two settings are opposites: simulated bones have enabled colliders and non-kinematic bodies,
// animated ones the reverse.
void Ragdoll::Switch(bool on) {
  Collect();
  for (auto& h : colliders_)
    if (Collider* c = h.Get()) c->set_enabled(on);
  for (auto& h : rigidbodies_)
    if (Rigidbody* b = h.Get()) b->set_isKinematic(!on);
  simulated_ = on;
}

void Ragdoll::Stop() { Switch(false); }

void Ragdoll::Force(Vector3 dir) {
  // Must come before the impulses, which kinematic bodies would ignore. With the defaults force 10
  // and up 0.5, dir (1, 0, 0) gives each body the impulse (10, 5, 0).
  Switch(true);
  for (auto& h : rigidbodies_)
    if (Rigidbody* b = h.Get()) b->AddForce(Vector3{dir.x, dir.y + up, dir.z} * force, engine::ForceMode::Impulse);
}

void RegisterDestructionComponents() {
  engine::ComponentRegistry::Register<Destructable>("Destructable").Field("sleepHeight", &Destructable::sleepHeight);
  engine::ComponentRegistry::Register<Destructor>("Destructor")
      .Field("explosionForce", &Destructor::explosionForce)
      .Field("explosionRadius", &Destructor::explosionRadius);
  engine::ComponentRegistry::Register<Ragdoll>("Ragdoll").Field("force", &Ragdoll::force).Field("up", &Ragdoll::up);
}

}  // namespace Glazier
