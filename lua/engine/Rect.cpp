/*
 * Registers the engine's Rect as a Lua value type with its fields, derived edges, hit tests,
 * equality and text form. The stored fields are the corner and the size.
 */
#include "lua/engine/Engine.h"

#include <cstdio>

namespace lua::engine {

void BindRect(const lua::bind::Namespace& ns) {
  using ::engine::Rect;
  using ::engine::Vector2;
  // The position property has a getter only, so a script moves a rectangle by writing x and y.
  // Equality compares values, because two copies are separate userdata to Lua.
  ns.Class<Rect>("Rect")
      .Doc("A 2-D rectangle (x, y is its minimum corner), copied by value")
      .Constructor<>()
      .Constructor<float, float, float, float>()
      .Doc("(x: number = 0, y: number = 0, width: number = 0, height: number = 0) -> Rect", "a rectangle")
      .Property("x", &Rect::x)
      .Doc(": number", "minimum x")
      .Property("y", &Rect::y)
      .Doc(": number", "minimum y")
      .Property("width", &Rect::width)
      .Doc(": number", "size along x")
      .Property("height", &Rect::height)
      .Doc(": number", "size along y")
      .Property("xMin", &Rect::xMin)
      .Doc(": number", "left edge; setting it keeps xMax")
      .Property("yMin", &Rect::yMin)
      .Doc(": number", "bottom edge; setting it keeps yMax")
      .Property("xMax", &Rect::xMax)
      .Doc(": number", "right edge; setting it keeps xMin")
      .Property("yMax", &Rect::yMax)
      .Doc(": number", "top edge; setting it keeps yMin")
      .Property("center", &Rect::center)
      .Doc(": Vector2", "centre point")
      .Property("size", &Rect::size)
      .Doc(": Vector2", "width and height")
      .Property("position", [](const Rect& r) { return Vector2(r.x, r.y); })
      .Doc(": Vector2", "x and y")
      .Method<&Rect::Contains>("Contains")
      .Doc("(point: Vector2) -> boolean", "whether the point lies inside (edges: min included, max excluded)")
      .Method<&Rect::Overlaps>("Overlaps")
      .Doc("(other: Rect) -> boolean", "whether the two rectangles overlap")
      .Meta("__eq", &ValueEquals<Rect>)
      .Meta("__tostring", [](const Rect& r) {
        // A fixed buffer is enough for ordinary values. Very large ones are cut to 127 characters,
        // since snprintf is given the size and ends the text itself.
        char text[128];
        // Two decimals each: Rect(1, 2, 3.5, 4) prints "(x:1.00, y:2.00, width:3.50,
        // height:4.00)".
        std::snprintf(text, sizeof text, "(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", r.x, r.y, r.width, r.height);
        return std::string(text);
      });
}

}  // namespace lua::engine
