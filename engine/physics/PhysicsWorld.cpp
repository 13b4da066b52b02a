/*
 * Runs the Bullet simulation and keeps it matched to the engine's components. Add and Remove
 * record colliders, bodies and joints and set dirty_; Rebuild later sorts colliders into body
 * compounds or standalone objects and makes the constraints. Step does that first, copies
 * transforms in, simulates, writes moved bodies back and sends the trigger events. Queries also
 * call Rebuild, so they see membership changes made since the last step. Bullet holds raw pointers
 * to shapes and bodies that the components own, so things leave the Bullet world before they are
 * freed or replaced.
 */
#include "engine/physics/PhysicsWorld.h"

#include "engine/core/FrameHooks.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/Rigidbody.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

static_assert(sizeof(btScalar) == sizeof(float), "the float build of Bullet: the double build has another ABI");

namespace engine::physics {
namespace {
// Does not own the world it points to; g_default below owns the one made on demand.
PhysicsWorld* g_current = nullptr;
std::unique_ptr<PhysicsWorld> g_default;

constexpr int kStandalone = 0;  // user index of a collider's own object
constexpr int kBody = 1;        // user index of a rigid body (compound of colliders)

btVector3 Bt(Vector3 v) { return {v.x, v.y, v.z}; }
btQuaternion Bt(Quaternion q) { return {q.x, q.y, q.z, q.w}; }
Vector3 Ev(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
Quaternion Eq(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
bool Finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// AddStandalone sets this flag on triggers, so the flag alone tells a trigger from a solid object.
bool IsTriggerObject(const btCollisionObject* o) {
  return (o->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
}
}  // namespace

// The order of the members matters: the world uses the four above it, and members are destroyed in
// reverse, so the world goes first.
struct PhysicsWorld::Impl {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
};

// The collider behind a Bullet object (and, for a body, its compound child).
Collider* PhysicsWorld::ColliderOf(const btCollisionObject* o, int child) {
  if (o == nullptr) return nullptr;
  if (o->getUserIndex() == kBody) {
    auto* b = static_cast<Rigidbody*>(o->getUserPointer());
    if (b == nullptr || b->children_.empty()) return nullptr;
    // A hit without child information arrives as -1 and falls back to the first collider of the
    // body.
    if (child < 0 || child >= static_cast<int>(b->children_.size())) return b->children_[0];
    return b->children_[static_cast<std::size_t>(child)];
  }
  return static_cast<Collider*>(o->getUserPointer());
}

// ---- hits -----------------------------------------------------------------

Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
Transform* RaycastHit::transform() const { return collider ? collider->transform() : nullptr; }

// ---- the world ------------------------------------------------------------

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {
  // All bits set: at the start each layer collides with all 32.
  std::fill(std::begin(masks_), std::end(masks_), 0xFFFFFFFFu);
  impl_->world.setGravity(Bt(gravity_));
  // The new world becomes current at once, and the destructor hands the place back to the one
  // before. The hook steps this world just while it is current.
  previous_ = g_current;
  g_current = this;
  hook_ = AddFrameHook(FramePhase::FixedStep, [this] {
    if (g_current == this) Step(Time::fixedDeltaTime());
  });
}

PhysicsWorld::~PhysicsWorld() {
  // The hook goes first so that no step can start any more, and the constraints go before the
  // bodies they refer to. Clearing the world_ pointers keeps components that outlive this world
  // from calling Remove on it.
  RemoveFrameHook(hook_);
  RemoveJoints();
  for (Joint* j : joints_) j->world_ = nullptr;
  for (Collider* c : colliders_) {
    RemoveStandalone(c);
    c->world_ = nullptr;
    c->body_ = nullptr;
  }
  for (Rigidbody* b : bodies_) {
    RemoveBodyFromWorld(b);
    b->children_.clear();
    // The compound refers to shapes that the colliders own, so it must let go of them here.
    if (b->compound_)
      while (b->compound_->getNumChildShapes() > 0) b->compound_->removeChildShapeByIndex(0);
    b->world_ = nullptr;
  }
  if (g_current == this) g_current = previous_;
}

PhysicsWorld& PhysicsWorld::Current() {
  if (g_current == nullptr) {
    // The default world is made on first need and kept, so it serves again if no other world is
    // current later.
    if (!g_default) g_default = std::make_unique<PhysicsWorld>();
    g_current = g_default.get();
  }
  return *g_current;
}
PhysicsWorld* PhysicsWorld::CurrentOrNull() { return g_current; }
void PhysicsWorld::MakeCurrent() { g_current = this; }

btDiscreteDynamicsWorld& PhysicsWorld::bullet() { return impl_->world; }

void PhysicsWorld::set_gravity(Vector3 g) {
  gravity_ = g;
  impl_->world.setGravity(Bt(g));
  // Bullet's world passes new gravity to bodies that are awake; this loop reaches the sleeping
  // ones too.
  for (Rigidbody* b : bodies_)
    if (b->body_ && b->useGravity_) b->body_->setGravity(Bt(g));
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || a > 31 || b < 0 || b > 31) throw std::out_of_range("IgnoreLayerCollision: layers are 0..31");
  // Bullet lets a pair collide when each side's mask has the other's group, so both directions are
  // kept alike. Ignoring layers 8 and 9 clears bit 9 in masks_[8] and bit 8 in masks_[9].
  auto set = [&](int x, int y) { masks_[x] = ignore ? (masks_[x] & ~(1u << y)) : (masks_[x] | (1u << y)); };
  set(a, b);
  set(b, a);
  dirty_ = true;  // proxies take their masks again
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return (masks_[a] & (1u << b)) == 0;
}

// The & 31 keeps the shift in range. Layer 31 gives a negative int, but Bullet uses just the bits.
int PhysicsWorld::GroupOf(int layer) const { return static_cast<int>(1u << (layer & 31)); }
int PhysicsWorld::MaskOf(int layer) const { return static_cast<int>(masks_[layer & 31]); }

// ---- membership -------------------------------------------------------------

void PhysicsWorld::Add(Collider* c) {
  // Adding twice leaves one entry. Nothing enters Bullet yet; the next Rebuild decides whether the
  // collider is standalone or part of a body.
  if (std::find(colliders_.begin(), colliders_.end(), c) == colliders_.end()) colliders_.push_back(c);
  c->world_ = this;
  dirty_ = true;
}

void PhysicsWorld::Remove(Collider* c) {
  RemoveStandalone(c);
  std::erase(colliders_, c);
  Rigidbody* owner = c->body_;
  c->body_ = nullptr;
  c->world_ = nullptr;
  c->childIndex_ = -1;
  // A trigger has body_ set but is not among the children, so its owner needs no rebuild. For a
  // solid collider the rebuild happens now and not at the next step, since the caller may free or
  // replace the shape right after this call.
  if (owner && std::find(owner->children_.begin(), owner->children_.end(), c) != owner->children_.end()) {
    std::erase(owner->children_, c);
    RebuildBody(owner);  // the compound must not keep this collider's shape
  }
  dirty_ = true;
}

void PhysicsWorld::Add(Rigidbody* b) {
  if (std::find(bodies_.begin(), bodies_.end(), b) == bodies_.end()) bodies_.push_back(b);
  b->world_ = this;
  if (!b->compound_) b->compound_ = std::make_unique<btCompoundShape>(false);
  if (!b->body_) {
    // Mass 0 is a placeholder until AddBodyToWorld sets the real one. There is no motion state:
    // SyncIn and WriteBack carry the transforms instead.
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, b->compound_.get());
    b->body_ = std::make_unique<btRigidBody>(info);
    b->body_->setUserIndex(kBody);
    b->body_->setUserPointer(b);
    b->body_->setLinearVelocity(Bt(b->pendingVelocity_));
    b->body_->setAngularVelocity(Bt(b->pendingAngular_));
  }
  Transform* t = b->transform();
  btTransform x(Bt(t->rotation()), Bt(t->position()));
  b->body_->setWorldTransform(x);
  b->body_->setInterpolationWorldTransform(x);
  // SyncIn compares the transform with these to notice that other code moved the object.
  b->lastPosition_ = t->position();
  b->lastRotation_ = t->rotation();
  dirty_ = true;
}

void PhysicsWorld::Remove(Rigidbody* b) {
  RemoveJoints();  // constraints must not outlive their bodies in the world
  RemoveBodyFromWorld(b);
  if (b->body_) {
    b->pendingVelocity_ = Ev(b->body_->getLinearVelocity());
    b->pendingAngular_ = Ev(b->body_->getAngularVelocity());
  }
  // Goes through the world's colliders and not children_, because triggers attached to this body
  // point to it as well. The next Rebuild looks for a new owner, perhaps a body higher up.
  for (Collider* c : colliders_)
    if (c->body_ == b) {
      RemoveStandalone(c);
      c->body_ = nullptr;
      c->childIndex_ = -1;
    }
  b->children_.clear();
  while (b->compound_ && b->compound_->getNumChildShapes() > 0) b->compound_->removeChildShapeByIndex(0);
  std::erase(bodies_, b);
  b->world_ = nullptr;
  dirty_ = true;
}

void PhysicsWorld::Add(Joint* j) {
  if (std::find(joints_.begin(), joints_.end(), j) == joints_.end()) joints_.push_back(j);
  j->world_ = this;
  dirty_ = true;
}

void PhysicsWorld::Remove(Joint* j) {
  if (j->constraint_) {
    j->constraint_->getRigidBodyA().activate(true);  // a released bone falls at once
    j->constraint_->getRigidBodyB().activate(true);
    impl_->world.removeConstraint(j->constraint_.get());
    j->constraint_.reset();
  }
  std::erase(joints_, j);
  j->world_ = nullptr;
}

void PhysicsWorld::RemoveJoints() {
  // Drops the constraints but keeps the joints listed, so AddJoints can make them again.
  for (Joint* j : joints_)
    if (j->constraint_) {
      impl_->world.removeConstraint(j->constraint_.get());
      j->constraint_.reset();
    }
}

void PhysicsWorld::AddJoints() {
  // RemoveJoints must have run before: replacing a constraint that is still in the world would
  // leave Bullet with a pointer to freed memory.
  for (Joint* j : joints_) {
    Rigidbody* a = j->gameObject()->GetComponentInParent<Rigidbody>();
    Rigidbody* other = j->connectedBody.Get();
    // A joint whose bodies are not both simulated is passed over and gets another chance when the
    // joints are next added.
    if (!a || !a->inWorld_ || (other && !other->inWorld_)) continue;
    Vector3 worldAnchor = j->transform()->TransformPoint(j->anchor);
    // Bullet wants the pivot in each body's own frame, without scale. For an unrotated body at (0,
    // 2, 0), a world anchor at (0, 3, 0) becomes (0, 1, 0).
    auto localIn = [&](Rigidbody* b) {
      return Bt(Quaternion::Inverse(b->transform()->rotation()) * (worldAnchor - b->transform()->position()));
    };
    if (other) {
      j->constraint_ = std::make_unique<btPoint2PointConstraint>(*a->body_, *other->body_, localIn(a), localIn(other));
    } else {
      j->constraint_ = std::make_unique<btPoint2PointConstraint>(*a->body_, localIn(a));
    }
    // The true turns off collision between the two linked bodies, which often overlap at the
    // joint.
    impl_->world.addConstraint(j->constraint_.get(), true);
  }
}

void PhysicsWorld::AddStandalone(Collider* c) {
  if (!c->object_) {
    c->object_ = std::make_unique<btCollisionObject>();
    c->object_->setUserIndex(kStandalone);
    c->object_->setUserPointer(c);
  }
  c->object_->setCollisionShape(c->shape_.get());
  // The old trigger flag is cleared first, so an object that is used again after isTrigger changed
  // gets the right one.
  int flags = c->object_->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
  if (c->isTrigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  c->object_->setCollisionFlags(flags | btCollisionObject::CF_STATIC_OBJECT);
  Transform* t = c->transform();
  // The centre is scaled, then turned, then moved: centre (0, 1, 0) at scale 2 on an unrotated
  // object at (5, 0, 0) lands at (5, 2, 0).
  Vector3 pos = t->position() + t->rotation() * Vector3::Scale(c->center_, t->lossyScale());
  c->object_->setWorldTransform(btTransform(Bt(t->rotation()), Bt(pos)));
  // Kept so that SyncIn can tell when the object's layer changes.
  c->layer_ = c->gameObject()->layer();
  impl_->world.addCollisionObject(c->object_.get(), GroupOf(c->layer_), MaskOf(c->layer_));
}

void PhysicsWorld::RemoveStandalone(Collider* c) {
  // An object has a broadphase handle just while it is in the world, so removing it twice does
  // nothing.
  if (c->object_ && c->object_->getBroadphaseHandle()) impl_->world.removeCollisionObject(c->object_.get());
}

void PhysicsWorld::RemoveBodyFromWorld(Rigidbody* b) {
  if (b->inWorld_) {
    impl_->world.removeRigidBody(b->body_.get());
    b->inWorld_ = false;
  }
}

void PhysicsWorld::AddBodyToWorld(Rigidbody* b) {
  btRigidBody& body = *b->body_;
  if (b->children_.empty()) return;  // nothing to collide with: not simulated
  int flags = body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT;
  btVector3 inertia(0, 0, 0);
  if (b->isKinematic_) {
    body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    body.setMassProps(0, inertia);
  } else {
    body.setCollisionFlags(flags);
    // Bullet treats mass 0 as static, so a body with no positive mass gets a tiny one and still
    // moves.
    float mass = b->mass_ > 0 ? b->mass_ : 1e-7f;
    // The inertia comes from the child shapes, so the compound has to be filled before this call.
    b->compound_->calculateLocalInertia(mass, inertia);
    body.setMassProps(mass, inertia);
  }
  body.updateInertiaTensor();
  body.setDamping(b->drag_, 0.05f);
  body.setFlags(b->useGravity_ ? 0 : BT_DISABLE_WORLD_GRAVITY);
  int layer = b->gameObject()->layer();
  impl_->world.addRigidBody(&body, GroupOf(layer), MaskOf(layer));
  // Comes after addRigidBody, which may itself give the body the world's gravity.
  body.setGravity(b->useGravity_ && !b->isKinematic_ ? Bt(gravity_) : btVector3(0, 0, 0));
  if (b->isKinematic_) {
    // A kinematic body is moved by its transform, so Bullet must not put it to sleep for seeming
    // still.
    body.setActivationState(DISABLE_DEACTIVATION);
  } else {
    // The forced call is needed after a kinematic phase: the plain setter does not replace
    // DISABLE_DEACTIVATION.
    body.forceActivationState(ACTIVE_TAG);
    body.setDeactivationTime(0);
  }
  b->inWorld_ = true;
}

void PhysicsWorld::ResetBody(Rigidbody* b) {
  // Mass, flags and layer masks are applied on entering the world, so a change takes effect by
  // leaving and entering again. A body outside the world needs nothing, as AddBodyToWorld reads
  // the fields when it enters.
  if (!b->inWorld_) return;
  RemoveJoints();
  RemoveBodyFromWorld(b);
  AddBodyToWorld(b);
  AddJoints();
}

void PhysicsWorld::RebuildBody(Rigidbody* b) {
  RemoveBodyFromWorld(b);
  while (b->compound_->getNumChildShapes() > 0) b->compound_->removeChildShapeByIndex(0);
  Transform* bt = b->transform();
  Quaternion inv = Quaternion::Inverse(bt->rotation());
  Vector3 origin = bt->position();
  // The compound's child index equals the index in children_. ColliderOf and BoundsOf rely on this
  // match.
  for (std::size_t i = 0; i < b->children_.size(); ++i) {
    Collider* c = b->children_[i];
    Transform* t = c->transform();
    Vector3 pos = t->position() + t->rotation() * Vector3::Scale(c->center_, t->lossyScale());
    // Places the collider relative to the body. With the body at (1, 0, 0) and unrotated, a
    // collider at (3, 0, 0) becomes a child at (2, 0, 0).
    btTransform local(Bt(inv * t->rotation()), Bt(inv * (pos - origin)));
    b->compound_->addChildShape(local, c->shape_.get());
    c->childIndex_ = static_cast<int>(i);
  }
  btTransform x(Bt(bt->rotation()), Bt(origin));
  b->body_->setWorldTransform(x);
  b->body_->setInterpolationWorldTransform(x);
  // Just the interpolation velocities are cleared; the real ones stay, so a rebuild does not stop
  // a moving body.
  b->body_->setInterpolationLinearVelocity(btVector3(0, 0, 0));
  b->body_->setInterpolationAngularVelocity(btVector3(0, 0, 0));
  b->lastPosition_ = origin;
  b->lastRotation_ = bt->rotation();
  AddBodyToWorld(b);
}

// The nearest enabled body in this world at or above a collider.
Rigidbody* PhysicsWorld::OwnerOf(Collider* c) const {
  // The search starts at the collider's own object. Bodies that are not in this world are skipped
  // and the search goes on upward.
  for (Transform* t = c->transform(); t; t = t->parent())
    for (auto* b : t->gameObject()->GetComponents<Rigidbody>())
      if (b->world_ == this) return b;
  return nullptr;
}

void PhysicsWorld::Rebuild() {
  if (!dirty_) return;
  dirty_ = false;
  // Constraints leave before bodies. On the way back, children_ must be complete before
  // RebuildBody fills the compounds, and the bodies must be in the world before AddJoints checks
  // them.
  RemoveJoints();
  for (Rigidbody* b : bodies_) {
    RemoveBodyFromWorld(b);
    b->children_.clear();
  }
  for (Collider* c : colliders_) {
    RemoveStandalone(c);
    c->body_ = OwnerOf(c);
    c->childIndex_ = -1;
    // A trigger stays a standalone object even under a body. Its body_ just records the
    // attachment, and SyncIn makes it follow its transform.
    if (c->body_ && !c->isTrigger_) {
      c->body_->children_.push_back(c);
    } else {
      AddStandalone(c);
    }
  }
  for (Rigidbody* b : bodies_) RebuildBody(b);
  AddJoints();
}

// ---- stepping ---------------------------------------------------------------

void PhysicsWorld::SyncIn() {
  for (Collider* c : colliders_) {
    if (!c->object_ || !c->object_->getBroadphaseHandle()) continue;
    // Bullet reads the group and mask when an object is added, so a new layer means removing and
    // adding again. AddStandalone also sets the transform, hence the continue.
    if (c->gameObject()->layer() != c->layer_) {
      RemoveStandalone(c);
      AddStandalone(c);
      continue;
    }
    Transform* t = c->transform();
    Vector3 pos = t->position() + t->rotation() * Vector3::Scale(c->center_, t->lossyScale());
    btTransform x(Bt(t->rotation()), Bt(pos));
    c->object_->setWorldTransform(x);
  }
  for (Rigidbody* b : bodies_) {
    if (!b->inWorld_) continue;
    Transform* t = b->transform();
    Vector3 p = t->position();
    Quaternion q = t->rotation();
    if (b->isKinematic_) {
      btTransform x(Bt(q), Bt(p));
      btTransform old = b->body_->getWorldTransform();
      // Bullet derives a kinematic body's velocity from the difference between these two
      // transforms. A move of 0.1 in a step of 0.02 counts as 5 units per second, which is what
      // pushes other bodies.
      b->body_->setInterpolationWorldTransform(old);
      b->body_->setWorldTransform(x);
      b->body_->getMotionState();
    } else if (!(p == b->lastPosition_) || !(q == b->lastRotation_)) {
      // Moved by other code: the body goes there.
      btTransform x(Bt(q), Bt(p));
      b->body_->setWorldTransform(x);
      b->body_->setInterpolationWorldTransform(x);
      b->body_->activate(true);
    }
  }
}

void PhysicsWorld::WriteBack() {
  for (Rigidbody* b : bodies_) {
    // Kinematic bodies take their pose from the transform, and sleeping ones have not moved.
    if (!b->inWorld_ || b->isKinematic_ || !b->body_->isActive()) continue;
    const btTransform& x = b->body_->getWorldTransform();
    Transform* t = b->transform();
    t->set_position(Ev(x.getOrigin()));
    t->set_rotation(Eq(x.getRotation()));
    // Read back from the transform instead of taken from Bullet, so that rounding on the way is
    // not mistaken for a move by other code in the next SyncIn.
    b->lastPosition_ = t->position();
    b->lastRotation_ = t->rotation();
  }
}

void PhysicsWorld::Step(float dt) {
  // Written this way round so that NaN is refused along with zero and negative times.
  if (!(dt > 0)) return;
  // Rebuild comes first because SyncIn works on the objects it puts in the world. WriteBack comes
  // before the events so that handlers see the new positions.
  Rebuild();
  SyncIn();
  impl_->world.stepSimulation(dt, 0, dt);  // exactly one internal step: one-step forces act once
  ++steps_;
  WriteBack();
  DispatchTriggers();
}

void PhysicsWorld::DispatchTriggers() {
  // Collects the pairs touching now and compares them with those of the last step to find what
  // entered, stayed or left.
  nextPairs_.clear();
  btDispatcher& d = *impl_->world.getDispatcher();
  for (int i = 0, n = d.getNumManifolds(); i < n; ++i) {
    btPersistentManifold* m = d.getManifoldByIndexInternal(i);
    const btCollisionObject* o0 = m->getBody0();
    const btCollisionObject* o1 = m->getBody1();
    if (!IsTriggerObject(o0) && !IsTriggerObject(o1)) continue;
    int touching = -1;
    // Bullet keeps contact points for shapes that are merely near each other; a distance of 0 or
    // less means they touch.
    for (int k = 0; k < m->getNumContacts(); ++k)
      if (m->getContactPoint(k).getDistance() <= 0) {
        touching = k;
        break;
      }
    if (touching < 0) continue;
    const btManifoldPoint& pt = m->getContactPoint(touching);
    Collider* c0 = ColliderOf(o0, pt.m_index0);
    Collider* c1 = ColliderOf(o1, pt.m_index1);
    if (!c0 || !c1 || c0 == c1) continue;
    // Two colliders without any body give no events, even when they overlap.
    if (!c0->attachedRigidbody() && !c1->attachedRigidbody()) continue;
    std::int64_t a = c0->InstanceId(), b = c1->InstanceId();
    // The lower id goes first, so 9 with 4 and 4 with 9 both become (4, 9) and compare as the same
    // pair.
    if (a > b) {
      std::swap(a, b);
      std::swap(c0, c1);
    }
    nextPairs_.push_back({a, b, c0, c1});
  }
  auto less = [](const TriggerPair& x, const TriggerPair& y) { return x.a < y.a || (x.a == y.a && x.b < y.b); };
  std::sort(nextPairs_.begin(), nextPairs_.end(), less);
  // The same two colliders can come up more than once; one entry is enough for one event.
  nextPairs_.erase(std::unique(nextPairs_.begin(), nextPairs_.end(),
                               [](const TriggerPair& x, const TriggerPair& y) { return x.a == y.a && x.b == y.b; }),
                   nextPairs_.end());

  enum class Kind { Enter, Stay, Exit };
  std::vector<std::pair<Kind, TriggerPair>> events;
  std::size_t i = 0, j = 0;
  // Walks both sorted lists side by side. If the last step had (1,2) and (3,4) and this one has
  // (3,4) and (5,6), the result is exit for (1,2), stay for (3,4) and enter for (5,6).
  while (i < pairs_.size() || j < nextPairs_.size()) {
    if (j == nextPairs_.size() || (i < pairs_.size() && less(pairs_[i], nextPairs_[j]))) {
      events.emplace_back(Kind::Exit, pairs_[i++]);
    } else if (i == pairs_.size() || less(nextPairs_[j], pairs_[i])) {
      events.emplace_back(Kind::Enter, nextPairs_[j++]);
    } else {
      events.emplace_back(Kind::Stay, nextPairs_[j++]);
      ++i;
    }
  }
  pairs_.swap(nextPairs_);

  // From the snapshot: handlers may destroy, disable or add colliders.
  auto deliver = [](Kind kind, Collider* self, Collider* other) {
    // The behaviours are listed before the first call and held by handle, because a handler may
    // add or destroy components on the same object.
    std::vector<Handle<Behaviour>> targets;
    for (auto* b : self->gameObject()->GetComponents<Behaviour>()) targets.emplace_back(b);
    for (auto& h : targets) {
      Behaviour* b = h.Get();
      if (!b || !b->isActiveAndEnabled() || b->IsPendingDestroy()) continue;
      Log::Guarded("trigger event", [&] {
        switch (kind) {
          case Kind::Enter:
            b->OnTriggerEnter(*other);
            break;
          case Kind::Stay:
            b->OnTriggerStay(*other);
            break;
          case Kind::Exit:
            b->OnTriggerExit(*other);
            break;
        }
      });
    }
  };
  for (auto& [kind, p] : events) {
    Collider* ca = p.ca.Get();
    Collider* cb = p.cb.Get();
    if (!ca || !cb) continue;  // destroyed: no event
    // A collider that left the world (disabled) gives no exit.
    if (kind == Kind::Exit && (ca->world_ != this || cb->world_ != this)) continue;
    deliver(kind, ca, cb);
    // Both handles are looked up again, since the first delivery may have destroyed either
    // collider.
    if ((ca = p.ca.Get()) && (cb = p.cb.Get())) deliver(kind, cb, ca);
  }
}

// ---- queries ----------------------------------------------------------------

bool PhysicsWorld::HitTriggers(QueryTriggers t) const {
  return t == QueryTriggers::Collide || (t == QueryTriggers::UseGlobal && queriesHitTriggers);
}

bool PhysicsWorld::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                           QueryTriggers triggers) {
  // Cleared first, so that a miss or refused input does not leave an earlier result behind.
  hit = RaycastHit{};
  float len = direction.Magnitude();
  if (!Finite(origin) || !std::isfinite(len) || len == 0 || !(maxDistance > 0)) return false;
  // Also turns an infinite distance into a finite one, so the end point of the ray can be
  // computed.
  maxDistance = std::min(maxDistance, kMaxRayDistance);
  Vector3 dir = direction / len;
  // Brings in colliders that were added or changed. An object that merely moved is picked up by
  // SyncIn in the next step.
  Rebuild();
  struct Callback : btCollisionWorld::ClosestRayResultCallback {
    using ClosestRayResultCallback::ClosestRayResultCallback;
    bool hitTriggers = true;
    int child = -1;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      // Tests the object's layer against the caller's mask alone. The object's own collision mask
      // plays no part, so layers that ignore each other can still be hit.
      if ((proxy->m_collisionFilterGroup & m_collisionFilterMask) == 0) return false;
      return hitTriggers || !IsTriggerObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
      // Bullet reports a hit here when it is nearer than the ones before, so the child kept last
      // belongs to the closest hit.
      child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
      return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
    }
  };
  btVector3 from = Bt(origin), to = Bt(origin + dir * maxDistance);
  Callback cb(from, to);
  cb.m_collisionFilterGroup = -1;
  cb.m_collisionFilterMask = layerMask;
  cb.hitTriggers = HitTriggers(triggers);
  impl_->world.rayTest(from, to, cb);
  if (!cb.hasHit()) return false;
  hit.collider = ColliderOf(cb.m_collisionObject, cb.child);
  if (!hit.collider) return false;
  hit.point = Ev(cb.m_hitPointWorld);
  hit.normal = Ev(cb.m_hitNormalWorld.normalized());
  // The fraction runs along the shortened ray: 0.25 of a ray 40 long is a distance of 10.
  hit.distance = cb.m_closestHitFraction * maxDistance;
  return true;
}

int PhysicsWorld::Overlap(btCollisionShape& shape, Vector3 center, Quaternion rotation, std::span<Collider*> out,
                          int layerMask, QueryTriggers triggers) {
  Rebuild();
  btCollisionObject query;
  query.setCollisionShape(&shape);
  query.setWorldTransform(btTransform(Bt(rotation), Bt(center)));
  struct Callback : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* self;
    std::vector<Collider*>* found;
    int mask;
    bool hitTriggers;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
      if (o == self || (proxy->m_collisionFilterGroup & mask) == 0) return false;
      return hitTriggers || !IsTriggerObject(o);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
      // Points with a gap are reported too and do not count as overlap.
      if (cp.getDistance() > 0) return 0;
      // The query object can be on either side of the pair.
      const btCollisionObjectWrapper* other = w0->getCollisionObject() == self ? w1 : w0;
      Collider* c = ColliderOf(other->getCollisionObject(), other->m_index);
      // One collider can give several contact points but is listed once.
      if (c && std::find(found->begin(), found->end(), c) == found->end()) found->push_back(c);
      return 0;
    }
  };
  overlapScratch_.clear();
  Callback cb;
  cb.self = &query;
  cb.found = &overlapScratch_;
  cb.mask = layerMask;
  cb.hitTriggers = HitTriggers(triggers);
  impl_->world.contactTest(&query, cb);
  // Sorting by id makes the order repeatable. When out is too short the lowest ids are kept: five
  // found with room for three returns 3.
  std::sort(overlapScratch_.begin(), overlapScratch_.end(),
            [](Collider* a, Collider* b) { return a->InstanceId() < b->InstanceId(); });
  std::size_t n = std::min(out.size(), overlapScratch_.size());
  std::copy_n(overlapScratch_.begin(), n, out.begin());
  return static_cast<int>(n);
}

