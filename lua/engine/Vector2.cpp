#include "lua/engine/Engine.h"

namespace lua::bindings {

void BindVector2(const lua::bind::Namespace& ns) {
  using engine::Vector2;
  ns.Class<Vector2>("Vector2")
      .Constructor<>()
      .Constructor<float, float>()
      .Property("x", &Vector2::x)
      .Property("y", &Vector2::y)
      .Property("magnitude", &Vector2::Magnitude)
      .Property("sqrMagnitude", &Vector2::SqrMagnitude)
      .Property("normalized", &Vector2::Normalized)
      .Method("Set",
              [](Vector2& v, float x, float y) {
                v = {x, y};
              })
      .Method("Normalize", [](Vector2& v) { v = v.Normalized(); })
      .StaticProperty("zero", [] { return Vector2(0, 0); })
      .StaticProperty("one", [] { return Vector2(1, 1); })
      .StaticProperty("up", [] { return Vector2(0, 1); })
      .StaticProperty("down", [] { return Vector2(0, -1); })
      .StaticProperty("left", [] { return Vector2(-1, 0); })
      .StaticProperty("right", [] { return Vector2(1, 0); })
      .Static<&Vector2::Dot>("Dot")
      .Static<&Vector2::Distance>("Distance")
      .Static<&Vector2::Lerp>("Lerp")
      .Meta("__add", [](Vector2 a, Vector2 b) { return a + b; })
      .Meta("__sub", [](Vector2 a, Vector2 b) { return a - b; })
      .Meta("__mul", [](Vector2 a, float s) { return a * s; })
      .Meta("__mul", [](float s, Vector2 a) { return a * s; })
      .Meta("__div", [](Vector2 a, float s) { return a / s; })
      .Meta("__unm", [](Vector2 a) { return -a; })
      .Meta("__eq", &ValueEquals<Vector2>)
      .Meta("__tostring", [](Vector2 a) { return engine::ToString(a); });
}

}  // namespace lua::bindings
