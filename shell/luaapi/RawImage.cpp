#include "lua/engine/Types.h"
#include "engine/ui/Image.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindRawImage(const lua::bind::Namespace& ns) {
  using engine::RawImage;
  ns.Class<RawImage, engine::Graphic>("RawImage").Property("uvRect", &RawImage::uvRect, &RawImage::set_uvRect);
}

}  // namespace shell::luaapi
