#pragma once
// The bundle manifest: every bundle name of a build and, per bundle, all the
// bundles it depends on, directly or not, dependencies first.
#include "engine/assets/Asset.h"

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine::assets {

// The asset path under which the manifest bundle stores its manifest.
inline constexpr const char* kManifestAssetPath = "Assets/AssetBundleManifest.asset";
// The manifest bundle's own name.
inline constexpr const char* kManifestBundleName = "streamingassets";

struct ManifestData {
  std::vector<std::string> bundles;
  // deps[i]: all dependencies of bundles[i], each after its own dependencies.
  std::vector<std::vector<std::string>> deps;
};

// A cycle among the direct dependencies; the message lists it ("a -> b -> a").
class DependencyCycleError : public std::runtime_error {
 public:
  DependencyCycleError(std::vector<std::string> cycle, const std::string& what)
      : std::runtime_error(what), cycle_(std::move(cycle)) {}
  const std::vector<std::string>& cycle() const { return cycle_; }

 private:
  std::vector<std::string> cycle_;
};

// From each bundle's direct dependencies (in the order given) to the full,
// dependency-first lists. Refuses cycles and names that are not bundles.
ManifestData ResolveDependencies(const std::vector<std::pair<std::string, std::vector<std::string>>>& direct);

std::vector<std::uint8_t> EncodeManifestPayload(const ManifestData& data);
// Throws ParseError (with offsets relative to the payload) on malformed input,
// on a name listed twice (ASCII case ignored) and on a dependency cycle.
ManifestData DecodeManifestPayload(std::span<const std::uint8_t> payload);

class Manifest : public Asset {
 public:
  Manifest(std::string path, std::string name, ManifestData data);
  const std::vector<std::string>& GetAllAssetBundles() const { return data_.bundles; }
  // Empty for a name the manifest does not list.
  const std::vector<std::string>& GetAllDependencies(const std::string& bundle) const;
  const ManifestData& data() const { return data_; }

 protected:
  void ReleaseData() override {
    data_ = {};
    index_.clear();
  }

 private:
  ManifestData data_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace engine::assets
