#pragma once
// A mesh: vertex channels and per-sub-mesh triangle lists, uploaded to the
// device when first drawn and again after a change.
#include "engine/render/RenderTypes.h"

#include <cstdint>
#include <string>

namespace engine {

class Mesh {
 public:
  Mesh() : version_(++serial_) {}
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }
  bool isReadable() const { return readable_; }
  void set_isReadable(bool r) { readable_ = r; }

  const render::MeshData& data() const { return data_; }
  // Edits mark the mesh for a new upload and recompute the bounds.
  render::MeshData& Edit() {
    dirty_ = true;
    boundsDirty_ = true;
    version_ = ++serial_;
    return data_;
  }
  void Clear() { Edit() = {}; }
  int vertexCount() const { return static_cast<int>(data_.positions.size()); }
  int subMeshCount() const { return static_cast<int>(data_.submeshes.size()); }
  Bounds bounds() const;  // local space

  render::MeshHandle Upload();  // the device mesh, uploaded when changed
  // New on every edit and unique across meshes: caches of derived data (a
  // renderer's world box) compare it.
  std::uint64_t version() const { return version_; }

 private:
  std::string name_;
  bool readable_ = true;
  render::MeshData data_;
  bool dirty_ = true;
  mutable bool boundsDirty_ = true;
  mutable Bounds bounds_;
  render::MeshHandle handle_;
  std::uint64_t version_;
  static inline thread_local std::uint64_t serial_ = 0;
};

}  // namespace engine
