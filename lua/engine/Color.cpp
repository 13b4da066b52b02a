/*
 * Exposes Color to Lua as a value type with channel access, named colours, interpolation and
 * arithmetic. Scripts build a colour with a constructor or read a named one from the class, then
 * combine colours through the metamethods. Nothing here clamps the channels, so arithmetic results
 * can be read and printed as they are.
 */
#include "lua/engine/Engine.h"

#include <cstdio>

namespace lua::engine {

void BindColor(const lua::bind::Namespace& ns) {
  using ::engine::Color;
  // The yellow, cyan, magenta and gray getters build a new Color on each read; gray and grey are
  // separate lambdas, so their numbers must be changed together. Multiplication needs three
  // overloads because Lua passes operands in source order: 2 * c arrives as number, colour.
  // Division takes only a colour over a number.
  ns.Class<Color>("Color")
      .Doc("A colour with r, g, b, a as numbers 0..1, copied by value; + - * / and == work")
      .Constructor<>()
      .Constructor<float, float, float>()
      .Constructor<float, float, float, float>()
      .Doc("(r: number = 0, g: number = 0, b: number = 0, a: number = 1) -> Color",
           "a colour (three numbers: opaque; none: all 0)")
      .Property("r", &Color::r)
      .Doc(": number", "red")
      .Property("g", &Color::g)
      .Doc(": number", "green")
      .Property("b", &Color::b)
      .Doc(": number", "blue")
      .Property("a", &Color::a)
      .Doc(": number", "alpha (1 opaque)")
      .StaticProperty("white", &Color::White)
      .Doc(": Color", "(1, 1, 1, 1)")
      .StaticProperty("black", &Color::Black)
      .Doc(": Color", "(0, 0, 0, 1)")
      .StaticProperty("clear", &Color::Clear)
      .Doc(": Color", "(0, 0, 0, 0)")
      .StaticProperty("red", &Color::Red)
      .Doc(": Color", "(1, 0, 0, 1)")
      .StaticProperty("green", &Color::Green)
      .Doc(": Color", "(0, 1, 0, 1)")
      .StaticProperty("blue", &Color::Blue)
      .Doc(": Color", "(0, 0, 1, 1)")
      .StaticProperty("yellow", [] { return Color(1, 0.92156863f, 0.015686275f, 1); })
      .Doc(": Color", "(1, 0.92, 0.016, 1)")
      .StaticProperty("cyan", [] { return Color(0, 1, 1, 1); })
      .Doc(": Color", "(0, 1, 1, 1)")
      .StaticProperty("magenta", [] { return Color(1, 0, 1, 1); })
      .Doc(": Color", "(1, 0, 1, 1)")
      .StaticProperty("gray", [] { return Color(0.5f, 0.5f, 0.5f, 1); })
      .Doc(": Color", "(0.5, 0.5, 0.5, 1)")
      .StaticProperty("grey", [] { return Color(0.5f, 0.5f, 0.5f, 1); })
      .Doc(": Color", "the same as gray")
      .Static<&Color::Lerp>("Lerp")
      .Doc("(a: Color, b: Color, t: number) -> Color", "a + (b - a) * t with t clamped to 0..1")
      .Meta("__add", [](Color a, Color b) { return a + b; })
      .Meta("__sub", [](Color a, Color b) { return a - b; })
      .Meta("__mul", [](Color a, Color b) { return a * b; })
      .Meta("__mul", [](Color a, float s) { return a * s; })
      .Meta("__mul", [](float s, Color a) { return a * s; })
      .Meta("__div", [](Color a, float s) { return a / s; })
      .Meta("__eq", &ValueEquals<Color>)
      .Meta("__tostring", [](Color c) {
        char text[96];
        // Yellow prints as RGBA(1.000, 0.922, 0.016, 1.000), 32 characters. Huge channel values
        // can exceed the buffer; snprintf then cuts the text and still terminates it.
        std::snprintf(text, sizeof text, "RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a);
        return std::string(text);
      });
}

}  // namespace lua::engine
