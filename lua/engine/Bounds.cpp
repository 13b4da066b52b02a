#include "lua/engine/Engine.h"

namespace lua::bindings {

void BindBounds(const lua::bind::Namespace& ns) {
  using engine::Bounds;
  using engine::Vector3;
  ns.Class<Bounds>("Bounds")
      .Constructor<>()
      .Constructor<Vector3, Vector3>()
      .Property("center", &Bounds::center)
      .Property("extents", &Bounds::extents)
      .Property("size", &Bounds::size, [](Bounds& b, Vector3 s) { b.extents = s * 0.5f; })
      .Property("min", &Bounds::min, [](Bounds& b, Vector3 m) { b.SetMinMax(m, b.max()); })
      .Property("max", &Bounds::max, [](Bounds& b, Vector3 m) { b.SetMinMax(b.min(), m); })
      .Method<&Bounds::Contains>("Contains")
      .Method<&Bounds::Intersects>("Intersects")
      .Method<&Bounds::SetMinMax>("SetMinMax")
      .Method("Encapsulate", static_cast<void (Bounds::*)(Vector3)>(&Bounds::Encapsulate))
      .Method("Encapsulate", static_cast<void (Bounds::*)(const Bounds&)>(&Bounds::Encapsulate))
      .Meta("__eq", &ValueEquals<Bounds>)
      .Meta("__tostring", [](const Bounds& b) {
        return "Center: " + engine::ToString(b.center) + ", Extents: " + engine::ToString(b.extents);
      });
}

}  // namespace lua::bindings
