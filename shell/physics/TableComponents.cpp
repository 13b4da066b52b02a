/*
 * Gives scripts trigger volumes and repeating area damage. TableTrigger builds its collider and
 * body when first given a shape, then passes on the TablePhysical of objects that enter or leave.
 * TableDestruction stores one shape with its force and hands both to Glazier::Destruction, at once
 * and again in every Update.
 */
#include "shell/physics/TableComponents.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Layers.h"
#include "engine/physics/Rigidbody.h"
#include "shell/physics/Destruction.h"

#include <cmath>

namespace shell {
namespace {
// NaN, infinite, zero and negative sizes all become 0, so no such value from a script reaches a
// collider.
float Size(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }
}  // namespace

void TableTrigger::Awake() {
  // A negative result means the name is unknown; the object then keeps its layer and the trigger
  // still works on from there.
  int layer = engine::physics::NameToLayer("Trigger");
  if (layer < 0) {
    engine::Log::Error("TableTrigger: no layer is named \"Trigger\"; '" + gameObject()->name() + "' keeps layer " +
                       std::to_string(gameObject()->layer()));
    return;
  }
  gameObject()->set_layer(layer);
}

void TableTrigger::EnsureBody() {
  // An object has one body: one it already has (a character's) stays as it is.
  if (gameObject()->GetComponent<engine::Rigidbody>()) return;
  auto* body = gameObject()->AddComponent<engine::Rigidbody>();
  // Without gravity the added body does not fall away from where the trigger was placed.
  body->set_useGravity(false);
  body->set_isKinematic(false);
}

// The first call creates the collider and later calls only resize it. It is made a trigger before
// EnsureBody adds a body, so that body never has a solid sphere.
void TableTrigger::set_Radius(float radius) {
  if (_boxCollider) return;
  if (!_sphereCollider) {
    auto* c = gameObject()->AddComponent<engine::SphereCollider>();
    c->set_isTrigger(true);
    _sphereCollider = c;
    EnsureBody();
  }
  _sphereCollider->set_radius(Size(radius));
}

// Works as set_Radius does, with each side cleaned separately: (2, -1, 3) becomes (2, 0, 3).
void TableTrigger::Rect(float x, float y, float z) {
  if (_sphereCollider) return;
  if (!_boxCollider) {
    auto* c = gameObject()->AddComponent<engine::BoxCollider>();
    c->set_isTrigger(true);
    _boxCollider = c;
    EnsureBody();
  }
  _boxCollider->set_size({Size(x), Size(y), Size(z)});
}

void TableTrigger::FixedUpdate() {
  // Destroy() only raises the flag, so calling it inside EnterEvent or ExitEvent does not remove
  // the object in the middle of the callback.
  if (_isDestroy) engine::World::Current().Destroy(gameObject());
}

void TableTrigger::OnTriggerEnter(engine::Collider& other) {
  // Objects without a TablePhysical are ignored. The event is tested as well, because calling an
  // empty std::function throws.
  if (auto* p = other.gameObject()->GetComponent<TablePhysical>(); p && EnterEvent) EnterEvent(p);
}

void TableTrigger::OnTriggerExit(engine::Collider& other) {
  if (auto* p = other.gameObject()->GetComponent<TablePhysical>(); p && ExitEvent) ExitEvent(p);
}

// Replaces any earlier shape and applies the damage before returning, without waiting for the next
// Update.
void TableDestruction::Radius(float radius, float force) {
  _type = 1;
  _radius = radius;
  _force = force;
  _playing = true;
  Apply();
}

// The sizes go on unchanged, and the query halves x and z but not y: Rect(4, 1, 2, f) covers a box
// 4 wide, 2 high and 2 deep.
void TableDestruction::Rect(float x, float y, float z, float force) {
  _type = 2;
  _x = x;
  _y = y;
  _z = z;
  _force = force;
  _playing = true;
  Apply();
}

// The angle is the full opening in degrees, so 90 reaches 45 to each side.
void TableDestruction::Sector(float radius, float angle, float force) {
  _type = 3;
  _radius = radius;
  _angle = angle;
  _force = force;
  _playing = true;
  Apply();
}

// The flag makes a second call harmless. Unlike TableTrigger, the request goes to the world
// immediately.
void TableDestruction::Destroy() {
  if (_isDestroy) return;
  _isDestroy = true;
  engine::World::Current().Destroy(gameObject());
}

void TableDestruction::Update() {
  // Nothing in this class clears _playing, so the damage repeats until the component is gone.
  if (_playing) Apply();
}

void TableDestruction::Apply() {
  // The transform is read at each application, so the area follows a moving or turning object.
  engine::Transform* t = transform();
  switch (_type) {
    case 1:
      Glazier::Destruction::ApplyDamage(t->position(), _radius, _force);
      break;
    case 2:
      Glazier::Destruction::ApplyDamage(t->position(), t->rotation(), _x, _y, _z, _force);
      break;
    case 3:
      Glazier::Destruction::ApplyDamage(t->position(), t->rotation(), _radius, _angle, _force);
      break;
    default:
      break;
  }
}

void RegisterTableComponents() {
  engine::ComponentRegistry::Register<TablePhysical>("TablePhysical").Field("Tag", &TablePhysical::Tag);
  engine::ComponentRegistry::Register<TableTrigger>("TableTrigger");
  engine::ComponentRegistry::Register<TableDestruction>("TableDestruction");
  // The breakable-scenery and physics components are registered here too, so one call covers all
  // of them.
  Glazier::RegisterDestructionComponents();
  engine::physics::RegisterPhysicsComponents();
}

}  // namespace shell
