/*
 * Lets scripts fade a whole UI subtree and switch its hit testing through one component.
 */
#include "engine/ui/Canvas.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindCanvasGroup(const lua::bind::Namespace& ns) {
  using engine::CanvasGroup;
  // Groups combine down the tree: an alpha of 0.5 inside a group of 0.5 shows at 0.25, and at 0.5
  // once the inner group ignores its parents. Alpha and blocksRaycasts are separate settings, so a
  // group faded to 0 needs blocksRaycasts set to false to let the pointer through.
  ns.Class<CanvasGroup, engine::Behaviour>("CanvasGroup")
      .Doc(
          "Opacity and hit settings for an object and everything under it, combined with the groups above up to one "
          "that ignores its parents")
      .Property("alpha", &CanvasGroup::alpha)
      .Doc(": number", "opacity multiplied into the groups above it (default 1)")
      .Property("interactable", &CanvasGroup::interactable)
      .Doc(": boolean", "a flag combined with the groups above (default true); the controls here do not read it")
      .Property("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .Doc(": boolean",
           "false: the graphics in the group take no hits, so the pointer reaches what lies behind them (default true)")
      .Property("ignoreParentGroups", &CanvasGroup::ignoreParentGroups)
      .Doc(": boolean", "true: the groups above it no longer count (default false)");
}

}  // namespace shell::luaapi
