/*
 * Registers the engine's Ray as a Lua value type with an origin, a direction and a point lookup.
 */
#include "lua/engine/Engine.h"

namespace lua::engine {

void BindRay(const lua::bind::Namespace& ns) {
  using ::engine::Ray;
  using ::engine::Vector3;
  // The direction has a setter instead of a plain field binding so that it stays at unit length,
  // which makes GetPoint's distance a true length. Assigning (0, 3, 4) stores (0, 0.6, 0.8).
  ns.Class<Ray>("Ray")
      .Doc("A half-line from origin along direction, copied by value")
      .Constructor<>()
      .Constructor<Vector3, Vector3>()
      .Doc("(origin: Vector3 = Vector3.zero, direction: Vector3 = Vector3.zero) -> Ray",
           "a ray (direction is normalised)")
      .Property("origin", &Ray::origin)
      .Doc(": Vector3", "start point")
      .Property(
          "direction", [](const Ray& r) { return r.direction; },
          [](Ray& r, Vector3 d) { r.direction = d.Normalized(); })
      .Doc(": Vector3", "unit direction")
      .Method<&Ray::GetPoint>("GetPoint")
      .Doc("(distance: number) -> Vector3", "origin + direction * distance")
      .Meta("__tostring", [](const Ray& r) {
        return "Origin: " + ::engine::ToString(r.origin) + ", Dir: " + ::engine::ToString(r.direction);
      });
}

}  // namespace lua::engine
