// Textures and sprites as the scripts hold them (decoded images).
#include "shell/luautil/Images.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindTexture(const lua::bind::Namespace& ns) {
  using engine::assets::Sprite;
  using engine::assets::Texture;
  ns.Class<Texture>("Texture")
      .Property("width", &Texture::width)
      .Property("height", &Texture::height)
      .Property("name", [](const Texture& t) { return t.name(); });
  ns.Class<luautil::ScriptTexture, Texture>("Texture2D")
      .Property("isReadable", [](const luautil::ScriptTexture& t) { return t.isReadable; });
  ns.Class<Sprite>("Sprite")
      .Property("texture", [](const Sprite& s) { return s.texture(); })
      .Property("rect", &Sprite::rect)
      .Property("pivot", &Sprite::pivot)
      .Property("pixelsPerUnit", [](const Sprite&) { return 100.0f; })
      .Property("name", [](const Sprite& s) { return s.name(); });
}

}  // namespace shell::luaapi
