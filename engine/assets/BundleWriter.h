#pragma once
// Writes the bundle container read by Bundle (docs/bundle-format.md).
#include "engine/assets/Asset.h"
#include "engine/assets/Bundle.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine::assets {

class BundleWriter {
 public:
  explicit BundleWriter(std::string bundleName) : name_(std::move(bundleName)) {}
  void SetScene(bool scene) { scene_ = scene; }
  // Entries keep the order of Add (the first is the bundle's main asset).
  // An empty name means the short name of path. Throws std::invalid_argument
  // for an empty or duplicate path (letter case ignored).
  void Add(std::string path, AssetType type, std::vector<std::uint8_t> payload, bool compress = false,
           std::string name = {});
  std::size_t size() const { return entries_.size(); }
  // The container bytes (without the leading file bytes).
  std::vector<std::uint8_t> Build() const;

 private:
  struct Pending {
    std::string path, name;
    AssetType type;
    std::vector<std::uint8_t> payload;
    bool compress;
  };
  std::string name_;
  bool scene_ = false;
  std::vector<Pending> entries_;
};

// The bytes of a bundle file: kBundleFileOffset leading bytes, then the container.
std::vector<std::uint8_t> MakeBundleFile(std::span<const std::uint8_t> container);
// The leading bytes rtpack writes ("RTPK", then zeros); readers ignore them.
inline constexpr std::uint8_t kBundleFileLead[kBundleFileOffset] = {'R', 'T', 'P', 'K', 0, 0, 0, 0};

}  // namespace engine::assets
