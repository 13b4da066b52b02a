#pragma once
// The bundle map: which source files go into which bundle (format in
// docs/building-bundles.md and `rtpack --help`).
#include "engine/assets/Asset.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rtpack {

// An error in the map; the message starts with "<map>:<line>: ".
class MapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Rule {
  int line = 0;
  std::string pattern;
  std::optional<engine::assets::AssetType> type;  // unset: by extension
  std::string ext;                                // replaces the asset path's extension
};

struct BundleSpec {
  std::string name;  // lowercase
  int line = 0;      // first mention
  std::vector<Rule> rules;
  std::vector<std::string> depends;
  std::vector<int> dependsLines;
  bool scene = false, local = false, compress = false;
  int level = 0;
};

struct BundleMap {
  std::filesystem::path file;
  std::vector<BundleSpec> bundles;  // in order of first mention
};

BundleMap ParseBundleMap(const std::filesystem::path& file);

// Glob over '/'-separated paths: '*' and '?' stay inside one segment, a
// "**" segment matches any number of segments.
bool GlobMatch(std::string_view pattern, std::string_view path);

}  // namespace rtpack
