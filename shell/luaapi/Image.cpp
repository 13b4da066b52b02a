/*
 * Registers the sprite-drawing UI component with Lua as a subclass of Graphic, so tint and pointer
 * settings come from there. The type property selects how the sprite is drawn and thereby which
 * other properties matter: border for sliced images, the fill group for filled ones. Lua sees the
 * enumerations as plain integers, which are checked on writing before they become enum values.
 */
#include "engine/ui/Image.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"
#include "shell/luaapi/UiControlTypes.h"

namespace shell::luaapi {

void BindImage(const lua::bind::Namespace& ns) {
  using engine::Image;
  // fillOrigin is a bare number whose meaning depends on fillMethod: 1 is the right side for
  // horizontal, the top for vertical, the left edge for radial 180 and the right side for radial
  // 360. Scripts that change the method should set the origin again. In the fillMethod check, 4 is
  // the highest valid number, not the count of methods, which is five.
  ns.Class<Image, engine::Graphic>("Image")
      .Doc("A graphic that draws a sprite: simple, sliced, tiled or filled")
      .Property(
          "type", [](Image& i) { return static_cast<int>(i.type()); },
          [](Image& i, int t) {
            // Tested before the cast, because static_cast would accept any integer and pass on a
            // value that names no drawing type. Both 4 and -1 are refused here, leaving the
            // image's type as it was.
            if (t < 0 || t > 3) throw std::invalid_argument("Image.type: " + std::to_string(t) + " is not a type");
            i.set_type(static_cast<Image::Type>(t));
          })
      .Doc(": integer", "0 simple, 1 sliced, 2 tiled, 3 filled (default 0); another number is an error")
      .Property("border", &Image::border, &Image::set_border)
      .Doc(": Vector4",
           "slice border of a sliced image in sprite pixels: left (x), bottom (y), right (z), top (w); the sprite's "
           "own border until one is set")
      .Property("fillAmount", &Image::fillAmount, &Image::set_fillAmount)
      .Doc(": number", "the filled fraction of a filled image, clamped to 0..1 (default 1)")
      .Property(
          "fillMethod", [](Image& i) { return static_cast<int>(i.fillMethod()); },
          [](Image& i, int m) { i.set_fillMethod(CheckedChoice<Image::FillMethod>(m, 4, "Image.fillMethod")); })
      .Doc(": integer", "0 horizontal (default), 1 vertical, 2 radial 90, 3 radial 180, 4 radial 360")
      .Property("fillOrigin", &Image::fillOrigin, &Image::set_fillOrigin)
      .Doc(": integer",
           "where the fill starts: horizontal 0 left, 1 right; vertical 0 bottom, 1 top; radial 90 the corner 0 "
           "bottom-left, 1 top-left, 2 top-right, 3 bottom-right; radial 180 the edge 0 bottom, 1 left, 2 top, 3 "
           "right; radial 360 the side 0 bottom, 1 right, 2 top, 3 left (default 0)")
      .Property("fillClockwise", &Image::fillClockwise, &Image::set_fillClockwise)
      .Doc(": boolean", "radial fills turn clockwise (default true) or counter-clockwise")
      .Property("preserveAspect", &Image::preserveAspect, &Image::set_preserveAspect)
      .Doc(": boolean", "draws the sprite at its aspect ratio, shrunk to fit the rect (default false)")
      .Property("alphaHitTestMinimumThreshold", &Image::alphaHitTestMinimumThreshold)
      .Doc(": number",
           "hits count only where the sprite pixel's alpha is at least this (0: everywhere in the rect, the default)")
      .Method("SetNativeSize", &Image::SetNativeSize)
      .Doc("()",
           "sizes the rect to the sprite's pixel size (anchors collapsed onto anchorMin); nothing without a sprite");
}

}  // namespace shell::luaapi
