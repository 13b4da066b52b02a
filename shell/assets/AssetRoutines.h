#pragma once
// Where the bundle code runs its routines: on the host object (the object
// "TotalManager" and its host behaviour), as the loads belong to it. Before
// a host exists (tools, tests) a routine runs in the current world without
// an owner.
#include "engine/core/Behaviour.h"
#include "engine/core/Routine.h"

namespace shell::AssetRoutines {

// Names the host explicitly; null goes back to finding it by its object.
void SetOwner(engine::Behaviour* owner);
// The host behaviour, or null while there is none.
engine::Behaviour* Host();
engine::RoutineRef Start(engine::Routine routine);
void Stop(const engine::RoutineRef& routine);

}  // namespace shell::AssetRoutines
