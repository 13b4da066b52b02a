#include "lua/engine/Engine.h"

#include <cstdio>

namespace lua::bindings {

void BindColor(const lua::bind::Namespace& ns) {
  using engine::Color;
  ns.Class<Color>("Color")
      .Constructor<>()
      .Constructor<float, float, float>()
      .Constructor<float, float, float, float>()
      .Property("r", &Color::r)
      .Property("g", &Color::g)
      .Property("b", &Color::b)
      .Property("a", &Color::a)
      .StaticProperty("white", &Color::White)
      .StaticProperty("black", &Color::Black)
      .StaticProperty("clear", &Color::Clear)
      .StaticProperty("red", &Color::Red)
      .StaticProperty("green", &Color::Green)
      .StaticProperty("blue", &Color::Blue)
      .StaticProperty("yellow", [] { return Color(1, 0.92156863f, 0.015686275f, 1); })
      .StaticProperty("cyan", [] { return Color(0, 1, 1, 1); })
      .StaticProperty("magenta", [] { return Color(1, 0, 1, 1); })
      .StaticProperty("gray", [] { return Color(0.5f, 0.5f, 0.5f, 1); })
      .StaticProperty("grey", [] { return Color(0.5f, 0.5f, 0.5f, 1); })
      .Static<&Color::Lerp>("Lerp")
      .Meta("__add", [](Color a, Color b) { return a + b; })
      .Meta("__sub", [](Color a, Color b) { return a - b; })
      .Meta("__mul", [](Color a, Color b) { return a * b; })
      .Meta("__mul", [](Color a, float s) { return a * s; })
      .Meta("__mul", [](float s, Color a) { return a * s; })
      .Meta("__div", [](Color a, float s) { return a / s; })
      .Meta("__eq", &ValueEquals<Color>)
      .Meta("__tostring", [](Color c) {
        char text[96];
        std::snprintf(text, sizeof text, "RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a);
        return std::string(text);
      });
}

}  // namespace lua::bindings
