/*
 * Exposes the Bounds box to Lua as a value type. The box is held as a centre and half sizes, so
 * the other views (size, min, max) are computed on read and turned back into that form on write.
 */
#include "lua/engine/Engine.h"

namespace lua::engine {

void BindBounds(const lua::bind::Namespace& ns) {
  using ::engine::Bounds;
  using ::engine::Vector3;
  // The writable views differ in what they keep fixed. Setting size to (2, 4, 6) stores extents
  // (1, 2, 3) around the same centre, while setting min or max passes the opposite corner back
  // unchanged. Encapsulate needs the casts to pick each C++ overload.
  ns.Class<Bounds>("Bounds")
      .Doc("An axis-aligned box, copied by value")
      .Constructor<>()
      .Constructor<Vector3, Vector3>()
      .Doc("(center: Vector3 = Vector3.zero, size: Vector3 = Vector3.zero) -> Bounds", "a box")
      .Property("center", &Bounds::center)
      .Doc(": Vector3", "centre")
      .Property("extents", &Bounds::extents)
      .Doc(": Vector3", "half the size")
      .Property("size", &Bounds::size, [](Bounds& b, Vector3 s) { b.extents = s * 0.5f; })
      .Doc(": Vector3", "edge lengths")
      .Property("min", &Bounds::min, [](Bounds& b, Vector3 m) { b.SetMinMax(m, b.max()); })
      .Doc(": Vector3", "minimum corner")
      .Property("max", &Bounds::max, [](Bounds& b, Vector3 m) { b.SetMinMax(b.min(), m); })
      .Doc(": Vector3", "maximum corner")
      .Method<&Bounds::Contains>("Contains")
      .Doc("(point: Vector3) -> boolean", "whether the point lies inside or on the box")
      .Method<&Bounds::Intersects>("Intersects")
      .Doc("(other: Bounds) -> boolean", "whether the boxes overlap")
      .Method<&Bounds::SetMinMax>("SetMinMax")
      .Doc("(min: Vector3, max: Vector3)", "sets the box from two corners")
      .Method("Encapsulate", static_cast<void (Bounds::*)(Vector3)>(&Bounds::Encapsulate))
      .Method("Encapsulate", static_cast<void (Bounds::*)(const Bounds&)>(&Bounds::Encapsulate))
      .Doc("(point: Vector3 | bounds: Bounds)", "grows the box to contain the point or the other box")
      .Meta("__eq", &ValueEquals<Bounds>)
      .Meta("__tostring", [](const Bounds& b) {
        // Extents are half sizes, so a box of size 2 prints 1 per axis.
        return "Center: " + ::engine::ToString(b.center) + ", Extents: " + ::engine::ToString(b.extents);
      });
}

}  // namespace lua::engine
