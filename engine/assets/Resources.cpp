/*
 * Finds files under one folder by extensionless path and turns them into assets by building the
 * payload a bundle entry would hold and passing it to DecodeAsset. Resolve does the matching and
 * containment check for Load, LoadAll and LoadAsync, with an empty path meaning not found.
 * LoadFile throws on bad content; the synchronous loaders log that, while LoadAsync hands the text
 * to its request.
 */
#include "engine/assets/Resources.h"

#include "engine/assets/Template.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/io/Files.h"

#include <algorithm>
#include <sstream>

namespace engine::assets {

namespace fs = std::filesystem;

Resources::Resources(fs::path folder) : folder_(std::move(folder)) {}

AssetType Resources::TypeForFile(const fs::path& file) {
  std::string ext = LowerAscii(file.extension().string());
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
    fs::path sprites = file;
    // Appends to the whole file name, extension included: star.png looks for star.png.sprites.
    sprites += ".sprites";
    return io::Exists(sprites) ? AssetType::Atlas : AssetType::Texture;
  }
  if (ext == ".prefab" || ext == ".tmpl") return AssetType::Template;
  return AssetType::Text;
}

std::vector<SpriteRecord> ReadSpriteList(const fs::path& file) {
  std::istringstream in(io::ReadText(file));
  std::vector<SpriteRecord> out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so reported numbers match the file.
    ++number;
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    SpriteRecord s;
    if (!(fields >> s.name)) continue;
    if (!(fields >> s.rect.x >> s.rect.y >> s.rect.width >> s.rect.height)) {
      throw std::runtime_error(file.string() + ":" + std::to_string(number) +
                               ": expected \"name x y width height [pivotX pivotY] [border left bottom right top]\"");
    }
    auto fail = [&](const std::string& why) {
      throw std::runtime_error(file.string() + ":" + std::to_string(number) + ": " + why);
    };
    std::string word;
    // One word of lookahead tells the optional parts apart. In "star 0 0 32 32 0.5 0.5 border 4 4
    // 4 4" the word is 0.5, so it is the pivot's x; y is read next, and word then becomes
    // "border".
    if (fields >> word && word != "border") {
      std::istringstream px(word);
      // The eof test demands that the whole word is a number, so "0.5%" is refused.
      if (!(px >> s.pivot.x) || !px.eof()) fail("unexpected " + word);
      if (!(fields >> s.pivot.y)) fail("pivot needs two numbers");
      // A read that fails at the end of the line can leave the old word in place. Without the
      // clear, a line ending after its pivot would be refused below as having an unexpected word.
      if (!(fields >> word)) word.clear();
    }
    if (word == "border") {
      if (!(fields >> s.border.x >> s.border.y >> s.border.z >> s.border.w))
        fail("border needs four numbers: left bottom right top");
      word.clear();
      if (!(fields >> word)) word.clear();
    }
    if (!word.empty()) fail("unexpected " + word);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<AssetPtr> Resources::LoadFile(const fs::path& file, const std::string& assetPath) {
  AssetType type = TypeForFile(file);
  auto bytes = io::ReadFile(file);
  std::vector<std::uint8_t> payload;
  if (type == AssetType::Atlas) {
    fs::path list = file;
    list += ".sprites";
    payload = EncodeAtlasPayload(ReadSpriteList(list), bytes);
  } else if (type == AssetType::Template) {
    // Text is parsed and encoded only to be decoded again below, so loose templates take the same
    // route as bundled ones.
    payload = EncodeTemplatePayload(
        ParseTemplateText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string()));
  } else {
    payload = std::move(bytes);
  }
  // Objects are named after the requested asset path, not after the spelling on disk; the file's
  // own path is passed along separately.
  return DecodeAsset(type, assetPath, ShortName(assetPath), std::move(payload), file.string());
}

