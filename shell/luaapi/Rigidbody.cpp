#include "engine/physics/Rigidbody.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindRigidbody(const lua::bind::Namespace& ns) {
  using engine::Rigidbody;
  ns.Class<Rigidbody, engine::Behaviour>("Rigidbody")
      .Property("mass", &Rigidbody::mass, &Rigidbody::set_mass)
      .Property("isKinematic", &Rigidbody::isKinematic, &Rigidbody::set_isKinematic)
      .Property("useGravity", &Rigidbody::useGravity, &Rigidbody::set_useGravity)
      .Property("drag", &Rigidbody::drag, &Rigidbody::set_drag)
      .Property("velocity", &Rigidbody::velocity, &Rigidbody::set_velocity)
      .Property("angularVelocity", &Rigidbody::angularVelocity, &Rigidbody::set_angularVelocity)
      .Property("position", &Rigidbody::position)
      // mode: 0 force, 1 impulse, 2 velocity change, 5 acceleration
      .Method("AddForce",
              [](Rigidbody& b, engine::Vector3 f, std::optional<int> mode) {
                b.AddForce(f, static_cast<engine::ForceMode>(mode.value_or(0)));
              })
      .Method<&Rigidbody::AddExplosionForce>("AddExplosionForce")
      .Method<&Rigidbody::Sleep>("Sleep")
      .Method<&Rigidbody::WakeUp>("WakeUp")
      .Method<&Rigidbody::IsSleeping>("IsSleeping");
}

}  // namespace shell::luaapi
