/*
 * Registers the 2-component float vector with Lua as a class, in one chained expression where each
 * Doc text describes the entry before it. Lambdas that change a vector take it by reference and so
 * write to the value the script holds, while the operators take copies and return a new vector.
 * Multiplication is registered twice so that the number may stand on either side. Equality goes
 * through ValueEquals, which answers false rather than raising when the other operand is of
 * another type.
 */
#include "lua/engine/Engine.h"

namespace lua::engine {

void BindVector2(const lua::bind::Namespace& ns) {
  using ::engine::Vector2;
  ns.Class<Vector2>("Vector2")
      .Doc("A 2-component vector of 32-bit floats, copied by value; + - * / and == work")
      .Constructor<>()
      .Constructor<float, float>()
      .Doc("(x: number = 0, y: number = 0) -> Vector2", "a new vector")
      .Property("x", &Vector2::x)
      .Doc(": number", "component")
      .Property("y", &Vector2::y)
      .Doc(": number", "component")
      .Property("magnitude", &Vector2::Magnitude)
      .Doc(": number", "length")
      .Property("sqrMagnitude", &Vector2::SqrMagnitude)
      .Doc(": number", "squared length (cheaper)")
      .Property("normalized", &Vector2::Normalized)
      .Doc(": Vector2", "the same direction with length 1 (zero stays zero)")
      .Method("Set",
              [](Vector2& v, float x, float y) {
                // Writes through the reference, so Lua variables that share this userdata see the
                // change too. After b = a, a call a:Set(1, 2) makes b read (1, 2) as well, because
                // Lua assignment copies the reference and not the vector.
                v = {x, y};
              })
      .Doc("(x, y: number)", "sets the components in place")
      .Method("Normalize", [](Vector2& v) { v = v.Normalized(); })
      .Doc("()", "makes this vector length 1 in place")
      .StaticProperty("zero", [] { return Vector2(0, 0); })
      .Doc(": Vector2", "all 0")
      .StaticProperty("one", [] { return Vector2(1, 1); })
      .Doc(": Vector2", "all 1")
      .StaticProperty("up", [] { return Vector2(0, 1); })
      .Doc(": Vector2", "(0, 1)")
      .StaticProperty("down", [] { return Vector2(0, -1); })
      .Doc(": Vector2", "(0, -1)")
      .StaticProperty("left", [] { return Vector2(-1, 0); })
      .Doc(": Vector2", "(-1, 0)")
      .StaticProperty("right", [] { return Vector2(1, 0); })
      .Doc(": Vector2", "(1, 0)")
      .Static<&Vector2::Dot>("Dot")
      .Doc("(a: Vector2, b: Vector2) -> number", "dot product")
      .Static<&Vector2::Distance>("Distance")
      .Doc("(a: Vector2, b: Vector2) -> number", "distance between two points")
      .Static<&Vector2::Lerp>("Lerp")
      .Doc("(a: Vector2, b: Vector2, t: number) -> Vector2", "a + (b - a) * t with t clamped to 0..1")
      .Meta("__add", [](Vector2 a, Vector2 b) { return a + b; })
      .Meta("__sub", [](Vector2 a, Vector2 b) { return a - b; })
      .Meta("__mul", [](Vector2 a, float s) { return a * s; })
      .Meta("__mul", [](float s, Vector2 a) { return a * s; })
      .Meta("__div", [](Vector2 a, float s) { return a / s; })
      .Meta("__unm", [](Vector2 a) { return -a; })
      .Meta("__eq", &ValueEquals<Vector2>)
      .Meta("__tostring", [](Vector2 a) { return ::engine::ToString(a); });
}

}  // namespace lua::engine
