#pragma once
// Renderers: what a camera culls and draws. MeshFilter holds the mesh a
// MeshRenderer draws; a SkinnedMeshRenderer holds its own mesh (its pose is
// the bind pose for now). World bounds are the mesh bounds through the
// object's local-to-world matrix.
#include "engine/core/Component.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class MeshFilter : public Component {
 public:
  MeshFilter() { ++changeStamp_; }
  MeshFilter(const MeshFilter& o) : Component(o), mesh_(o.mesh_) { ++changeStamp_; }
  ~MeshFilter() override { ++changeStamp_; }
  const char* TypeName() const override { return "MeshFilter"; }
  const std::shared_ptr<Mesh>& sharedMesh() const { return mesh_; }
  void set_sharedMesh(std::shared_ptr<Mesh> m) { mesh_ = std::move(m), ++changeStamp_; }
  // Grows whenever any filter comes, goes or changes its mesh on this
  // thread: a renderer keeps the mesh it found until then.
  static std::uint64_t changeStamp() { return changeStamp_; }

 private:
  std::shared_ptr<Mesh> mesh_;
  static inline thread_local std::uint64_t changeStamp_ = 0;
};

class Renderer : public Component {
 public:
  Renderer();
  Renderer(const Renderer& other);
  ~Renderer() override;
  const char* TypeName() const override { return "Renderer"; }

  bool enabled() const { return enabled_; }
  void set_enabled(bool e) { enabled_ = e; }
  // Separate from enabled: distance culling toggles this one.
  bool forceRenderingOff() const { return forceOff_; }
  void set_forceRenderingOff(bool f) { forceOff_ = f; }
  bool isVisible() const { return visibleFrame_ >= 0; }

  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
  void set_sharedMaterials(std::vector<std::shared_ptr<Material>> m) { materials_ = std::move(m); }
  std::shared_ptr<Material> sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }
  void set_sharedMaterial(std::shared_ptr<Material> m);
  // This renderer's own copy of its first material, made on first access.
  std::shared_ptr<Material> material();

  int lightmapIndex() const { return lightmapIndex_; }
  void set_lightmapIndex(int i) { lightmapIndex_ = i; }
  Vector4 lightmapScaleOffset() const { return lightmapScaleOffset_; }
  void set_lightmapScaleOffset(Vector4 v) { lightmapScaleOffset_ = v; }

  void SetPropertyBlock(const MaterialPropertyBlock& b) { block_ = b; }
  const MaterialPropertyBlock& propertyBlock() const { return block_; }

  // The mesh this renderer draws (null: nothing to draw).
  virtual Mesh* DrawnMesh() const = 0;
  Bounds bounds() const;                                    // world space
  Bounds WorldBounds(const Matrix4x4& localToWorld) const;  // the mesh box through a given matrix
  Matrix4x4 localToWorldMatrix() const;
  // The matrix and world box, kept until a transform, the drawn mesh or
  // its data changes.
  struct Placement {
    Matrix4x4 model;
    Bounds bounds;
  };
  const Placement& WorldPlacement() const;
  // The parts of a drawn object that hold no hooks: the transform, the
  // filter and the renderers.
  static bool IsDrawPart(const Component& c);
  // Whether its object holds any other component (kept until components
  // come or go).
  bool HasOtherComponents() const;

 private:
  friend class RenderLoop;
  mutable Placement placement_;
  mutable std::uint64_t componentsStamp_ = ~std::uint64_t{0};
  mutable bool hasOthers_ = true;
  // Grows as renderers are destroyed on this thread: a render checks its
  // visible list again only when it moved.
  static inline thread_local std::uint64_t destroyed_ = 0;
  mutable std::uint64_t placementStamp_ = ~std::uint64_t{0}, placementMesh_ = 0;
  bool enabled_ = true, forceOff_ = false;
  std::vector<std::shared_ptr<Material>> materials_;
  bool ownMaterial_ = false;
  int lightmapIndex_ = -1;
  Vector4 lightmapScaleOffset_{1, 1, 0, 0};
  MaterialPropertyBlock block_;
  long long visibleFrame_ = -1;
  std::size_t registryIndex_ = static_cast<std::size_t>(-1);
};

class MeshRenderer : public Renderer {
 public:
  MeshRenderer() = default;
  MeshRenderer(const MeshRenderer& o) : Renderer(o) {}  // finds its own object's filter
  const char* TypeName() const override { return "MeshRenderer"; }
  Mesh* DrawnMesh() const override;

 private:
  mutable Handle<MeshFilter> filter_;  // found once, again when it goes
  mutable Mesh* mesh_ = nullptr;
  mutable std::uint64_t meshStamp_ = ~std::uint64_t{0};  // the filters' stamp mesh_ was found at
};

class SkinnedMeshRenderer : public Renderer {
 public:
  const char* TypeName() const override { return "SkinnedMeshRenderer"; }
  const std::shared_ptr<Mesh>& sharedMesh() const { return mesh_; }
  void set_sharedMesh(std::shared_ptr<Mesh> m) { mesh_ = std::move(m); }
  Mesh* DrawnMesh() const override { return mesh_.get(); }

 private:
  std::shared_ptr<Mesh> mesh_;
};

}  // namespace engine
