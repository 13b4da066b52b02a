#pragma once
// Builds the bundle files, the manifest bundle, the enciphered script bundles,
// the alternate-skin copies and the version list from a source folder and a map.
#include <filesystem>
#include <string>
#include <vector>

namespace rtpack {

struct PackOptions {
  std::filesystem::path source;
  std::filesystem::path map;
  std::filesystem::path out;
  int resVersion = 1;
  std::string skin;  // alternate-skin key; empty: no skin copies
  bool compress = false;
  bool followLinks = false;  // pack symbolic links that lead outside source
};

struct WrittenFile {
  std::string bundle;  // bundle name ("" for the version lists)
  std::string file;    // file name in the output folder
  std::string md5;
  std::uint64_t size = 0;
  bool local = false;
  int level = 0;
  bool skinCopy = false;        // scrambled copy under the skin's name
  bool scriptSkinName = false;  // a script bundle under the skin's name (not scrambled)
};

// Throws std::runtime_error whose message names the map line or the file.
// Everything is checked and built before the output folder changes; the
// files then replace the old ones together, the version lists last.
std::vector<WrittenFile> Pack(const PackOptions& options);

// The version list text: "<resVersion>,True", then one line per file
// "Name,MD5,Size,Local,Level", with ",1" for files of the alternate skin.
std::string VersionListText(int resVersion, const std::vector<WrittenFile>& files, bool markSkin);

}  // namespace rtpack
