/*
 * Exposes the UI canvas and its placement modes to Lua. A script picks a mode with the RenderMode
 * enum, orders canvases with the sorting properties and controls the screen fit with the reference
 * resolution and match value. Most properties are bound straight to the canvas's members; no
 * layout or drawing happens here.
 */
#include "engine/ui/Canvas.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindCanvas(const lua::bind::Namespace& ns) {
  using engine::Canvas;
  ns.Enum<engine::RenderMode>("RenderMode")
      .Value("ScreenSpaceOverlay", engine::RenderMode::ScreenSpaceOverlay)
      .Value("ScreenSpaceCamera", engine::RenderMode::ScreenSpaceCamera)
      .Value("WorldSpace", engine::RenderMode::WorldSpace)
      .Doc(
          "How a canvas is placed: ScreenSpaceOverlay (0, screen pixels are its world space), ScreenSpaceCamera (1), "
          "WorldSpace (2); a camera or world canvas without a camera acts as an overlay");
  // While referenceResolution is set, a scaleFactor written by a script does not last, because the
  // screen fit computes it again. The logarithmic match blends the two ratios geometrically: with
  // a width ratio of 2 and a height ratio of 8, a match of 0.5 gives 4, not the average 5. A
  // nested canvas needs overrideSorting set as well before its sortingOrder has an effect.
  ns.Class<Canvas, engine::Behaviour>("Canvas")
      .Doc("The root (or a nested sorting root) of a UI tree")
      .Property(
          "renderMode", [](Canvas& c) { return c.renderMode; },
          [](Canvas& c, engine::RenderMode m) { c.renderMode = m; })
      .Doc(": RenderMode", "as a number (default ScreenSpaceOverlay)")
      .Property("sortingOrder", &Canvas::sortingOrder)
      .Doc(": integer",
           "higher draws in front and takes hits first (default 0); a nested canvas uses it only with overrideSorting")
      .Property("overrideSorting", &Canvas::overrideSorting)
      .Doc(": boolean",
           "a nested canvas sorts by its own sortingOrder instead of drawing within its parent canvas (default false)")
      .Property("scaleFactor", &Canvas::scaleFactor)
      .Doc(": number",
           "the scale of a root canvas fitted to the screen; recomputed from referenceResolution when that is set "
           "(default 1)")
      .Property("planeDistance", &Canvas::planeDistance)
      .Doc(": number",
           "distance from its camera for a camera canvas; kept with the canvas, nothing reads it yet (default 100)")
      .Property("referenceResolution", &Canvas::referenceResolution)
      .Doc(": Vector2", "the design size the screen fit scales from; (0, 0), the default, keeps scaleFactor as set")
      .Property("matchWidthOrHeight", &Canvas::matchWidthOrHeight)
      .Doc(": number", "0 scales by the width ratio, 1 by the height ratio, logarithmic between (default 0)")
      .Property("rootCanvas", [](Canvas& c) { return c.rootCanvas(); })
      .Doc(": Canvas", "the outermost canvas above (itself when root)")
      .Property("isRootCanvas", &Canvas::isRootCanvas)
      .Doc(": boolean", "no canvas above it");
}

}  // namespace shell::luaapi
