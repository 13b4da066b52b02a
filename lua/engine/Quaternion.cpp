/*
 * Registers the engine's Quaternion as a Lua value type with its components, conversions, factory
 * functions and operators. Most entries bind engine functions directly; small lambdas stand in
 * where an argument is optional or a value is changed in place. Scripts hold copies, so changing
 * one quaternion does not affect the object it was read from until it is assigned back.
 */
#include "lua/engine/Engine.h"

namespace lua::engine {

void BindQuaternion(const lua::bind::Namespace& ns) {
  using ::engine::Quaternion;
  using ::engine::Vector3;
  // Euler is overloaded in C++, so each static_cast names the version meant; both share one Lua
  // name and are told apart by their arguments. The two __mul entries work the same way: a
  // Quaternion on the right combines, a Vector3 is rotated. __eq is needed because Lua otherwise
  // compares userdata by identity, and two equal copies would differ. Assigning eulerAngles
  // replaces all four components.
  ns.Class<Quaternion>("Quaternion")
      .Doc(
          "A rotation, copied by value; q1 * q2 combines, q * v rotates a Vector3. Euler angles are degrees applied z, "
          "then x, then y")
      .Constructor<>()
      .Constructor<float, float, float, float>()
      .Doc("(x: number = 0, y: number = 0, z: number = 0, w: number = 0) -> Quaternion",
           "a quaternion from its components (none: all 0; use Quaternion.identity)")
      .Property("x", &Quaternion::x)
      .Doc(": number", "component")
      .Property("y", &Quaternion::y)
      .Doc(": number", "component")
      .Property("z", &Quaternion::z)
      .Doc(": number", "component")
      .Property("w", &Quaternion::w)
      .Doc(": number", "component")
      .Property("eulerAngles", &Quaternion::EulerAngles, [](Quaternion& q, Vector3 e) { q = Quaternion::Euler(e); })
      .Doc(": Vector3", "the rotation as Euler angles in degrees; assigning sets it from them")
      .Property("normalized", &Quaternion::Normalized)
      .Doc(": Quaternion", "unit length copy")
      .Method("Set",
              [](Quaternion& q, float x, float y, float z, float w) {
                // Overwrites the script's own value with the numbers given, with no normalising
                // step here; the normalized property returns a unit copy when one is needed.
                q = {x, y, z, w};
              })
      .Doc("(x: number, y: number, z: number, w: number)", "sets the components in place")
      .StaticProperty("identity", &Quaternion::Identity)
      .Doc(": Quaternion", "no rotation")
      .Static("Euler", static_cast<Quaternion (*)(float, float, float)>(&Quaternion::Euler))
      .Static("Euler", static_cast<Quaternion (*)(Vector3)>(&Quaternion::Euler))
      .Doc("(x: number, y: number, z: number) | (euler: Vector3) -> Quaternion",
           "rotation from Euler angles in degrees")
      .Static<&Quaternion::AngleAxis>("AngleAxis")
      .Doc("(degrees: number, axis: Vector3) -> Quaternion", "rotation by degrees about axis")
      .Static("LookRotation",
              [](Vector3 forward, std::optional<Vector3> up) {
                // A missing or nil up falls back to the world's up axis, so scripts can pass
                // forward alone.
                return Quaternion::LookRotation(forward, up.value_or(Vector3::Up()));
              })
      .Doc("(forward: Vector3, up: Vector3 = Vector3.up) -> Quaternion",
           "rotation whose forward is forward, with up as close to up as it can be")
      .Static<&Quaternion::FromToRotation>("FromToRotation")
      .Doc("(from: Vector3, to: Vector3) -> Quaternion", "the rotation turning from into to")
      .Static<&Quaternion::Inverse>("Inverse")
      .Doc("(q: Quaternion) -> Quaternion", "the opposite rotation")
      .Static<&Quaternion::Slerp>("Slerp")
      .Doc("(a: Quaternion, b: Quaternion, t: number) -> Quaternion", "spherical interpolation, t clamped to 0..1")
      .Static<&Quaternion::Lerp>("Lerp")
      .Doc("(a: Quaternion, b: Quaternion, t: number) -> Quaternion",
           "linear interpolation then normalised, t clamped to 0..1")
      .Static<&Quaternion::Dot>("Dot")
      .Doc("(a: Quaternion, b: Quaternion) -> number", "dot product")
      .Static<&Quaternion::Angle>("Angle")
      .Doc("(a: Quaternion, b: Quaternion) -> number", "angle between two rotations, degrees")
      .Meta("__mul", [](Quaternion a, Quaternion b) { return a * b; })
      .Meta("__mul", [](Quaternion q, Vector3 v) { return q * v; })
      .Meta("__eq", &ValueEquals<Quaternion>)
      .Meta("__tostring", [](Quaternion q) { return ::engine::ToString(q); });
}

}  // namespace lua::engine
