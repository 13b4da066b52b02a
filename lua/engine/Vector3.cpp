#include "lua/engine/Engine.h"

namespace lua::bindings {

void BindVector3(const lua::bind::Namespace& ns) {
  using engine::Vector3;
  ns.Class<Vector3>("Vector3")
      .Constructor<>()
      .Constructor<float, float, float>()
      .Constructor([](float x, float y) { return Vector3(x, y, 0); })
      .Property("x", &Vector3::x)
      .Property("y", &Vector3::y)
      .Property("z", &Vector3::z)
      .Property("magnitude", &Vector3::Magnitude)
      .Property("sqrMagnitude", &Vector3::SqrMagnitude)
      .Property("normalized", &Vector3::Normalized)
      .Method("Set",
              [](Vector3& v, float x, float y, float z) {
                v = {x, y, z};
              })
      .Method("Normalize", [](Vector3& v) { v = v.Normalized(); })
      .StaticProperty("zero", &Vector3::Zero)
      .StaticProperty("one", &Vector3::One)
      .StaticProperty("up", &Vector3::Up)
      .StaticProperty("down", &Vector3::Down)
      .StaticProperty("left", &Vector3::Left)
      .StaticProperty("right", &Vector3::Right)
      .StaticProperty("forward", &Vector3::Forward)
      .StaticProperty("back", &Vector3::Back)
      .Static<&Vector3::Dot>("Dot")
      .Static<&Vector3::Cross>("Cross")
      .Static<&Vector3::Distance>("Distance")
      .Static<&Vector3::Lerp>("Lerp")
      .Static<&Vector3::LerpUnclamped>("LerpUnclamped")
      .Static<&Vector3::Scale>("Scale")
      .Static<&Vector3::Min>("Min")
      .Static<&Vector3::Max>("Max")
      .Static<&Vector3::Angle>("Angle")
      .Static("Normalize", [](Vector3 v) { return v.Normalized(); })
      .Static("Magnitude", [](Vector3 v) { return v.Magnitude(); })
      .Static("SqrMagnitude", [](Vector3 v) { return v.SqrMagnitude(); })
      .Static("ClampMagnitude",
              [](Vector3 v, float max) { return v.SqrMagnitude() > max * max ? v.Normalized() * max : v; })
      .Static("MoveTowards",
              [](Vector3 from, Vector3 to, float maxDelta) {
                Vector3 d = to - from;
                float m = d.Magnitude();
                return m <= maxDelta || m == 0 ? to : from + d / m * maxDelta;
              })
      .Meta("__add", [](Vector3 a, Vector3 b) { return a + b; })
      .Meta("__sub", [](Vector3 a, Vector3 b) { return a - b; })
      .Meta("__mul", [](Vector3 a, float s) { return a * s; })
      .Meta("__mul", [](float s, Vector3 a) { return a * s; })
      .Meta("__div", [](Vector3 a, float s) { return a / s; })
      .Meta("__unm", [](Vector3 a) { return -a; })
      .Meta("__eq", &ValueEquals<Vector3>)
      .Meta("__tostring", [](Vector3 a) { return engine::ToString(a); });
}

}  // namespace lua::bindings
