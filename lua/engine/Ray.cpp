#include "lua/engine/Engine.h"

namespace lua::bindings {

void BindRay(const lua::bind::Namespace& ns) {
  using engine::Ray;
  using engine::Vector3;
  ns.Class<Ray>("Ray")
      .Constructor<>()
      .Constructor<Vector3, Vector3>()
      .Property("origin", &Ray::origin)
      .Property(
          "direction", [](const Ray& r) { return r.direction; },
          [](Ray& r, Vector3 d) { r.direction = d.Normalized(); })
      .Method<&Ray::GetPoint>("GetPoint")
      .Meta("__tostring", [](const Ray& r) {
        return "Origin: " + engine::ToString(r.origin) + ", Dir: " + engine::ToString(r.direction);
      });
}

}  // namespace lua::bindings
