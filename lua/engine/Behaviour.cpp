#include "lua/engine/Engine.h"

#include "engine/core/Behaviour.h"

namespace lua::bindings {

void BindBehaviour(const lua::bind::Namespace& ns) {
  using engine::Behaviour;
  ns.Class<Behaviour, engine::Component>("Behaviour")
      .Property("enabled", &Behaviour::enabled, &Behaviour::set_enabled)
      .Property("isActiveAndEnabled", &Behaviour::isActiveAndEnabled);
}

}  // namespace lua::bindings
