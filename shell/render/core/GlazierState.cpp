/*
 * Gives each runtime its own GlazierState through a holder that is never deleted, so no static
 * destructor ends it at exit.
 */
#include "shell/render/core/GlazierState.h"

#include "engine/core/RuntimeLocal.h"

namespace Glazier {

GlazierState& GlazierState::Current() {
  static auto* state = new engine::RuntimeLocal<GlazierState>("glazier.state");
  return state->Get();
}

}  // namespace Glazier
