#pragma once
// The object whose routines run the bundle loads (the host object once it
// exists; until then a hidden object made on first use in the current world).
#include "engine/core/Behaviour.h"
#include "engine/core/Routine.h"

namespace shell::AssetRoutines {

// The host object sets itself here; null goes back to the hidden object.
void SetOwner(engine::Behaviour* owner);
engine::RoutineRef Start(engine::Routine routine);
void Stop(const engine::RoutineRef& routine);

}  // namespace shell::AssetRoutines
