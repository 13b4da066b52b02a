/*
 * Finds the UI state through one RuntimeLocal, made on first use and never deleted.
 */
#include "engine/ui/UiState.h"

namespace engine {

UiState& CurrentUiState() {
  static auto* state = new RuntimeLocal<UiState>("ui.state");
  return state->Get();
}

}  // namespace engine
