#include "lua/engine/Types.h"
#include "engine/ui/Canvas.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindCanvas(const lua::bind::Namespace& ns) {
  using engine::Canvas;
  ns.Enum<engine::RenderMode>("RenderMode")
      .Value("ScreenSpaceOverlay", engine::RenderMode::ScreenSpaceOverlay)
      .Value("ScreenSpaceCamera", engine::RenderMode::ScreenSpaceCamera)
      .Value("WorldSpace", engine::RenderMode::WorldSpace);
  ns.Class<Canvas, engine::Behaviour>("Canvas")
      .Property("renderMode", [](Canvas& c) { return c.renderMode; }, [](Canvas& c, engine::RenderMode m) { c.renderMode = m; })
      .Property("sortingOrder", &Canvas::sortingOrder)
      .Property("overrideSorting", &Canvas::overrideSorting)
      .Property("scaleFactor", &Canvas::scaleFactor)
      .Property("planeDistance", &Canvas::planeDistance)
      .Property("referenceResolution", &Canvas::referenceResolution)
      .Property("matchWidthOrHeight", &Canvas::matchWidthOrHeight)
      .Property("rootCanvas", [](Canvas& c) { return c.rootCanvas(); })
      .Property("isRootCanvas", &Canvas::isRootCanvas);
}

}  // namespace shell::luaapi
