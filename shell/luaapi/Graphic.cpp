/*
 * Registers the base class of drawn UI components with Lua, on top of Behaviour. Scripts change
 * the tint or mark a graphic dirty, and the mesh is rebuilt later in the frame's rebuild pass
 * rather than inside the call.
 */
#include "engine/ui/Graphic.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindGraphic(const lua::bind::Namespace& ns) {
  using engine::Graphic;
  // color is bound together with its setter because a write has to bring about the mesh rebuild as
  // well as store the value.
  ns.Class<Graphic, engine::Behaviour>("Graphic")
      .Doc("A UI component that draws a mesh in its rect and can take pointer hits")
      .Property("color", &Graphic::color, &Graphic::set_color)
      .Doc(": Color", "the tint (default white); a change rebuilds the mesh")
      .Property("raycastTarget", &Graphic::raycastTarget)
      .Doc(": boolean", "takes pointer hits over its rect (default true)")
      .Property("rectTransform", &Graphic::rectTransform)
      .Doc(": RectTransform?", "the node on its object; nil without one (then it draws nothing)")
      .Method("SetVerticesDirty", &Graphic::SetVerticesDirty)
      .Doc("()", "queues a mesh rebuild for the frame's rebuild pass")
      .Method("SetMaterialDirty", &Graphic::SetMaterialDirty)
      .Doc("()", "marks the material changed and queues the graphic; the mesh is not rebuilt for this alone");
}

}  // namespace shell::luaapi
