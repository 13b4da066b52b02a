#include "lua/engine/Types.h"
#include "engine/ui/Canvas.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindCanvasGroup(const lua::bind::Namespace& ns) {
  using engine::CanvasGroup;
  ns.Class<CanvasGroup, engine::Behaviour>("CanvasGroup")
      .Property("alpha", &CanvasGroup::alpha)
      .Property("interactable", &CanvasGroup::interactable)
      .Property("blocksRaycasts", &CanvasGroup::blocksRaycasts)
      .Property("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
}

}  // namespace shell::luaapi