int PhysicsWorld::OverlapSphere(Vector3 center, float radius, std::span<Collider*> out, int layerMask,
                                QueryTriggers triggers) {
  // A radius of 0 is allowed; negative, NaN and infinite ones find nothing.
  if (!Finite(center) || !(radius >= 0) || !std::isfinite(radius)) return 0;
  btSphereShape shape(radius);
  return Overlap(shape, center, Quaternion::Identity(), out, layerMask, triggers);
}

int PhysicsWorld::OverlapBox(Vector3 center, Vector3 halfExtents, Quaternion rotation, std::span<Collider*> out,
                             int layerMask, QueryTriggers triggers) {
  if (!Finite(center) || !Finite(halfExtents)) return 0;
  Vector3 h{std::fabs(halfExtents.x), std::fabs(halfExtents.y), std::fabs(halfExtents.z)};
  btBoxShape shape(Bt(h));
  shape.setMargin(0);  // the box is exactly its half extents
  return Overlap(shape, center, rotation, out, layerMask, triggers);
}

Bounds PhysicsWorld::BoundsOf(const Collider& c) const {
  btVector3 mn, mx;
  // A standalone object is placed by its own transform, a body's child by the body's transform
  // combined with its place in the compound. A collider in neither state gets empty bounds at its
  // object.
  if (c.object_ && c.object_->getBroadphaseHandle()) {
    c.shape_->getAabb(c.object_->getWorldTransform(), mn, mx);
  } else if (c.body_ && c.body_->inWorld_ && c.childIndex_ >= 0) {
    btTransform x = c.body_->body_->getWorldTransform() * c.body_->compound_->getChildTransform(c.childIndex_);
    c.shape_->getAabb(x, mn, mx);
  } else {
    return Bounds(c.transform()->position(), Vector3{});
  }
  Bounds b;
  b.SetMinMax(Ev(mn), Ev(mx));
  return b;
}

}  // namespace engine::physics
