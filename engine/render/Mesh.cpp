/*
 * Creates, refreshes and releases the mesh's device copy on demand, and recomputes its bounds only
 * when an edit has marked them stale.
 */
#include "engine/render/Mesh.h"

#include "engine/render/RenderState.h"

namespace engine {

Mesh::~Mesh() {
  if (!handle_) return;
  if (auto* dev = RenderState::Current().device()) dev->DestroyMesh(handle_);
}

Bounds Mesh::bounds() const {
  if (boundsDirty_) {
    bounds_ = {};
    if (!data_.positions.empty()) {
      // Starts from the first vertex, so the default box never enters the result.
      bounds_.SetMinMax(data_.positions[0], data_.positions[0]);
      for (auto& p : data_.positions) bounds_.Encapsulate(p);
    }
    boundsDirty_ = false;
  }
  return bounds_;
}

render::MeshHandle Mesh::Upload() {
  auto& dev = RenderState::Current().RequireDevice();
  if (!handle_) {
    handle_ = dev.CreateMesh(data_);
  } else if (dirty_) {
    dev.UpdateMesh(handle_, data_);
  }
  dirty_ = false;
  return handle_;
}

}  // namespace engine
