#include "lua/engine/Engine.h"

#include <cstdio>

namespace lua::bindings {

void BindRect(const lua::bind::Namespace& ns) {
  using engine::Rect;
  using engine::Vector2;
  ns.Class<Rect>("Rect")
      .Constructor<>()
      .Constructor<float, float, float, float>()
      .Property("x", &Rect::x)
      .Property("y", &Rect::y)
      .Property("width", &Rect::width)
      .Property("height", &Rect::height)
      .Property("xMin", &Rect::xMin)
      .Property("yMin", &Rect::yMin)
      .Property("xMax", &Rect::xMax)
      .Property("yMax", &Rect::yMax)
      .Property("center", &Rect::center)
      .Property("size", &Rect::size)
      .Property("position", [](const Rect& r) { return Vector2(r.x, r.y); })
      .Method<&Rect::Contains>("Contains")
      .Method<&Rect::Overlaps>("Overlaps")
      .Meta("__eq", &ValueEquals<Rect>)
      .Meta("__tostring", [](const Rect& r) {
        char text[128];
        std::snprintf(text, sizeof text, "(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", r.x, r.y, r.width, r.height);
        return std::string(text);
      });
}

}  // namespace lua::bindings
