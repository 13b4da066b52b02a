#pragma once
namespace engine {
// Registers the UI component types by name, so templates can add them and
// Instantiate copies them (idempotent).
void RegisterUiComponents();
}  // namespace engine
