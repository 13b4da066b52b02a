/*
 * Picks who owns the bundle code's routines: an explicitly set behaviour, then one found by name
 * in the scene, then nobody, in which case the world runs the routine.
 */
#include "shell/assets/AssetRoutines.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

#include <string_view>

namespace shell::AssetRoutines {

namespace {
// A handle rather than a raw pointer: Host tests what Get returns on each call and falls back to
// the lookup by name when it is null.
engine::Handle<engine::Behaviour>& Owner() {
  static engine::Handle<engine::Behaviour> owner;
  return owner;
}
}  // namespace

void SetOwner(engine::Behaviour* owner) { Owner() = owner; }

engine::Behaviour* Host() {
  if (engine::Behaviour* b = Owner().Get()) return b;
  // The host's object and type names are fixed: find it without depending on it.
  engine::GameObject* go = engine::GameObject::Find("TotalManager");
  if (!go) return nullptr;
  for (const auto& c : go->components()) {
    auto* b = dynamic_cast<engine::Behaviour*>(c.get());
    if (b && std::string_view(b->TypeName()) == "TotalManager") return b;
  }
  return nullptr;
}

engine::RoutineRef Start(engine::Routine routine) {
  if (engine::Behaviour* host = Host()) return host->StartRoutine(std::move(routine));
  return engine::World::Current().StartRoutine(nullptr, std::move(routine));
}

void Stop(const engine::RoutineRef& routine) { engine::World::Current().StopRoutine(routine); }

}  // namespace shell::AssetRoutines
