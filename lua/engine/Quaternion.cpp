#include "lua/engine/Engine.h"

namespace lua::bindings {

void BindQuaternion(const lua::bind::Namespace& ns) {
  using engine::Quaternion;
  using engine::Vector3;
  ns.Class<Quaternion>("Quaternion")
      .Constructor<>()
      .Constructor<float, float, float, float>()
      .Property("x", &Quaternion::x)
      .Property("y", &Quaternion::y)
      .Property("z", &Quaternion::z)
      .Property("w", &Quaternion::w)
      .Property("eulerAngles", &Quaternion::EulerAngles, [](Quaternion& q, Vector3 e) { q = Quaternion::Euler(e); })
      .Property("normalized", &Quaternion::Normalized)
      .Method("Set",
              [](Quaternion& q, float x, float y, float z, float w) {
                q = {x, y, z, w};
              })
      .StaticProperty("identity", &Quaternion::Identity)
      .Static("Euler", static_cast<Quaternion (*)(float, float, float)>(&Quaternion::Euler))
      .Static("Euler", static_cast<Quaternion (*)(Vector3)>(&Quaternion::Euler))
      .Static<&Quaternion::AngleAxis>("AngleAxis")
      .Static("LookRotation",
              [](Vector3 forward, std::optional<Vector3> up) {
                return Quaternion::LookRotation(forward, up.value_or(Vector3::Up()));
              })
      .Static<&Quaternion::FromToRotation>("FromToRotation")
      .Static<&Quaternion::Inverse>("Inverse")
      .Static<&Quaternion::Slerp>("Slerp")
      .Static<&Quaternion::Lerp>("Lerp")
      .Static<&Quaternion::Dot>("Dot")
      .Static<&Quaternion::Angle>("Angle")
      .Meta("__mul", [](Quaternion a, Quaternion b) { return a * b; })
      .Meta("__mul", [](Quaternion q, Vector3 v) { return q * v; })
      .Meta("__eq", &ValueEquals<Quaternion>)
      .Meta("__tostring", [](Quaternion q) { return engine::ToString(q); });
}

}  // namespace lua::bindings
