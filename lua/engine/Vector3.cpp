/*
 * Registers the 3-component float vector with Lua, together with its named directions,
 * component-wise helpers and distance functions. Where the C++ type has a matching member it is
 * bound directly; the rest, such as ClampMagnitude and MoveTowards, are lambdas written here from
 * the vector's own operators. Functions that take the vector by reference change the script's
 * value in place, and those that take it by value return a new one. Multiplication has two
 * registrations so that the number may come first or second, and equality uses ValueEquals, so a
 * comparison with another type gives false.
 */
#include "lua/engine/Engine.h"

namespace lua::engine {

void BindVector3(const lua::bind::Namespace& ns) {
  using ::engine::Vector3;
  ns.Class<Vector3>("Vector3")
      .Doc("A 3-component vector of 32-bit floats, copied by value; + - * / and == work")
      .Constructor<>()
      .Constructor<float, float, float>()
      .Constructor([](float x, float y) { return Vector3(x, y, 0); })
      .Doc("(x: number = 0, y: number = 0, z: number = 0) -> Vector3", "a new vector (two numbers: z = 0)")
      .Property("x", &Vector3::x)
      .Doc(": number", "component")
      .Property("y", &Vector3::y)
      .Doc(": number", "component")
      .Property("z", &Vector3::z)
      .Doc(": number", "component")
      .Property("magnitude", &Vector3::Magnitude)
      .Doc(": number", "length")
      .Property("sqrMagnitude", &Vector3::SqrMagnitude)
      .Doc(": number", "squared length (cheaper)")
      .Property("normalized", &Vector3::Normalized)
      .Doc(": Vector3", "the same direction with length 1 (zero stays zero)")
      .Method("Set",
              [](Vector3& v, float x, float y, float z) {
                // Replaces the three components together in the script's own value. Other Lua
                // variables that refer to the same userdata see the new components as well.
                v = {x, y, z};
              })
      .Doc("(x, y, z: number)", "sets the components in place")
      .Method("Normalize", [](Vector3& v) { v = v.Normalized(); })
      .StaticProperty("zero", &Vector3::Zero)
      .Doc(": Vector3", "all 0")
      .StaticProperty("one", &Vector3::One)
      .Doc(": Vector3", "all 1")
      .StaticProperty("up", &Vector3::Up)
      .Doc(": Vector3", "(0, 1, 0)")
      .StaticProperty("down", &Vector3::Down)
      .Doc(": Vector3", "(0, -1, 0)")
      .StaticProperty("left", &Vector3::Left)
      .Doc(": Vector3", "(-1, 0, 0)")
      .StaticProperty("right", &Vector3::Right)
      .Doc(": Vector3", "(1, 0, 0)")
      .StaticProperty("forward", &Vector3::Forward)
      .Doc(": Vector3", "(0, 0, 1)")
      .StaticProperty("back", &Vector3::Back)
      .Doc(": Vector3", "(0, 0, -1)")
      .Static<&Vector3::Dot>("Dot")
      .Doc("(a: Vector3, b: Vector3) -> number", "dot product")
      .Static<&Vector3::Cross>("Cross")
      .Doc("(a: Vector3, b: Vector3) -> Vector3", "cross product")
      .Static<&Vector3::Distance>("Distance")
      .Doc("(a: Vector3, b: Vector3) -> number", "distance between two points")
      .Static<&Vector3::Lerp>("Lerp")
      .Doc("(a: Vector3, b: Vector3, t: number) -> Vector3", "a + (b - a) * t with t clamped to 0..1")
      .Static<&Vector3::LerpUnclamped>("LerpUnclamped")
      .Doc("(a: Vector3, b: Vector3, t: number) -> Vector3", "a + (b - a) * t for any t")
      .Static<&Vector3::Scale>("Scale")
      .Doc("(a: Vector3, b: Vector3) -> Vector3", "component-wise product")
      .Static<&Vector3::Min>("Min")
      .Doc("(a: Vector3, b: Vector3) -> Vector3", "component-wise minimum")
      .Static<&Vector3::Max>("Max")
      .Doc("(a: Vector3, b: Vector3) -> Vector3", "component-wise maximum")
      .Static<&Vector3::Angle>("Angle")
      .Doc("(a: Vector3, b: Vector3) -> number", "angle between the directions, degrees")
      .Static("Normalize", [](Vector3 v) { return v.Normalized(); })
      .Doc("() | (v: Vector3) -> Vector3",
           "v:Normalize() makes v length 1 in place; Vector3.Normalize(v) returns a normalised copy")
      .Static("Magnitude", [](Vector3 v) { return v.Magnitude(); })
      .Doc("(v: Vector3) -> number", "length of v")
      .Static("SqrMagnitude", [](Vector3 v) { return v.SqrMagnitude(); })
      .Doc("(v: Vector3) -> number", "squared length of v")
      .Static("ClampMagnitude",
              [](Vector3 v, float max) { return v.SqrMagnitude() > max * max ? v.Normalized() * max : v; })
      .Doc("(v: Vector3, max: number) -> Vector3", "v shortened to at most max")
      .Static("MoveTowards",
              [](Vector3 from, Vector3 to, float maxDelta) {
                // The offset still to cover; its length is compared with the step before anything
                // is divided.
                Vector3 d = to - from;
                float m = d.Magnitude();
                // Returns the target itself when it lies within reach, so repeated calls end
                // exactly on it without overshooting. From (0, 0, 0) to (10, 0, 0) with a step of
                // 3, m is 10 and the result is (3, 0, 0); with a step of 12 it is the target. The
                // test for m == 0 matters when the points coincide and the step is negative: the
                // first comparison then fails, and the division by m would produce NaN components.
                return m <= maxDelta || m == 0 ? to : from + d / m * maxDelta;
              })
      .Doc("(from: Vector3, to: Vector3, maxDelta: number) -> Vector3", "from moved toward to by at most maxDelta")
      .Meta("__add", [](Vector3 a, Vector3 b) { return a + b; })
      .Meta("__sub", [](Vector3 a, Vector3 b) { return a - b; })
      .Meta("__mul", [](Vector3 a, float s) { return a * s; })
      .Meta("__mul", [](float s, Vector3 a) { return a * s; })
      .Meta("__div", [](Vector3 a, float s) { return a / s; })
      .Meta("__unm", [](Vector3 a) { return -a; })
      .Meta("__eq", &ValueEquals<Vector3>)
      .Meta("__tostring", [](Vector3 a) { return ::engine::ToString(a); });
}

}  // namespace lua::engine
