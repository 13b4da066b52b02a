/*
 * Opens the two script bundles and serves module bytes from them until they are released.
 * LoadABBytes fetches, deciphers and opens each one in memory, or only lists the script files on
 * disk when script bundles are off. ReadAllBytesByBundle then answers from the open bundle or,
 * without one, from the listed files, and UnLoadABBytes drops both. They share the static bundles
 * and name lists, so reads find nothing before LoadABBytes has filled them. AbKey stands apart and
 * serves the loader's skin files.
 */
#include "shell/assets/GameUtils.h"

#include "engine/assets/BundleNames.h"
#include "engine/core/Application.h"
#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/web/WebRequest.h"
#include "shell/assets/ABDLManager.h"
#include "shell/assets/HotFixFacade.h"
#include "shell/launch/AssetDataPath.h"

#include <algorithm>
#include <filesystem>

namespace shell {

namespace ea = engine::assets;
namespace fs = std::filesystem;

std::shared_ptr<ea::Bundle> GameUtils::ConfigBundle;
std::shared_ptr<ea::Bundle> GameUtils::CodeBundle;
bool GameUtils::HaveCodeBundle = false;
std::vector<std::string> GameUtils::ConfigFileName;
std::vector<std::string> GameUtils::CodeFileName;

namespace {

fs::path ScriptRoot() { return fs::path(engine::Config::Get("assets.script_root", ".")); }

// Gives paths relative to the script root with forward slashes, such as
// "Assets/Script/Lua/ui/main.bytes", the exact form ReadAllBytesByBundle searches for. A missing
// folder gives an empty list, as the error_code overloads do not throw for it. Sorting makes the
// order repeatable, which directory iteration does not promise.
std::vector<std::string> ListScripts(const std::string& folder) {
  std::vector<std::string> out;
  fs::path root = ScriptRoot();
  std::error_code ec;
  if (!fs::is_directory(root / folder, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root / folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string rel = it->path().lexically_relative(root).generic_string();
    std::replace(rel.begin(), rel.end(), '\\', '/');
    if (rel.ends_with(".bytes")) out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Opens a deciphered script bundle; on failure, error says why, naming the file.
std::shared_ptr<ea::Bundle> OpenScriptBundle(std::vector<std::uint8_t> stored, const std::string& location,
                                             std::string& error) {
  // Taken before the move, since stored no longer holds its bytes when the error text is built.
  const std::size_t size = stored.size();
  auto plain = GameUtils::ABDecryption(std::move(stored), false);
  if (plain.empty()) {
    error = location + ": a script bundle of " + std::to_string(size) +
            " bytes is too short (it needs 8 leading bytes and the bundle)";
    return nullptr;
  }
  try {
    return ea::Bundle::OpenMemory(std::move(plain), location);
  } catch (const std::exception& e) {
    error = e.what();
    // Deciphered with another key, every bundle reads as bad magic. The key
    // itself is never shown.
    if (error.find("bad magic") != std::string::npos) {
      error += " (script bundles are enciphered with the setting " + std::string(ea::kBundleKeySetting) +
               ": check that the player's value is the one rtpack used)";
    }
    return nullptr;
  }
}

std::vector<std::uint8_t> BytesOf(ea::Bundle& bundle, const std::string& asset) {
  if (!bundle.HasPath(asset)) throw std::runtime_error("NotFind: " + asset);
  // An asset of another kind makes the cast null and is reported like a missing one.
  auto text = std::dynamic_pointer_cast<ea::TextAsset>(bundle.LoadAsset(asset));
  if (!text) throw std::runtime_error("NotFind: " + asset);
  return text->bytes();
}

}  // namespace

// The installed copy wins, and isMaJia then stays false. Otherwise isMaJia carries HotFixFacade's
// answer for the plain hash, but the packaged name is hashed with KeyMaJia in front either way.
std::string GameUtils::GetWWWFullPathByMd5(const std::string& path, bool& isMaJia) {
  const std::string name = ABDLManager::GetStringByMd5(path);
  isMaJia = false;
  if (engine::io::Exists(engine::Application::PersistentDataPath() / name)) {
    return AssetDataPath::PersistentDataPath + "/" + name;
  }
  isMaJia = HotFixFacade::Get().IsMaJia(name);
  return AssetDataPath::StreamingAssetsPath + ABDLManager::GetStringByMd5(AssetDataPath::KeyMaJia + path);
}

std::vector<std::uint8_t> GameUtils::ABDecryption(std::span<const std::uint8_t> bt, bool isMaJia) {
  // The prefix to pass over is as long as the skin key's bytes; an ordinary file skips nothing.
  const std::size_t skip = isMaJia ? ea::AsciiKeyBytes(AssetDataPath::KeyMaJia).size() : 0;
  return ea::DecipherScriptBundle(bt, ea::AsciiKeyBytes(ea::BundleKey()), skip);
}

std::vector<std::uint8_t> GameUtils::ABDecryption(std::vector<std::uint8_t>&& bt, bool isMaJia) {
  const std::size_t skip = isMaJia ? ea::AsciiKeyBytes(AssetDataPath::KeyMaJia).size() : 0;
  return ea::DecipherScriptBundleInPlace(std::move(bt), ea::AsciiKeyBytes(ea::BundleKey()), skip);
}

// The buffer is both input and output, so the returned reference is bt itself and must not outlive
// it.
std::vector<std::uint8_t>& GameUtils::AbKey(std::vector<std::uint8_t>& bt) {
  const std::string skin = ea::AsciiKeyBytes(AssetDataPath::KeyMaJia);
  if (!skin.empty()) ea::XorWithKey(bt, bt, skin, 0);
  return bt;
}

engine::Routine GameUtils::LoadABBytes() {
  // A second call while open would lose the open bundles: close them first.
  if (ConfigBundle || CodeBundle || !ConfigFileName.empty() || !CodeFileName.empty()) UnLoadABBytes();
  // Set as soon as loading begins, in both modes, so it does not tell whether a bundle opened;
  // UnLoadABBytes clears it.
  HaveCodeBundle = true;
  if (!AssetDataPath::IsScriptBundle) {
    ConfigFileName = ListScripts("Assets/Script/Config/");
    CodeFileName = ListScripts("Assets/Script/Lua/");
    co_return;
  }
  struct Step {
    const char* bundle;
    std::shared_ptr<ea::Bundle>* slot;
  };
  for (Step step : {Step{ea::kConfigScriptBundle, &ConfigBundle}, Step{ea::kCodeScriptBundle, &CodeBundle}}) {
    const std::string md5Name = ABDLManager::GetStringByMd5(step.bundle);
    const bool installed = engine::io::Exists(engine::Application::PersistentDataPath() / md5Name);
    bool isMaJia = false;
    std::string location = GetWWWFullPathByMd5(step.bundle, isMaJia);
    std::shared_ptr<engine::web::WebRequest> req;
    // The installed copy first; when it cannot be read or opened, the
    // packaged one, and the installed name is left for the repair.
    for (int attempt = 0; attempt < 2 && !*step.slot; ++attempt) {
      // With an installed copy, attempt 0 reads it and attempt 1 reads the packaged one. Without
      // an installed copy, attempt 0 has already read the packaged one, so a second try would only
      // repeat the same file.
      if (attempt == 1) {
        if (!installed) break;
        engine::Log::Error("Rt.GameUtils.LoadABBytes:" + location + ">the installed copy is damaged: reading the " +
                           "packaged one; " + md5Name + " is recorded for repair");
        ABDLManager::RecordRepair(md5Name);
        location =
            AssetDataPath::StreamingAssetsPath + ABDLManager::GetStringByMd5(AssetDataPath::KeyMaJia + step.bundle);
      }
      req = engine::web::WebRequest::Get(location);
      req->AllowLocalFiles();
      req->Send();
      co_await *req;
      // Both fetches are logged when they fail: the start-up then stops on a missing module.
      if (req->HasError()) {
        engine::Log::Error("Rt.GameUtils.LoadABBytes:" + location + ">" + req->Error());
        continue;
      }
      std::string error;
      *step.slot = OpenScriptBundle(req->TakeBytes(), location, error);
      if (!*step.slot) engine::Log::Error("Rt.GameUtils.LoadABBytes:" + error);
    }
    // The request is released only after a frame has ended, and the next bundle begins a frame
    // later still, so the two loads do not fall into one frame.
    co_await engine::EndOfFrame{};
    if (req) req->Release();
    req.reset();
    co_await engine::EndOfFrame{};
  }
}

// "Config/item" maps to "Assets/Script/Config/item.bytes" and "ui/main" to
// "Assets/Script/Lua/ui/main.bytes". While its bundle is open, that bundle is the only source: a
// miss there throws without trying the listed files.
std::vector<std::uint8_t> GameUtils::ReadAllBytesByBundle(const std::string& path) {
  std::string file;
  const std::vector<std::string>* list;
  if (path.starts_with("Config/")) {
    if (ConfigBundle && ConfigBundle->IsLoaded()) return BytesOf(*ConfigBundle, "Assets/Script/" + path + ".bytes");
    file = "Assets/Script/" + path + ".bytes";
    list = &ConfigFileName;
  } else {
    if (CodeBundle && CodeBundle->IsLoaded()) return BytesOf(*CodeBundle, "Assets/Script/Lua/" + path + ".bytes");
    file = "Assets/Script/Lua/" + path + ".bytes";
    list = &CodeFileName;
  }
  // Only listed files are read, so a module name can never reach outside the script folders.
  if (std::find(list->begin(), list->end(), file) != list->end()) {
    auto bytes = engine::io::ReadFile(ScriptRoot() / file);
    return bytes;
  }
  throw std::runtime_error("NotFind: " + file);
}

// Can be called with nothing open, as each pointer is tested first. Afterwards every read throws
// NotFind until LoadABBytes runs again, so the modules must be read before this.
void GameUtils::UnLoadABBytes() {
  if (ConfigBundle) ConfigBundle->Unload(true);
  ConfigBundle.reset();
  ConfigFileName.clear();
  if (CodeBundle) CodeBundle->Unload(true);
  CodeBundle.reset();
  CodeFileName.clear();
  HaveCodeBundle = false;
}

}  // namespace shell
