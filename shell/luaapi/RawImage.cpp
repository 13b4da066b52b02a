/*
 * Exposes to scripts which part of its texture a UI graphic shows.
 */
#include "engine/ui/Image.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindRawImage(const lua::bind::Namespace& ns) {
  using engine::RawImage;
  // A uvRect of (0, 0, 0.5, 1) shows the left half of the texture.
  ns.Class<RawImage, engine::Graphic>("RawImage")
      .Doc("A graphic that draws a texture over its rect")
      .Property("uvRect", &RawImage::uvRect, &RawImage::set_uvRect)
      .Doc(": Rect", "the part of the texture shown, in texture fractions (default 0, 0, 1, 1)");
}

}  // namespace shell::luaapi
