#pragma once
namespace Glazier {
// Registers the library's components (render manager and passes, distance
// culling, lightmaps, the graphics manager) for templates and copies; once
// per process.
void RegisterGlazierComponents();
}  // namespace Glazier
