/*
 * Maps bundle names to small integer ids, keeps each bundle's dependency list as ids, and owns one
 * loader per lowercased name. WriteDependencies fills the lists from the manifest bundle and has
 * to finish before bundles are loaded, because a name without a list counts as having no
 * dependencies. GetDependencies turns paths into a load order, which serves both loading (Prepare,
 * through an ABDownLoader) and release by owner tag (UnLoadAsset). Names, dependency lists and
 * stamps are parallel arrays indexed by id.
 */
#include "shell/assets/ABDLManager.h"

#include "engine/assets/Bundle.h"
#include "engine/assets/BundleNames.h"
#include "engine/core/Application.h"
#include "engine/io/Files.h"
#include "engine/io/Settings.h"
#include "engine/web/WebRequest.h"
#include "shell/assets/ABDownLoader.h"
#include "shell/assets/GameUtils.h"
#include "shell/assets/HotFixFacade.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"

#include <algorithm>
#include <stdexcept>

namespace shell {

namespace ea = engine::assets;

ABDLManager* ABDLManager::_instance = nullptr;

ABDLManager::ABDLManager() {
  if (_instance) throw std::runtime_error("单件实例错误");
  _instance = this;
}

ABDLManager::~ABDLManager() {
  if (_instance == this) _instance = nullptr;
}

ABDLManager& ABDLManager::GetInstance() {
  if (!_instance) new ABDLManager();  // lives for the process
  return *_instance;
}

// Dispose runs while _instance is still set, so code reached from it that asks for the manager
// finds this one instead of making a second. The next GetInstance starts with empty lists.
void ABDLManager::ResetForTests() {
  if (!_instance) return;
  ABDLManager* old = _instance;
  old->Dispose();
  delete old;
}

std::string ABDLManager::GetLowMd5(const std::string& str) { return ea::LowMd5(str); }
std::string ABDLManager::GetStringByMd5(const std::string& str) { return ea::HashedBundleName(str); }

// The extension comes from the text after the last dot, but only if that dot is in the file name:
// "ui/a.png" gives ".png", "v1.2/readme" gives none. With isExtension false it is ".bytes"
// whatever sFile ends in.
std::string ABDLManager::GetFullPathByMd5(const std::string& sFile, bool isExtension) {
  std::string ext = ".bytes";
  if (isExtension) {
    auto slash = sFile.find_last_of('/');
    auto dot = sFile.find_last_of('.');
    ext = (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? "" : sFile.substr(dot);
  }
  // The copy under the persistent path wins. Its hash leaves out KeyMaJia, while the packaged name
  // includes it, so the two file names differ unless KeyMaJia is empty.
  auto local = engine::Application::PersistentDataPath() / (GetLowMd5(sFile) + ext);
  if (engine::io::Exists(local)) return local.string();
  return AssetDataPath::SandPath + "/" + GetLowMd5(AssetDataPath::KeyMaJia + sFile) + ext;
}

// The new id is the current length of _names: the first name gets 0, the next 1. The three arrays
// must grow together, or ids would index past the end of one. Growth can move their elements, so
// hold no reference into them across a call. The name must already be lowercase.
std::uint32_t ABDLManager::Intern(const std::string& lower) {
  auto [it, fresh] = _ids.emplace(lower, static_cast<std::uint32_t>(_names.size()));
  if (fresh) {
    _names.push_back(lower);
    _dependencies.emplace_back();
    _stamp.push_back(0);
  }
  return it->second;
}

std::uint32_t ABDLManager::IdOf(const std::string& path) {
  // One buffer for the lowercased name: a lookup allocates only for a new name.
  _scratch.assign(path);
  // Only ASCII letters change, so UTF-8 bytes pass through untouched. The result has to match
  // ea::LowerAscii, which SetDependencies uses for the same keys.
  for (char& c : _scratch) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto it = _ids.find(_scratch);
  return it != _ids.end() ? it->second : Intern(_scratch);
}

void ABDLManager::SetDependencies(const ea::Manifest& manifest) {
  for (const auto& name : manifest.GetAllAssetBundles()) {
    const std::uint32_t id = Intern(ea::LowerAscii(name));
    // Built apart and stored last: Intern may grow _dependencies, which would invalidate a
    // reference to the entry being filled. A bundle listed again gets its list replaced, not
    // extended.
    std::vector<std::uint32_t> deps;
    for (const auto& d : manifest.GetAllDependencies(name)) deps.push_back(Intern(ea::LowerAscii(d)));
    _dependencies[id] = std::move(deps);
  }
}

void ABDLManager::RecordRepair(const std::string& md5Name) {
  if (!engine::io::Settings::HasDefault()) return;
  auto& store = engine::io::Settings::Default();
  std::string value = store.GetString("RepairMD5");
  // Once per name: a name already waiting for repair is not added again.
  std::size_t start = 0;
  // Compares whole entries between commas, so "ab" is not found in "abc". For "a1,b2" the entries
  // start at 0 and 3; the last one ends at 5, start becomes 6, and the loop stops.
  while (start <= value.size() && !value.empty()) {
    std::size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    if (value.compare(start, end - start, md5Name) == 0) return;
    start = end + 1;
  }
  store.SetString("RepairMD5", value.empty() ? md5Name : value + "," + md5Name);
}

void ABDLManager::ReadManifestBundle(const std::shared_ptr<ea::Bundle>& bundle) {
  try {
    auto manifest = std::dynamic_pointer_cast<ea::Manifest>(bundle->LoadAsset(ea::kManifestAssetPath));
    if (!manifest) throw std::runtime_error(bundle->label() + ": no manifest asset " + ea::kManifestAssetPath);
    SetDependencies(*manifest);
  } catch (...) {
    bundle->Unload(true);
    throw;
  }
  // SetDependencies has copied the names and lists by now, so nothing here needs the manifest any
  // more.
  bundle->Unload(true);
}

engine::Routine ABDLManager::WriteDependencies() {
  // The flag is set before the first suspension, so a second call returns at once, even while the
  // first still waits for its request. It stays set after a failure too: one instance makes one
  // attempt.
  if (_isWrite || !AssetDataPath::IsAssetBundle) co_return;
  _isWrite = true;
  writeError_.clear();
  const std::string name = GetStringByMd5(ea::kManifestBundleName);
  const std::string target = (engine::Application::PersistentDataPath() / name).string();
  const bool installed = engine::io::Exists(target);
  if (installed) {
    try {
      ReadManifestBundle(ea::Bundle::OpenFile(target, ea::kBundleFileOffset));
      co_return;
    } catch (const std::exception& e) {
      // A damaged installed copy must not stop every later start while the
      // packaged one is good: read that, and leave the damaged file named in
      // "RepairMD5" for the repair to delete and download again.
      L::LogError(std::string("Rt.ABDLManager.WriteDependencies:") + e.what() +
                  "\nthe installed copy is damaged: reading the packaged one; " + name + " is recorded for repair");
      RecordRepair(name);
    }
  }
  // Installed and packaged copies are hashed differently: the packaged name has KeyMaJia in front
  // of the bundle name.
  const std::string skinName = GetStringByMd5(AssetDataPath::KeyMaJia + ea::kManifestBundleName);
  std::string source = AssetDataPath::SandPath + "/" + skinName;
  // Without a KeyMaJia the packaged file is opened where it lies, and no installed copy is made.
  // Otherwise its bytes are fetched by the request below and go through GameUtils::AbKey first.
  if (AssetDataPath::KeyMaJia.empty()) {
    try {
      ReadManifestBundle(ea::Bundle::OpenFile(source, ea::kBundleFileOffset));
    } catch (const std::exception& e) {
      L::LogError(std::string("Rt.ABDLManager.WriteDependencies:") + e.what());
      writeError_ = e.what();
    }
    co_return;
  }
  if (AssetDataPath::OS == OperatingSystem::IOS) source = AssetDataPath::StreamingAssetsPath + "/" + skinName;
  auto req = engine::web::WebRequest::Get(source);
  req->AllowLocalFiles();
  req->Send();
  co_await *req;
  if (req->HasError() || req->Bytes().empty()) {
    // Writing what arrived would be read at every later start instead of
    // the packaged copy: write nothing, so the next start tries again.
    L::LogError("Rt.ABDLManager.WriteDependencies:" + req->Url() +
                "\nerror=" + (req->HasError() ? req->Error() : std::string("empty response")));
    writeError_ = "cannot read the packaged manifest bundle " + source;
    co_return;
  }
  auto bytes = req->TakeBytes();
  // Has to come before the write: later starts open the installed file directly, without this
  // step.
  GameUtils::AbKey(bytes);
  try {
    if (installed) {
      // The damaged copy stays for the repair; this start reads the packaged bytes.
      if (bytes.size() < ea::kBundleFileOffset) throw std::runtime_error(source + ": shorter than the bundle offset");
      // OpenMemory is given no offset, so the leading bytes that OpenFile is told to skip are cut
      // off here. The length check above keeps the erase within the buffer.
      bytes.erase(bytes.begin(), bytes.begin() + ea::kBundleFileOffset);
      ReadManifestBundle(ea::Bundle::OpenMemory(std::move(bytes), source));
    } else {
      engine::io::WriteFileAtomic(target, bytes);
      ReadManifestBundle(ea::Bundle::OpenFile(target, ea::kBundleFileOffset));
    }
  } catch (const std::exception& e) {
    L::LogError(std::string("Rt.ABDLManager.WriteDependencies:") + e.what());
    writeError_ = e.what();
  }
}

// Also true for a name that IdOf added with an empty list, not just for names from the manifest.
bool ABDLManager::HasDependencyEntry(const std::string& path) const { return _ids.count(ea::LowerAscii(path)) != 0; }

// Expands one level only, relying on the stored lists being complete and in load order. With A
// needing C, B and D needing C, E, the paths A, D give C, B, A, E, D when contain is true; C is
// not repeated. With contain false, a path appears only if another path depends on it.
std::vector<std::string> ABDLManager::GetDependencies(const std::vector<std::string>& paths, bool contain) {
  std::vector<std::string> result;
  if (paths.empty()) return result;
  // Names already in the result carry this call's stamp.
  if (++_generation == 0) {
    std::fill(_stamp.begin(), _stamp.end(), 0);
    _generation = 1;
  }
  const std::uint32_t first = IdOf(paths[0]);
  // An upper bound for the reserve: shared dependencies, or contain being false, make the result
  // shorter.
  std::size_t total = _dependencies[first].size() + 1;
  for (std::size_t i = 1; i < paths.size(); ++i) total += _dependencies[IdOf(paths[i])].size() + 1;
  result.reserve(total);
  // The first path's list as stored (never changed), then itself.
  for (std::uint32_t d : _dependencies[first]) {
    result.push_back(_names[d]);
    _stamp[d] = _generation;
  }
  if (contain) {
    result.push_back(_names[first]);
    _stamp[first] = _generation;
  }
  for (std::size_t i = 1; i < paths.size(); ++i) {
    const std::uint32_t p = IdOf(paths[i]);
    // Already listed, as a repeated path or as a dependency of an earlier one, so its own
    // dependencies are taken to be listed as well.
    if (_stamp[p] == _generation) continue;
    for (std::uint32_t d : _dependencies[p]) {
      if (_stamp[d] == _generation) continue;
      _stamp[d] = _generation;
      result.push_back(_names[d]);
    }
    if (contain) {
      _stamp[p] = _generation;
      result.push_back(_names[p]);
    }
  }
  return result;
}

// The map holds unique_ptrs, so a loader keeps its address when the map grows. order_ and the
// batches of ABDownLoader keep raw pointers and depend on that.
DownLoader& ABDLManager::DownLoader(const std::string& path) {
  std::string lower = ea::LowerAscii(path);
  auto it = _downLoader.find(lower);
  if (it != _downLoader.end()) return *it->second;
  auto dl = std::make_unique<shell::DownLoader>(lower);
  shell::DownLoader* raw = dl.get();
  _downLoader.emplace(lower, std::move(dl));
  order_.push_back(raw);
  return *raw;
}

// A loader in None is loaded with its dependencies by a synchronous batch whose FpsNum stays 0, so
// no bundle is put off to a later frame. Without a sign, the path itself becomes the owner tag. In
// other states nothing is started; a non-empty sign is just added.
void ABDLManager::Prepare(shell::DownLoader& dl, const std::string& path, const std::string& sign) {
  if (dl.State() == DownLoaderState::None) {
    auto batch = ABDownLoader::Create(path, sign.empty() ? path : sign, false);
    batch->Load(nullptr, nullptr);
  } else if (!sign.empty()) {
    dl.AddSign(sign);
  }
}

ea::AssetPtr ABDLManager::GetAsset(const std::string& path, const std::string& sign) {
  auto& dl = DownLoader(path);
  Prepare(dl, path, sign);
  return dl.MainAsset();
}

ea::AssetPtr ABDLManager::GetAssetByName(const std::string& path, const std::string& name, const std::string& sign) {
  auto& dl = DownLoader(path);
  Prepare(dl, path, sign);
  return dl.AssetByName(name);
}

DownLoader& ABDLManager::GetDownLoader(const std::string& path, const std::string& sign) {
  auto& dl = DownLoader(path);
  Prepare(dl, path, sign);
  return dl;
}

// Dependencies are asked first, and the first hit ends the search. Asking creates a loader in
// state None for a bundle not mentioned before.
bool ABDLManager::IsHotFixFile(const std::string& path) {
  const std::uint32_t id = IdOf(path);
  // By index: DownLoader may intern nothing, but the list is read without copying.
  for (std::size_t i = 0; i < _dependencies[id].size(); ++i) {
    if (DownLoader(_names[_dependencies[id][i]]).IsHotFixFile()) return true;
  }
  return DownLoader(_names[id]).IsHotFixFile();
}

void ABDLManager::OnSequenceHoxFixFile(const std::vector<std::string>& paths, bool sequence) {
  auto& facade = HotFixFacade::Get();
  if (!facade.HasPlayAndDown() || facade.IsComplete()) return;
  // Each path is expanded on its own, so a dependency shared by two paths is passed to
  // SequenceHoxFixFile twice. One GetDependencies call for all paths would change that.
  std::vector<std::string> names;
  for (const auto& p : paths) {
    auto deps = GetDependencies(std::vector<std::string>{p}, true);
    names.insert(names.end(), deps.begin(), deps.end());
  }
  for (const auto& n : names) DownLoader(n).SequenceHoxFixFile(sequence);
}

void ABDLManager::UnLoadAsset(const std::string& path, const std::string& sign) {
  if (DownLoader(path).State() == DownLoaderState::None) return;
  // Releases the same set of bundles that a batch for this path tags. The list holds copies of the
  // names, so it stays valid if a release leads to new loaders.
  for (const auto& n : GetDependencies(std::vector<std::string>{path}, true)) DownLoader(n).UnLoad(sign);
}

void ABDLManager::UnLoadAsset(const std::vector<std::string>& paths, const std::string& sign) {
  for (const auto& n : GetDependencies(paths, true)) DownLoader(n).UnLoad(sign);
}

// The size is read again at each step, so loaders made during the walk are visited too.
template <class F>
void ABDLManager::EachLoader(F&& f) {
  // Loaders are never removed, but a callback may create new ones: walk by index.
  for (std::size_t i = 0; i < order_.size(); ++i) f(*order_[i]);
}

void ABDLManager::UnLoad(const std::vector<std::string>& signs) {
  EachLoader([&](shell::DownLoader& dl) { dl.UnLoad(signs); });
}

void ABDLManager::UnLoadUnnecessary(const std::vector<std::string>& signs, const std::string& keepStartsWith) {
  EachLoader([&](shell::DownLoader& dl) { dl.UnLoadUnnecessary(signs, keepStartsWith); });
}

// Loaders are disposed but stay registered, so references handed out earlier remain valid until
// the manager itself is destroyed. The dependency lists are kept as well.
void ABDLManager::Dispose() {
  EachLoader([](shell::DownLoader& dl) { dl.Dispose(); });
}

}  // namespace shell
