#pragma once
// Navigation meshes stored in bundles: the payload is the baked bytes
// (NavMesh::Data(), one tile or a grid), checked and loaded when the asset loads.
#include "engine/assets/Asset.h"
#include "engine/nav/NavMesh.h"

namespace engine::nav {

class NavMeshAsset : public assets::Asset {
 public:
  NavMeshAsset(std::string path, std::string name, std::shared_ptr<NavMesh> mesh)
      : Asset(assets::AssetType::NavMesh, std::move(path), std::move(name)), mesh_(std::move(mesh)) {}
  // Null once the bundle was unloaded with its objects.
  const std::shared_ptr<NavMesh>& mesh() const { return mesh_; }

 protected:
  void ReleaseData() override { mesh_.reset(); }

 private:
  std::shared_ptr<NavMesh> mesh_;
};

// Lets bundles load navigation meshes (idempotent).
void RegisterNavAssets();

}  // namespace engine::nav
