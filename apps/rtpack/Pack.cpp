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
#include <map>
#include <stdexcept>

namespace rtpack {

namespace ea = engine::assets;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> ListSources(const fs::path& root) {
  if (!fs::is_directory(root)) throw std::runtime_error(root.string() + ": source folder not found");
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    out.push_back(it->path().lexically_relative(root).generic_string());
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
    case ea::AssetType::Template:
      return ea::EncodeTemplatePayload(ea::ParseTemplateText(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string()));
    default:
      throw std::runtime_error(file.string() + ": cannot store this type");
  }
}

void Write(const fs::path& out, const std::string& name, const std::vector<std::uint8_t>& bytes, WrittenFile record,
           std::vector<WrittenFile>& files) {
  engine::io::WriteFileAtomic(out / name, bytes);
  record.file = name;
  record.md5 = ea::Md5Hex(bytes);
  record.size = bytes.size();
  files.push_back(std::move(record));
}

// Writes one bundle file and, with a skin key, its scrambled skin copy.
void WriteBundle(const PackOptions& o, const std::string& bundle, const std::vector<std::uint8_t>& container,
                 bool local, int level, std::vector<WrittenFile>& files) {
  const bool script = ea::IsScriptBundleName(bundle);
  std::vector<std::uint8_t> bytes =
      script ? ea::EncipherScriptBundle(container, ea::BundleKey()) : ea::MakeBundleFile(container);
  WrittenFile rec;
  rec.bundle = bundle;
  rec.local = local;
  rec.level = level;
  Write(o.out, ea::HashedBundleName(bundle), bytes, rec, files);
  // Script bundles ship plain under their own name: the reader never unscrambles them.
  if (!o.skin.empty() && !script) {
    std::string key = ea::AsciiKeyBytes(o.skin);
    ea::XorWithKey(bytes, bytes, key, 0);
    rec.skinCopy = true;
    Write(o.out, ea::HashedBundleName(o.skin + bundle), bytes, rec, files);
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
    if (f.skinCopy || f.bundle.empty()) continue;
    text += f.file + "," + f.md5 + "," + std::to_string(f.size) + "," + (f.local ? "True" : "False") + "," +
            std::to_string(f.level);
    if (markSkin && hasSkin.count(f.bundle)) text += ",1";
    text += "\n";
  }
  return text;
}

std::vector<WrittenFile> Pack(const PackOptions& o) {
  BundleMap map = ParseBundleMap(o.map);
  const std::vector<std::string> sources = ListSources(o.source);
  const std::string mapName = o.map.string();
  auto at = [&](int line) { return mapName + ":" + std::to_string(line) + ": "; };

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

  fs::create_directories(o.out);
  std::vector<WrittenFile> files;
  {
    ea::BundleWriter w(ea::kManifestBundleName);
    w.Add(ea::kManifestAssetPath, ea::AssetType::Manifest, ea::EncodeManifestPayload(manifest), o.compress);
    // The manifest is needed before anything else loads, so it is always local.
    WriteBundle(o, ea::kManifestBundleName, w.Build(), true, 0, files);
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
    WriteBundle(o, b.name, w.Build(), b.local, b.level, files);
  }

  // The version lists name the plain files; the skin list marks the files
  // that have a skin copy.
  std::string list = VersionListText(o.resVersion, files, false);
  engine::io::WriteFileAtomic(o.out / ea::HashedBundleName("Version"), list);
  WrittenFile rec;
  rec.file = ea::HashedBundleName("Version");
  files.push_back(rec);
  if (!o.skin.empty()) {
    std::string skinList = VersionListText(o.resVersion, files, true);
    engine::io::WriteFileAtomic(o.out / ea::HashedBundleName(o.skin + "Version"), skinList);
    rec.file = ea::HashedBundleName(o.skin + "Version");
    files.push_back(rec);
  }
  return files;
}

}  // namespace rtpack
