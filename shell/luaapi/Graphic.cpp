#include "lua/engine/Types.h"
#include "engine/ui/Graphic.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindGraphic(const lua::bind::Namespace& ns) {
  using engine::Graphic;
  ns.Class<Graphic, engine::Behaviour>("Graphic")
      .Property("color", &Graphic::color, &Graphic::set_color)
      .Property("raycastTarget", &Graphic::raycastTarget)
      .Property("rectTransform", &Graphic::rectTransform)
      .Method("SetVerticesDirty", &Graphic::SetVerticesDirty)
      .Method("SetMaterialDirty", &Graphic::SetMaterialDirty);
}

}  // namespace shell::luaapi