fs::path Resources::Resolve(std::string_view path, bool wantFolder) const {
  if (path.empty() || !io::IsContainedName(path)) return {};
  // Walk the segments, each matched without regard to ASCII letter case; the
  // last one matches a file by its name without extension.
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    // Both slashes separate segments and empty segments vanish: "ui//star" gives ui, star.
    if (c == '/' || c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  if (parts.empty()) return {};
  fs::path dir = folder_;
  std::error_code ec;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string want = LowerAscii(parts[i]);
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.push_back(entry.path());
    if (ec) return {};
    // Directory order is unspecified. Sorting makes the choice repeatable: with star.jpg and
    // star.png side by side, "star" finds the jpg.
    std::sort(names.begin(), names.end());
    fs::path found;
    for (const auto& p : names) {
      std::string fname = LowerAscii(p.filename().string());
      bool isDir = fs::is_directory(p, ec);
      // Segments before the last, and the last one when a folder is wanted, must be directories
      // matched by full name. Otherwise the last is a file matched by stem, which drops just the
      // final extension. The .sprites test keeps "star.png" from finding star.png.sprites, whose
      // stem is star.png.
      if (!last || wantFolder) {
        if (isDir && fname == want) {
          found = p;
          break;
        }
      } else if (!isDir && fs::is_regular_file(p, ec) && LowerAscii(p.stem().string()) == want &&
                 p.extension() != ".sprites") {
        found = p;
        break;
      }
    }
    if (found.empty()) return {};
    dir = found;
  }
  // A link may still point outside the folder.
  fs::path real = fs::weakly_canonical(dir, ec);
  fs::path root = fs::weakly_canonical(folder_, ec);
  if (ec) return {};
  // Compared by path components: for the root /app/res, a target /app/res2 gives "../res2" and is
  // refused, though a plain prefix test would accept it.
  auto rel = real.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return {};
  // Returns the path as found, not the link target, so the asset type follows the name inside the
  // folder.
  return dir;
}

fs::path Resources::Locate(std::string_view path) const { return Resolve(path, false); }

AssetPtr Resources::Load(std::string_view path) const {
  fs::path file = Locate(path);
  if (file.empty()) return nullptr;
  try {
    auto objs = LoadFile(file, std::string(path));
    return objs.empty() ? nullptr : objs.front();
  } catch (const std::exception& e) {
    Log::Error(std::string("Resources.Load: ") + e.what());
    return nullptr;
  }
}

std::vector<AssetPtr> Resources::LoadAll(std::string_view path) const {
  std::vector<AssetPtr> out;
  fs::path file = Locate(path);
  std::vector<std::pair<fs::path, std::string>> files;
  // A file takes precedence over a folder of the same name.
  if (!file.empty()) {
    files.emplace_back(file, std::string(path));
  } else {
    fs::path dir = Resolve(path, true);
    if (dir.empty()) return out;
    for (const auto& f : io::ListFiles(dir)) {
      if (f.extension() == ".sprites") continue;
      // The folder's path is put in front of the stem: star.png in "ui/icons" becomes
      // "ui/icons/star".
      files.emplace_back(f, std::string(path) + "/" + f.stem().string());
    }
  }
  for (const auto& [f, assetPath] : files) {
    // Caught per file, so a damaged one loses its own objects and the rest still load.
    try {
      for (auto& o : LoadFile(f, assetPath)) out.push_back(std::move(o));
    } catch (const std::exception& e) {
      Log::Error(std::string("Resources.LoadAll: ") + e.what());
    }
  }
  return out;
}

std::shared_ptr<AssetRequest> Resources::LoadAsync(std::string_view path) const {
  auto req = std::make_shared<AssetRequest>();
  fs::path file = Locate(path);
  std::string assetPath(path);
  // The lookup has already run on the calling thread. The task captures copies and not this, and
  // LoadFile is static, so the Resources object need not outlive the request.
  RunOnAssetWorker([req, file, assetPath] {
    std::vector<AssetPtr> objs;
    std::string error;
    if (!file.empty()) {
      try {
        objs = LoadFile(file, assetPath);
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    // A missing file is posted too, with no objects and an empty error, so the request still
    // finishes. The inner lambda is mutable so that it can move its captures into Finish.
    MainThread::Post(
        [req, objs = std::move(objs), error]() mutable { req->Finish(std::move(objs), std::move(error)); });
  });
  return req;
}

}  // namespace engine::assets
