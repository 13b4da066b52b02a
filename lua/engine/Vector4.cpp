#include "lua/engine/Engine.h"

namespace lua::bindings {

void BindVector4(const lua::bind::Namespace& ns) {
  using engine::Vector4;
  ns.Class<Vector4>("Vector4")
      .Constructor<>()
      .Constructor<float, float, float, float>()
      .Property("x", &Vector4::x)
      .Property("y", &Vector4::y)
      .Property("z", &Vector4::z)
      .Property("w", &Vector4::w)
      .Property("magnitude", &Vector4::Magnitude)
      .Property("sqrMagnitude", &Vector4::SqrMagnitude)
      .Method("Set",
              [](Vector4& v, float x, float y, float z, float w) {
                v = {x, y, z, w};
              })
      .StaticProperty("zero", [] { return Vector4(0, 0, 0, 0); })
      .StaticProperty("one", [] { return Vector4(1, 1, 1, 1); })
      .Static<&Vector4::Dot>("Dot")
      .Static<&Vector4::Lerp>("Lerp")
      .Meta("__add", [](Vector4 a, Vector4 b) { return a + b; })
      .Meta("__sub", [](Vector4 a, Vector4 b) { return a - b; })
      .Meta("__mul", [](Vector4 a, float s) { return a * s; })
      .Meta("__mul", [](float s, Vector4 a) { return a * s; })
      .Meta("__div", [](Vector4 a, float s) { return a / s; })
      .Meta("__unm", [](Vector4 a) { return -a; })
      .Meta("__eq", &ValueEquals<Vector4>)
      .Meta("__tostring", [](Vector4 a) { return engine::ToString(a); });
}

}  // namespace lua::bindings
