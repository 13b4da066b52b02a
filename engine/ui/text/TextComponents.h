#pragma once

namespace engine {
// Registers Text with the component registry (templates and Instantiate
// then copy and set it). Idempotent.
void RegisterTextComponents();
}  // namespace engine
