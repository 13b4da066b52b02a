/*
 * Exposes the Behaviour class to Lua on top of Component. The frame-hook properties are bound
 * here, while the coroutine methods are added to the same class by AddCoroutineMethods.
 */
#include "lua/engine/Coroutine.h"
#include "lua/engine/Engine.h"

#include "engine/core/Behaviour.h"

namespace lua::engine {

void BindBehaviour(const lua::bind::Namespace& ns) {
  using ::engine::Behaviour;
  auto b = ns.Class<Behaviour, ::engine::Component>("Behaviour");
  b.Doc("A component with frame hooks; runs coroutines")
      .Property("enabled", &Behaviour::enabled, &Behaviour::set_enabled)
      .Doc(": boolean", "whether its frame hooks run")
      .Property("isActiveAndEnabled", &Behaviour::isActiveAndEnabled)
      .Doc(": boolean", "enabled and its scene object active in the hierarchy");
  // This needs the builder by reference, which is why it is held in b.
  AddCoroutineMethods(b);
}

}  // namespace lua::engine
