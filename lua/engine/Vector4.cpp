/*
 * Registers the 4-component float vector with Lua as a class with its components, lengths,
 * constants, two static functions and operators. The operators take copies and return new vectors,
 * while Set takes a reference and changes the script's value. A vector times a number and a number
 * times a vector are separate registrations of the same operator. Equality goes through
 * ValueEquals, so comparing with a value of another type gives false.
 */
#include "lua/engine/Engine.h"

namespace lua::engine {

void BindVector4(const lua::bind::Namespace& ns) {
  using ::engine::Vector4;
  ns.Class<Vector4>("Vector4")
      .Doc("A 4-component vector of 32-bit floats, copied by value; + - * / and == work")
      .Constructor<>()
      .Constructor<float, float, float, float>()
      .Doc("(x: number = 0, y: number = 0, z: number = 0, w: number = 0) -> Vector4", "a new vector")
      .Property("x", &Vector4::x)
      .Doc(": number", "component")
      .Property("y", &Vector4::y)
      .Doc(": number", "component")
      .Property("z", &Vector4::z)
      .Doc(": number", "component")
      .Property("w", &Vector4::w)
      .Doc(": number", "component")
      .Property("magnitude", &Vector4::Magnitude)
      .Doc(": number", "length")
      .Property("sqrMagnitude", &Vector4::SqrMagnitude)
      .Doc(": number", "squared length (cheaper)")
      .Method("Set",
              [](Vector4& v, float x, float y, float z, float w) {
                // All four components are replaced in one assignment. Variables in Lua that share
                // this userdata see the change, since assigning one variable to another there does
                // not copy the vector.
                v = {x, y, z, w};
              })
      .Doc("(x, y, z, w: number)", "sets the components in place")
      .StaticProperty("zero", [] { return Vector4(0, 0, 0, 0); })
      .Doc(": Vector4", "all 0")
      .StaticProperty("one", [] { return Vector4(1, 1, 1, 1); })
      .Doc(": Vector4", "all 1")
      .Static<&Vector4::Dot>("Dot")
      .Doc("(a: Vector4, b: Vector4) -> number", "dot product")
      .Static<&Vector4::Lerp>("Lerp")
      .Doc("(a: Vector4, b: Vector4, t: number) -> Vector4", "a + (b - a) * t with t clamped to 0..1")
      .Meta("__add", [](Vector4 a, Vector4 b) { return a + b; })
      .Meta("__sub", [](Vector4 a, Vector4 b) { return a - b; })
      .Meta("__mul", [](Vector4 a, float s) { return a * s; })
      .Meta("__mul", [](float s, Vector4 a) { return a * s; })
      .Meta("__div", [](Vector4 a, float s) { return a / s; })
      .Meta("__unm", [](Vector4 a) { return -a; })
      .Meta("__eq", &ValueEquals<Vector4>)
      .Meta("__tostring", [](Vector4 a) { return ::engine::ToString(a); });
}

}  // namespace lua::engine
