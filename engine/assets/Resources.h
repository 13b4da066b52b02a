#pragma once
// Built-in resources: assets in a folder packaged with the application,
// looked up by their path without extension (letter case ignored). A path
// that would leave the folder (absolute, "..", a link pointing outside) is
// refused and loads nothing.
#include "engine/assets/Asset.h"
#include "engine/assets/Bundle.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace engine::assets {

class Resources {
 public:
  explicit Resources(std::filesystem::path folder);
  const std::filesystem::path& folder() const { return folder_; }

  // The file for a resource path ("ui/icons/star" for "UI/Icons/Star.png"),
  // or empty when there is none (or the path would leave the folder).
  std::filesystem::path Locate(std::string_view path) const;
  // The resource's main object, or null. Damaged files are logged, not thrown.
  AssetPtr Load(std::string_view path) const;
  // A file: its objects (an atlas, then its sprites). A folder: the objects of
  // every file directly in it, in name order.
  std::vector<AssetPtr> LoadAll(std::string_view path) const;
  // Reads and decodes on the asset worker; answers on the main thread.
  std::shared_ptr<AssetRequest> LoadAsync(std::string_view path) const;

  // Type of a source file by its extension (also used by rtpack):
  // .png/.jpg/.jpeg texture (atlas when "<file>.sprites" lies next to it),
  // .prefab/.tmpl template, anything else text.
  static AssetType TypeForFile(const std::filesystem::path& file);
  // Builds the objects of one source file as a bundle entry would hold them.
  static std::vector<AssetPtr> LoadFile(const std::filesystem::path& file, const std::string& assetPath);

 private:
  std::filesystem::path Resolve(std::string_view path, bool wantFolder) const;
  std::filesystem::path folder_;
};

// "<file>.sprites": one sprite a line, "name x y width height [pivotX pivotY]"
// in pixels from the image's lower-left corner; '#' starts a comment. Throws
// std::runtime_error naming the file and line.
std::vector<SpriteRecord> ReadSpriteList(const std::filesystem::path& file);

}  // namespace engine::assets
