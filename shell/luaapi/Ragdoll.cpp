/*
 * Lets scripts switch a character between animation and physics: Force turns the bones loose with
 * a push, Stop takes them back, and simulated tells which state holds.
 */
#include "shell/physics/Destruction.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// Not in the shell's fixed list of classes: the scripts decide when a
// character becomes a ragdoll, so they need both switches.
void BindRagdoll(const lua::bind::Namespace& glazier) {
  // Describes the namespace itself, so it is called on the namespace and not on a class.
  glazier.Doc("", "", "The rendering and character-effects library's classes (so far Glazier.Ragdoll)");
  // Force reads force and up when called, so set them first. With the defaults, dir (1, 0, 0)
  // gives each bone the impulse 10 * (1, 0.5, 0) = (10, 5, 0).
  glazier.Class<Glazier::Ragdoll, engine::Behaviour>("Ragdoll")
      .Doc(
          "Switches a character's physics bones (the colliders and bodies below it, found once at start) between "
          "animated (the default after start) and simulated")
      .Method<&Glazier::Ragdoll::Stop>("Stop")
      .Doc("()", "back to animated bones: colliders off, bodies kinematic")
      .Method<&Glazier::Ragdoll::Force>("Force")
      .Doc("(dir: Vector3)",
           "simulated bones (colliders on, bodies dynamic), each given an impulse force * (dir.x, dir.y + up, "
           "dir.z)")
      .Property("simulated", &Glazier::Ragdoll::simulated)
      .Doc(": boolean", "read-only: true between Force and Stop")
      .Property("force", &Glazier::Ragdoll::force)
      .Doc(": number", "the impulse scale of Force (default 10)")
      .Property("up", &Glazier::Ragdoll::up)
      .Doc(": number", "added to dir.y by Force, so the bones are thrown upward too (default 0.5)");
}

}  // namespace shell::luaapi
