#include "apps/rtpack/Pack.h"

#include "apps/rtpack/BundleMap.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleNames.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/Manifest.h"
#include "engine/assets/Resources.h"
#include "engine/assets/Template.h"
#include "engine/io/Files.h"

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

namespace rtpack {

namespace ea = engine::assets;
namespace fs = std::filesystem;

namespace {

// Regular files below root, sorted. A symbolic link to a file is packed when
// it stays inside root; one that leads outside is refused unless followLinks.
// Linked folders are not entered.
std::vector<std::string> ListSources(const fs::path& root, bool followLinks) {
  if (!fs::is_directory(root)) throw std::runtime_error(root.string() + ": source folder not found");
  const fs::path base = fs::canonical(root);
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (it->is_symlink() && !followLinks) {
      std::error_code ec;
      const fs::path target = fs::canonical(it->path(), ec);
      const auto inside = target.lexically_relative(base);
      if (ec || inside.empty() || *inside.begin() == "..") {
        throw std::runtime_error((root / rel).string() + ": a symbolic link to " +
                                 (ec ? fs::read_symlink(it->path()).string() : target.string()) +
                                 ", outside the source folder (--follow-links packs it)");
      }
    }
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string AssetPathFor(const std::string& rel, const std::string& ext) {
  if (ext.empty()) return rel;
  auto slash = rel.find_last_of('/');
  auto dot = rel.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return rel + ext;
  return rel.substr(0, dot) + ext;
}

std::vector<std::uint8_t> PayloadFor(const fs::path& file, ea::AssetType type) {
  auto bytes = engine::io::ReadFile(file);
  switch (type) {
    case ea::AssetType::Text:
      return bytes;
    case ea::AssetType::Texture:
      ea::DecodeImage(bytes, file.string());  // refuse what the reader could not decode
      return bytes;
    case ea::AssetType::Sprite: {
      auto img = ea::DecodeImage(bytes, file.string());
      ea::SpriteRecord s;
      s.rect = {0, 0, static_cast<float>(img.width), static_cast<float>(img.height)};
      return ea::EncodeSpritePayload(s, bytes);
    }
    case ea::AssetType::Atlas: {
      fs::path list = file;
      list += ".sprites";
      if (!engine::io::Exists(list)) throw std::runtime_error(list.string() + ": sprite list of the atlas not found");
      auto sprites = ea::ReadSpriteList(list);
      auto payload = ea::EncodeAtlasPayload(sprites, bytes);
      // Decode once so bad rectangles are reported now, naming the file.
      ea::DecodeAsset(type, file.string(), ea::ShortName(file.string()), payload, file.string());
      return payload;
    }
    case ea::AssetType::Font:
      ea::DecodeAsset(type, file.string(), ea::ShortName(file.string()), bytes, file.string());
      return bytes;
    case ea::AssetType::Template:
      return ea::EncodeTemplatePayload(ea::ParseTemplateText(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string()));
    default:
      throw std::runtime_error(file.string() + ": cannot store this type");
  }
}

// Every file of one run, staged first and renamed into place together at the end.
class Output {
 public:
  explicit Output(const fs::path& folder) : folder_(folder) {}
  void Put(const std::string& name, const std::vector<std::uint8_t>& bytes, WrittenFile record) {
    files_.Stage(folder_ / name, bytes);
    record.file = name;
    record.md5 = ea::Md5Hex(bytes);
    record.size = bytes.size();
    written.push_back(std::move(record));
  }
  void Commit() { files_.Commit(); }
  std::vector<WrittenFile> written;

 private:
  fs::path folder_;
  engine::io::AtomicFileSet files_;
};

// Writes one bundle file and, with a skin key, its copy under the skin's name.
void WriteBundle(const PackOptions& o, const std::string& bundle, const std::vector<std::uint8_t>& container,
                 bool local, int level, Output& out) {
  const bool script = ea::IsScriptBundleName(bundle);
  std::vector<std::uint8_t> bytes =
      script ? ea::EncipherScriptBundle(container, ea::BundleKey()) : ea::MakeBundleFile(container);
  WrittenFile rec;
  rec.bundle = bundle;
  rec.local = local;
  rec.level = level;
  out.Put(ea::HashedBundleName(bundle), bytes, rec);
  if (o.skin.empty()) return;
  if (script) {
    // The reader fetches the packaged script bundles under the skin's names
    // and never unscrambles them: the same bytes under that name.
    rec.scriptSkinName = true;
    out.Put(ea::HashedBundleName(o.skin + bundle), bytes, rec);
    return;
  }
  ea::XorWithKey(bytes, bytes, ea::AsciiKeyBytes(o.skin), 0);
  rec.skinCopy = true;
  out.Put(ea::HashedBundleName(o.skin + bundle), bytes, rec);
}

// Refuses two outputs that would share a file name, naming both.
void CheckOutputNames(const PackOptions& o, const BundleMap& map, const std::function<std::string(int)>& at) {
  std::map<std::string, std::string> owner;  // file name -> what it holds
  auto claim = [&](const std::string& file, const std::string& what, int line) {
    auto [it, fresh] = owner.emplace(file, what);
    if (!fresh) {
      throw std::runtime_error((line > 0 ? at(line) : std::string()) + what + " and " + it->second +
                               " would both be written to " + file);
    }
  };
  claim(ea::HashedBundleName("Version"), "the version list \"Version\"", 0);
  if (!o.skin.empty()) claim(ea::HashedBundleName(o.skin + "Version"), "the skin version list", 0);
  claim(ea::HashedBundleName(ea::kManifestBundleName), "the manifest bundle", 0);
  if (!o.skin.empty()) claim(ea::HashedBundleName(o.skin + ea::kManifestBundleName), "the manifest's skin copy", 0);
  for (const auto& b : map.bundles) {
    claim(ea::HashedBundleName(b.name), "bundle " + b.name, b.line);
    if (!o.skin.empty()) claim(ea::HashedBundleName(o.skin + b.name), "the skin copy of bundle " + b.name, b.line);
  }
}

}  // namespace

std::string VersionListText(int resVersion, const std::vector<WrittenFile>& files, bool markSkin) {
  std::string text = std::to_string(resVersion) + ",True\n";
  std::map<std::string, bool> hasSkin;
  for (const auto& f : files) {
    if (f.skinCopy) hasSkin[f.bundle] = true;
  }
  for (const auto& f : files) {
    if (f.skinCopy || f.scriptSkinName || f.bundle.empty()) continue;
    text += f.file + "," + f.md5 + "," + std::to_string(f.size) + "," + (f.local ? "True" : "False") + "," +
            std::to_string(f.level);
    if (markSkin && hasSkin.count(f.bundle)) text += ",1";
    text += "\n";
  }
  return text;
}

std::vector<WrittenFile> Pack(const PackOptions& o) {
  BundleMap map = ParseBundleMap(o.map);
  const std::vector<std::string> sources = ListSources(o.source, o.followLinks);
  const std::string mapName = o.map.string();
  std::function<std::string(int)> at = [&](int line) { return mapName + ":" + std::to_string(line) + ": "; };

  std::map<std::string, std::string> owner;  // source file -> bundle
  std::vector<std::pair<std::string, std::vector<std::string>>> direct;
  std::map<std::string, int> lineOf;
  for (const auto& b : map.bundles) lineOf[b.name] = b.line;
  for (const auto& b : map.bundles) {
    for (std::size_t i = 0; i < b.depends.size(); ++i) {
      if (!lineOf.count(b.depends[i])) {
        throw std::runtime_error(at(b.dependsLines[i]) + "bundle " + b.name + " depends on " + b.depends[i] +
                                 ", which the map does not define");
      }
    }
    direct.emplace_back(b.name, b.depends);
  }
  ea::ManifestData manifest;
  try {
    manifest = ea::ResolveDependencies(direct);
  } catch (const ea::DependencyCycleError& e) {
    throw std::runtime_error(at(lineOf[e.cycle().front()]) + e.what());
  }
  CheckOutputNames(o, map, at);

  // Nothing in the output folder changes before every file is built.
  fs::create_directories(o.out);
  Output out(o.out);
  {
    ea::BundleWriter w(ea::kManifestBundleName);
    w.Add(ea::kManifestAssetPath, ea::AssetType::Manifest, ea::EncodeManifestPayload(manifest), o.compress);
    // The manifest is needed before anything else loads, so it is always local.
    WriteBundle(o, ea::kManifestBundleName, w.Build(), true, 0, out);
  }
  for (const auto& b : map.bundles) {
    ea::BundleWriter w(b.name);
    w.SetScene(b.scene);
    for (const auto& r : b.rules) {
      int matched = 0;
      for (const auto& rel : sources) {
        if (!GlobMatch(r.pattern, rel)) continue;
        // A sprite list travels inside its atlas, never on its own.
        if (rel.size() > 8 && rel.ends_with(".sprites") &&
            std::binary_search(sources.begin(), sources.end(), rel.substr(0, rel.size() - 8))) {
          continue;
        }
        ++matched;
        auto [it, fresh] = owner.emplace(rel, b.name);
        if (!fresh) {
          throw std::runtime_error(at(r.line) + rel + " is already in bundle " + it->second);
        }
        fs::path file = o.source / rel;
        ea::AssetType type = r.type ? *r.type : ea::Resources::TypeForFile(file);
        try {
          w.Add(AssetPathFor(rel, r.ext), type, PayloadFor(file, type), o.compress || b.compress);
        } catch (const std::exception& e) {
          throw std::runtime_error(at(r.line) + e.what());
        }
      }
      if (matched == 0) throw std::runtime_error(at(r.line) + "pattern " + r.pattern + " matches no file");
    }
    WriteBundle(o, b.name, w.Build(), b.local, b.level, out);
  }

  // The version lists name the plain files; the skin list marks the files
  // that have a skin copy.
  std::vector<WrittenFile> files = out.written;
  std::string list = VersionListText(o.resVersion, files, false);
  WrittenFile rec;
  out.Put(ea::HashedBundleName("Version"), {list.begin(), list.end()}, rec);
  if (!o.skin.empty()) {
    std::string skinList = VersionListText(o.resVersion, files, true);
    out.Put(ea::HashedBundleName(o.skin + "Version"), {skinList.begin(), skinList.end()}, rec);
  }
  // Bundles first, the version lists last: a reader that sees a new list finds its files.
  out.Commit();
  return out.written;
}

}  // namespace rtpack
