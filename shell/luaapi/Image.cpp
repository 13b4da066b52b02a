#include "engine/ui/Image.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindImage(const lua::bind::Namespace& ns) {
  using engine::Image;
  ns.Class<Image, engine::Graphic>("Image")
      .Doc("A graphic that draws a sprite: simple, sliced, tiled or filled")
      .Property(
          "type", [](Image& i) { return static_cast<int>(i.type()); },
          [](Image& i, int t) {
            if (t < 0 || t > 3) throw std::invalid_argument("Image.type: " + std::to_string(t) + " is not a type");
            i.set_type(static_cast<Image::Type>(t));
          })
      .Doc(": integer", "0 simple, 1 sliced, 2 tiled, 3 filled (default 0); another number is an error")
      .Property("fillAmount", &Image::fillAmount, &Image::set_fillAmount)
      .Doc(": number", "the filled fraction of a filled image, clamped to 0..1 (default 1)")
      .Property("fillOrigin", &Image::fillOrigin, &Image::set_fillOrigin)
      .Doc(": integer", "0 fills from the left (bottom), 1 from the right (top) (default 0)")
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
