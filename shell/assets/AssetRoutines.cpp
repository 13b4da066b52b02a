#include "shell/assets/AssetRoutines.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

namespace shell::AssetRoutines {

namespace {
class RoutineOwner : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "AssetRoutines"; }
};

engine::Handle<engine::Behaviour>& Owner() {
  static engine::Handle<engine::Behaviour> owner;
  return owner;
}

engine::Behaviour& Resolve() {
  if (engine::Behaviour* b = Owner().Get()) return *b;
  engine::GameObject* go = engine::GameObject::Create("AssetRoutines");
  go->world().DontDestroyOnLoad(go);
  auto* b = go->AddComponent<RoutineOwner>();
  Owner() = b;
  return *b;
}
}  // namespace

void SetOwner(engine::Behaviour* owner) { Owner() = owner; }

engine::RoutineRef Start(engine::Routine routine) { return Resolve().StartRoutine(std::move(routine)); }

void Stop(const engine::RoutineRef& routine) {
  if (engine::Behaviour* b = Owner().Get()) b->StopRoutine(routine);
}

}  // namespace shell::AssetRoutines
