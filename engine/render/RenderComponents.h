#pragma once
namespace engine {
// Registers the rendering components (Camera, MeshFilter, MeshRenderer,
// SkinnedMeshRenderer) so templates can name them and copies carry them.
// Cameras and renderers call it when made; once per process.
void RegisterRenderComponents();
}  // namespace engine
