// Textures and sprites as the scripts hold them (decoded images).
#include "shell/luautil/Images.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindTexture(const lua::bind::Namespace& ns) {
  // Texture and Sprite themselves are engine types (lua/engine/Asset.cpp).
  using engine::assets::Texture;
  ns.Class<luautil::ScriptTexture, Texture>("Texture2D")
      .Doc("A texture a script made from image bytes (LuaUtils.LoadImage, LuaUtils.LoadWWWImage)")
      .Property("isReadable", [](const luautil::ScriptTexture& t) { return t.isReadable; })
      .Doc(": boolean",
           "read-only: whether its pixels can be read back (LuaUtils.GetPngByte); false for every "
           "texture made from image bytes");
}

}  // namespace shell::luaapi
