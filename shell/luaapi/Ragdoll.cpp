#include "shell/physics/Destruction.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// Not in the shell's fixed list of classes: the scripts decide when a
// character becomes a ragdoll, so they need both switches.
void BindRagdoll(const lua::bind::Namespace& glazier) {
  glazier.Class<Glazier::Ragdoll, engine::Behaviour>("Ragdoll")
      .Method<&Glazier::Ragdoll::Stop>("Stop")
      .Method<&Glazier::Ragdoll::Force>("Force")
      .Property("simulated", &Glazier::Ragdoll::simulated)
      .Property("force", &Glazier::Ragdoll::force)
      .Property("up", &Glazier::Ragdoll::up);
}

}  // namespace shell::luaapi
