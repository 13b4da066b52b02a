/*
 * Switches a behaviour on and off with its hooks, and passes its routines to the world of its
 * object. Without an object the enabled flag can still change, but no hook runs, StartRoutine
 * throws and the stop calls do nothing.
 */
#include "engine/core/Behaviour.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

namespace engine {

Behaviour::~Behaviour() {
  if (gameObject()) gameObject()->world().OnBehaviourRemoved(this);
}

bool Behaviour::isActiveAndEnabled() const { return enabled_ && gameObject() && gameObject()->activeInHierarchy(); }

void Behaviour::set_enabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  GameObject* go = gameObject();
  if (go) go->world().OnBehaviourChanged();
  if (!go || !go->activeInHierarchy()) return;
  Log::Guarded([this] { return std::string(TypeName()) + ".enabled"; },
               [&] {
                 if (value) {
                   if (!awoken_) {
                     awoken_ = true;
                     Awake();
                   }
                   // Awake may itself have changed the enabled state, so enabled_ is read again,
                   // and enableCalled_ stops a second OnEnable if a nested call already ran it.
                   if (!enableCalled_ && enabled_) {
                     enableCalled_ = true;
                     OnEnable();
                   }
                   if (!started_) go->world().QueueStart(this);
                 } else if (enableCalled_) {
                   // Cleared before the hook, so enabling again from inside OnDisable can run
                   // OnEnable.
                   enableCalled_ = false;
                   OnDisable();
                 }
               });
}

RoutineRef Behaviour::StartRoutine(Routine routine) {
  if (!gameObject()) throw std::logic_error("a routine needs a behaviour that belongs to an object");
  return gameObject()->world().StartRoutine(this, std::move(routine));
}

void Behaviour::StopRoutine(const RoutineRef& routine) {
  if (gameObject()) gameObject()->world().StopRoutine(routine);
}

void Behaviour::StopAllRoutines() {
  if (gameObject()) gameObject()->world().StopRoutines(this);
}

}  // namespace engine
