/*
 * Decodes a bundle's baked navigation mesh bytes into a NavMeshAsset, through a function
 * registered for that asset type.
 */
#include "engine/nav/NavMeshAsset.h"

namespace engine::nav {
namespace {
std::vector<assets::AssetPtr> Decode(const std::string& path, const std::string& name,
                                     std::vector<std::uint8_t> payload, std::string_view what) {
  std::shared_ptr<NavMesh> mesh;
  try {
    mesh = NavMesh::FromData(payload);
  } catch (const NavMeshError& e) {
    // Loading reports format errors as AssetFormatError, so the mesh error is rethrown as one with
    // its message kept.
    throw assets::AssetFormatError(std::string(what) + ": " + e.what());
  }
  return {std::make_shared<NavMeshAsset>(path, name, std::move(mesh))};
}
}  // namespace

void RegisterNavAssets() { assets::RegisterAssetDecoder(assets::AssetType::NavMesh, &Decode); }

}  // namespace engine::nav
