/*
 * Lets scripts use the engine's clipping mask, registered as a Behaviour whose one member added
 * here decides whether the graphic that shapes the clip is drawn too.
 */
#include "engine/ui/Mask.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindMask(const lua::bind::Namespace& ns) {
  using engine::Mask;
  ns.Class<Mask, engine::Behaviour>("Mask")
      .Doc(
          "Clips what lies below it to the shape of the graphic on its object (for drawing; hits are clipped to its "
          "rect); masks nest up to 8 deep")
      .Property("showMaskGraphic", &Mask::showMaskGraphic)
      .Doc(": boolean", "false: the graphic only shapes the clip and is not drawn itself (default true)");
}

}  // namespace shell::luaapi
