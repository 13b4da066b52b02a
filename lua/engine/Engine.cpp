#include "lua/engine/Engine.h"

namespace lua::bindings {

void Register(lua::bind::Context& context) {
  lua::bind::Namespace g = context.Global();
  BindVector2(g);
  BindVector3(g);
  BindVector4(g);
  BindQuaternion(g);
  BindColor(g);
  BindRect(g);
  BindBounds(g);
  BindRay(g);
  BindObject(g);
  BindGameObject(g);
  BindComponent(g);
  BindTransform(g);
  BindBehaviour(g);
}

}  // namespace lua::bindings
