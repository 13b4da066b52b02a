/*
 * Binds a single static property through which Lua reads and sets the graphics quality.
 */
#include "shell/render/core/GraphicsQuality.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindGraphicsSetup(const lua::bind::Namespace& glazier) {
  // The two directions use different scales: writing 2 selects medium, which then reads as 1. To
  // restore a saved reading, write it plus one.
  glazier.Class<Glazier::GraphicsSetup>("GraphicsSetup")
      .Doc("The scripts' one graphics quality setting, which sets the detail level and its tiers")
      .StaticProperty(
          "QualityLevel", [] { return Glazier::GraphicsSetup::QualityLevel(); },
          [](std::int32_t v) { Glazier::GraphicsSetup::SetQualityLevel(v); })
      .Doc(": integer",
           "reads 0 to 2; a write counts from 1 (1 low, 2 medium, 3 high) and is clamped, so 0 or less gives low "
           "and 3 or more high; reading then writing back the same number lowers the level by one");
}

}  // namespace shell::luaapi
