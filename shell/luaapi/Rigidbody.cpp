/*
 * Gives scripts control of a physics body: its mass and damping, its velocities, pushes and sleep.
 * Forces act in the fixed step and only on dynamic bodies, so a script sees their effect on
 * position after that step and not right after the call.
 */
#include "engine/physics/Rigidbody.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindRigidbody(const lua::bind::Namespace& ns) {
  using engine::Rigidbody;
  // Order matters: switching isKinematic clears both velocities, so set a velocity after the
  // switch, and setting one after Sleep wakes the body again. AddExplosionForce weakens with
  // distance: a force of 100 with radius 4 pushes a body 2 units away with 100 * (1 - 2 / 4) = 50.
  ns.Class<Rigidbody, engine::Behaviour>("Rigidbody")
      .Doc(
          "A rigid body (a component): moves the colliders at and below its object. Dynamic bodies are simulated "
          "in the fixed step and write their transform; kinematic ones follow their transform")
      .Property("mass", &Rigidbody::mass, &Rigidbody::set_mass)
      .Doc(": number", "kilograms (default 1); 0, negative or non-finite becomes a tiny positive mass")
      .Property("isKinematic", &Rigidbody::isKinematic, &Rigidbody::set_isKinematic)
      .Doc(": boolean",
           "true: moved only by its transform, never by forces (default false); switching clears both "
           "velocities")
      .Property("useGravity", &Rigidbody::useGravity, &Rigidbody::set_useGravity)
      .Doc(": boolean", "whether Physics.gravity pulls it (default true)")
      .Property("drag", &Rigidbody::drag, &Rigidbody::set_drag)
      .Doc(": number", "linear damping, the fraction of velocity lost per second, clamped to 0..1 (default 0)")
      .Property("velocity", &Rigidbody::velocity, &Rigidbody::set_velocity)
      .Doc(": Vector3", "units per second; setting it wakes the body")
      .Property("angularVelocity", &Rigidbody::angularVelocity, &Rigidbody::set_angularVelocity)
      .Doc(": Vector3", "radians per second about each world axis")
      .Property("position", &Rigidbody::position)
      .Doc(": Vector3",
           "read-only: the body's origin (also its centre of mass) as of the last fixed step; the "
           "transform's position while not in the world")
      // mode: 0 force, 1 impulse, 2 velocity change, 5 acceleration
      .Method("AddForce",
              [](Rigidbody& b, engine::Vector3 f, std::optional<int> mode) {
                // A mode left out is 0, a plain force. The cast takes the script's number as the
                // enum's own value, so renumbering ForceMode would change what scripts get. For a
                // mass of 2, a push of 10 adds a speed of 5 as an impulse (1) but 10 as a velocity
                // change (2).
                b.AddForce(f, static_cast<engine::ForceMode>(mode.value_or(0)));
              })
      .Doc("(force: Vector3, mode: integer = 0)",
           "pushes a dynamic body at its centre of mass (ignored while kinematic or not in the world): mode 0 a "
           "force for the next fixed step, 1 an impulse, 2 a velocity change, 5 an acceleration (force * mass); "
           "other modes do nothing")
      .Method<&Rigidbody::AddExplosionForce>("AddExplosionForce")
      .Doc("(force: number, position: Vector3, radius: number)",
           "pushes away from position with force * (1 - distance / radius) (force alone for radius 0), as a force "
           "for one fixed step; nothing beyond radius, at the point itself or while kinematic")
      .Method<&Rigidbody::Sleep>("Sleep")
      .Doc("()", "stops it (both velocities 0) and, when dynamic, puts it to sleep until something wakes it")
      .Method<&Rigidbody::WakeUp>("WakeUp")
      .Doc("()", "makes a sleeping dynamic body simulated again")
      .Method<&Rigidbody::IsSleeping>("IsSleeping")
      .Doc("() -> boolean", "whether a dynamic body in the world is asleep (always false for kinematic ones)");
}

}  // namespace shell::luaapi
