/*
 * Drives one bundle from request to release. Load tags the loader, queues the callback and starts
 * the Loading routine, which opens the bundle or reads built-in resources and hands over to
 * Completes to run the queued callbacks. Releasing the last tag goes through Unloading, which
 * tears down a finished load at once but only sets _unload on a running one, so that the routine
 * closes its own work when it next checks the flag. These steps share _state, _unload, _sign and
 * _completes without locks. ABTemporary uses the same tags to hold a changing set of bundles.
 */
#include "shell/assets/DownLoader.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/io/Files.h"
#include "engine/io/Settings.h"
#include "engine/web/WebRequest.h"
#include "shell/assets/ABDLManager.h"
#include "shell/assets/AssetRoutines.h"
#include "shell/assets/GameUtils.h"
#include "shell/assets/HotFixFacade.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"

#include <algorithm>

namespace shell {

namespace ea = engine::assets;

std::vector<std::string> DownLoader::mainAssetExtensions = {".prefab", ".anim"};
std::vector<std::string> DownLoader::mainAssetDirectories = {"sound/"};

namespace {

std::shared_ptr<ea::Resources>& ResourcesSlot() {
  static std::shared_ptr<ea::Resources> r;
  return r;
}

// The result keeps its dot, and a dot inside a folder name does not count: "ui/main.prefab" gives
// ".prefab", while "v1.2/main" gives an empty string because its last dot lies before the last
// slash.
std::string Extension(const std::string& name) {
  auto slash = name.find_last_of('/');
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return name.substr(dot);
}

}  // namespace

void DownLoader::SetResources(std::shared_ptr<ea::Resources> resources) { ResourcesSlot() = std::move(resources); }

ea::Resources& DownLoader::Resources() {
  auto& r = ResourcesSlot();
  if (!r) r = std::make_shared<ea::Resources>(engine::Application::PackagedPath() / "Resources");
  return *r;
}

DownLoader::DownLoader(std::string path) : _path(std::move(path)) {
  // The plain hash decides whether a skin replaces this file. If so, _md5Path switches to the hash
  // of the prefixed name, and _skinSource keeps that value because CopySkinFile later sets
  // _md5Path back to the plain hash.
  _md5Path = ABDLManager::GetStringByMd5(_path);
  _isMaJia = HotFixFacade::Get().IsMaJia(_md5Path);
  if (_isMaJia) {
    _md5Path = ABDLManager::GetStringByMd5(AssetDataPath::KeyMaJia + _path);
    _skinSource = _md5Path;
  }
  const std::string ext = Extension(_path);
  // The order of the branches matters: "atlas/dynamic/a.prefab" is marked _synchro and _isLoadAll
  // and does not get _isLoadMainAsset, although ".prefab" is among the default main-asset
  // extensions.
  if (ext == kSceneExtension) {
    _isLevel = true;
  } else if (_path.starts_with("newatlas/dynamic/") || _path.starts_with("atlas/dynamic/")) {
    _synchro = true;
    _isLoadAll = true;
  } else if (_path.starts_with("atlasasync/")) {
    _isLoadAll = true;
  } else {
    bool byExt = std::find(mainAssetExtensions.begin(), mainAssetExtensions.end(), ext) != mainAssetExtensions.end();
    bool byDir = std::any_of(mainAssetDirectories.begin(), mainAssetDirectories.end(),
                             [&](const std::string& d) { return _path.starts_with(d); });
    _isLoadMainAsset = byExt || byDir;
  }
  _isBundle = !(_path.starts_with("cs") || !AssetDataPath::IsAssetBundle);
}

// The place is chosen on the first call and kept; a copy in the persistent folder wins over the
// one under SandPath. Asking before a pending download has finished would fix the choice too
// early.
const std::string& DownLoader::BundlePath() {
  if (_bundlePath.empty()) {
    auto local = engine::Application::PersistentDataPath() / _md5Path;
    _bundlePath = engine::io::Exists(local) ? local.string() : AssetDataPath::SandPath + "/" + _md5Path;
  }
  return _bundlePath;
}

bool DownLoader::IsHotFixFile() const {
  auto& f = HotFixFacade::Get();
  return f.HasPlayAndDown() && f.IsPending(_md5Path);
}

void DownLoader::SequenceHoxFixFile(bool sequence) {
  if (IsHotFixFile()) HotFixFacade::Get().SequenceHoxFixFile(_md5Path, sequence);
}

bool DownLoader::HasSign(const std::string& sign) const {
  return std::find(_sign.begin(), _sign.end(), sign) != _sign.end();
}

// A tag is held once however often Load is called with it; tags are not counted, so a single
// UnLoad releases it.
void DownLoader::AddSign(const std::string& sign) {
  if (!HasSign(sign)) _sign.push_back(sign);
}

void DownLoader::RemoveSign(const std::string& sign) {
  auto it = std::find(_sign.begin(), _sign.end(), sign);
  if (it != _sign.end()) _sign.erase(it);
}

// The returned reference lasts only until _completes next gains or loses an entry. Load must not
// touch it after Start, which can run Completes and clear the list.
DownLoader::WaiterList& DownLoader::ListFor(const std::string& sign) {
  for (auto& [s, list] : _completes) {
    if (s == sign) return list;
  }
  _completes.emplace_back(sign, WaiterList{});
  return _completes.back().second;
}

void DownLoader::RemoveList(const std::string& sign, WaiterList& dropped) {
  for (auto it = _completes.begin(); it != _completes.end(); ++it) {
    if (it->first == sign) {
      for (auto& w : it->second) dropped.push_back(std::move(w));
      _completes.erase(it);
      return;
    }
  }
}

void DownLoader::Cancel(WaiterList& dropped) {
  // Only the batches' waiters have a cancel handler; they must learn that
  // this load will never call them, so they can end and release their tags.
  for (auto& w : dropped) {
    if (w.cancelled) engine::Log::Guarded("Rt.DownLoader.Cancel", w.cancelled);
  }
  dropped.clear();
}

void DownLoader::Load(DownLoaderComplete complete, bool async, const std::string& sign) {
  Load(std::move(complete), async, sign, nullptr);
}

void DownLoader::Load(DownLoaderComplete complete, bool async, const std::string& sign,
                      std::function<void()> cancelled) {
  WaiterList& list = ListFor(sign);
  AddSign(sign);
  // Takes back a pending release: if the last tag went while the load was running, the routine now
  // finds _unload false and finishes normally instead of tearing down.
  _unload = false;
  switch (_state) {
    case DownLoaderState::Running:
      if (complete || cancelled) list.push_back({std::move(complete), std::move(cancelled)});
      break;
    case DownLoaderState::Complete:
      if (complete) engine::Log::Guarded("Rt.DownLoader.Load", [&] { complete(*this); });
      break;
    case DownLoaderState::None:
      if (complete || cancelled) list.push_back({std::move(complete), std::move(cancelled)});
      // Set before Start because a synchronous load reaches Complete inside that call; setting it
      // afterwards would put a finished loader back to Running, and later callbacks would wait for
      // ever.
      _state = DownLoaderState::Running;
      Start(async);
      break;
  }
}

void DownLoader::Start(bool async) {
  _networkFailure = false;
  // A pending hot fix file is fetched first, even for a synchronous request, and then loaded with
  // Loading(true), so the callbacks may run after Load has returned. The handler captures this:
  // the loader must outlive the download.
  if (IsHotFixFile()) {
    HotFixFacade::Get().LoadHoxFixFile(_md5Path, [this](HotFixEvent e) {
      if (e == HotFixEvent::Complete) {
        AssetRoutines::Start(Loading(true));
      } else {
        _networkFailure = true;
        Completes();
      }
    });
  } else if ((async && !_synchro) || _isMaJia) {
    // Skin files take this path whatever the caller asked, because CopySkinFile waits for a web
    // request.
    AssetRoutines::Start(Loading(true));
  } else {
    // The same routine: without an asynchronous step it never suspends, so
    // the callbacks run before Load returns.
    engine::World::Current().StartRoutine(nullptr, Loading(false));
  }
}

// Cuts at the first dot, not the last: "ui/a.b.prefab" becomes "ui/a". A name without a dot stays
// whole, as find then returns npos.
std::string DownLoader::ResourcePath() const { return _path.substr(0, _path.find('.')); }

void DownLoader::LoadBuiltIn() {
  if (_isLoadAll) {
    _allAssets = Resources().LoadAll(ResourcePath());
    if (!_isLevel && !_allAssets.empty()) _mainAsset = _allAssets.front();
  } else {
    _mainAsset = Resources().Load(ResourcePath());
  }
}

// Stores the packaged skin file under the plain hash in the persistent folder, so later loads stop
// at the Exists check. location names the source before the request starts, so an exception here
// is logged with the file being read. After a failed download _bundlePath still names the absent
// copy, and the failure surfaces when Loading opens it.
engine::Routine DownLoader::CopySkinFile(std::string& location) {
  const std::string source =
      (AssetDataPath::OS == OperatingSystem::IOS ? AssetDataPath::StreamingAssetsPath : AssetDataPath::SandPath) + "/" +
      _skinSource;
  _md5Path = ABDLManager::GetStringByMd5(_path);
  _bundlePath = (engine::Application::PersistentDataPath() / _md5Path).string();
  if (engine::io::Exists(_bundlePath)) co_return;
  location = source;
  auto req = engine::web::WebRequest::Get(source);
  req->AllowLocalFiles();
  req->Send();
  co_await *req;
  if (req->HasError() || req->Bytes().empty()) {
    // Nothing is written: a broken copy would be preferred over the
    // packaged file from then on and never repaired.
    L::LogError("Rt.DownLoader.AsyncDownLoader:" + req->Url() +
                "\nerror=" + (req->HasError() ? req->Error() : std::string("empty response")));
    co_return;
  }
  auto bytes = req->TakeBytes();
  // Unscrambled before it is stored, since Loading opens the copy directly and applies no skin key
  // of its own.
  GameUtils::AbKey(bytes);
  engine::io::WriteFileAtomic(_bundlePath, bytes);
}

engine::Routine DownLoader::Loading(bool async) {
  if (!_isBundle) {
    if (async && !_isLoadAll) {
      auto req = Resources().LoadAsync(ResourcePath());
      co_await *req;
      _mainAsset = req->asset();
    } else {
      LoadBuiltIn();
    }
    Completes();
    co_return;
  }
  // The last tag may have gone while a hot fix file was downloading. Unloading has already dropped
  // the waiters, so only the state has to return to None.
  if (_unload) {
    Teardown(nullptr);
    co_return;
  }
  std::string location;
  std::string failure;
  std::shared_ptr<ea::Bundle> opened;
  try {
    if (_isMaJia) co_await CopySkinFile(location);
    location = BundlePath();
    if (async) {
      auto open = ea::Bundle::OpenFileAsync(location, ea::kBundleFileOffset);
      co_await *open;
      opened = open->bundle();
      if (!opened) throw std::runtime_error(open->error());
    } else {
      opened = ea::Bundle::OpenFile(location, ea::kBundleFileOffset);
    }
    // Adopted only while still wanted: if the last tag went during opening, the bundle stays in
    // opened alone and the Teardown below closes it.
    if (!_unload) {
      _assetBundle = opened;
      if (!opened->IsScene() && _isLoadAll) {
        if (async) {
          auto all = opened->LoadAllAssetsAsync();
          co_await *all;
          if (!all->error().empty()) throw std::runtime_error(all->error());
          _allAssets = all->allAssets();
        } else {
          _allAssets = opened->LoadAllAssets();
        }
        _mainAsset = _allAssets.empty() ? nullptr : _allAssets.front();
      } else if (!opened->IsScene() && _isLoadMainAsset) {
        const std::string& main = opened->MainAssetPath();
        if (!main.empty() && async) {
          auto one = opened->LoadAssetAsync(main);
          co_await *one;
          if (!one->error().empty()) throw std::runtime_error(one->error());
          _mainAsset = one->asset();
        } else if (!main.empty()) {
          _mainAsset = opened->LoadAsset(main);
        }
      }
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) {
    // A bundle that does not open, or whose assets are damaged, completes
    // with what loaded. Only where that is damage (a main-asset kind) is it
    // an error; otherwise a diagnostic line. The text names the file and offset.
    const std::string line = std::string(async ? "Rt.DownLoader.AsyncDownLoader:" : "Rt.DownLoader.DownLoad:") +
                             location + "\nerror=" + failure;
    if (_isLoadMainAsset) {
      L::LogError(line);
    } else {
      L::Log(line);
    }
    _allAssets.clear();
    _mainAsset.reset();
  }
  // Tested again, because each co_await above lets other code run and release the last tag.
  if (_unload) {
    Teardown(opened);
    co_return;
  }
  Completes();
}

// opened is null or the bundle the ending load holds, which may already be _assetBundle; the
// comparison keeps it from being unloaded twice. _bundlePath and the tags are left alone, so the
// next Load reuses the chosen path.
void DownLoader::Teardown(const std::shared_ptr<ea::Bundle>& opened) {
  // Closes whatever this loader opened and empties what it loaded.
  if (opened && opened != _assetBundle) opened->Unload(true);
  if (_assetBundle) _assetBundle->Unload(true);
  _assetBundle.reset();
  _mainAsset.reset();
  _allAssets.clear();
  _assetByName.clear();
  _assetByNameBuilt = false;
  _state = DownLoaderState::None;
}

void DownLoader::Completes() {
  if (!_mainAsset && _isLoadMainAsset) {
    // A failed download is a network failure, not damage: it is not queued for repair.
    if (!_isMaJia && !_networkFailure) {
      try {
        ABDLManager::RecordRepair(_md5Path);
      } catch (const std::exception& e) {
        engine::Log::Write(engine::LogType::Exception, std::string("Rt.DownLoader.Completes:") + e.what());
      }
    }
    L::LogError("Rt.DownLoader.Completes.E:" + _path + ",Mj=" + (_isMaJia ? "True" : "False"));
  } else {
    L::Log("Rt.DownLoader.Completes:" + _path);
  }
  // Set before the callbacks run: one that calls Load is then answered at once instead of queued,
  // and one that releases the last tag tears the loader down at once.
  _state = DownLoaderState::Complete;
  if (_unload) {
    WaiterList dropped;
    Unloading(dropped);
    Cancel(dropped);
    return;
  }
  // Walk a copy: a callback may unload or reload this loader, or throw.
  WaiterList calls;
  for (auto& [sign, list] : _completes) {
    for (auto& w : list) {
      if (w.complete) calls.push_back(std::move(w));
    }
  }
  _completes.clear();
  for (auto& w : calls) engine::Log::Guarded("Rt.DownLoader.Completes", [&] { w.complete(*this); });
}

// Waiters are moved out, not called: the callers run Cancel last, when tags, lists and state are
// settled, since a handler may call back into this loader.
void DownLoader::Unloading(WaiterList& dropped) {
  for (auto& [sign, list] : _completes) {
    for (auto& w : list) dropped.push_back(std::move(w));
  }
  _completes.clear();
  _unload = true;
  if (_state == DownLoaderState::Complete) {
    L::Log("UnLoad: " + _path);
    Teardown(nullptr);
  }
}

void DownLoader::UnLoad(const std::string& sign) {
  WaiterList dropped;
  RemoveSign(sign);
  RemoveList(sign, dropped);
  if (_sign.empty() && _state != DownLoaderState::None) Unloading(dropped);
  Cancel(dropped);
}

void DownLoader::UnLoad(const std::vector<std::string>& signs) {
  if (_state == DownLoaderState::None) return;
  WaiterList dropped;
  for (const auto& s : signs) {
    RemoveSign(s);
    RemoveList(s, dropped);
  }
  if (_sign.empty()) Unloading(dropped);
  Cancel(dropped);
}

// With signs {"hall"}, prefix "ui_" and the tags hall, ui_shop and room, only room is released.
// keep is built aside because the loop is walking _sign.
void DownLoader::UnLoadUnnecessary(const std::vector<std::string>& signs, const std::string& keepStartsWith) {
  if (_state == DownLoaderState::None) return;
  WaiterList dropped;
  std::vector<std::string> keep;
  for (const auto& s : _sign) {
    bool listed = std::find(signs.begin(), signs.end(), s) != signs.end();
    if (listed || s.starts_with(keepStartsWith)) {
      keep.push_back(s);
    } else {
      RemoveList(s, dropped);
    }
  }
  _sign = std::move(keep);
  if (_sign.empty()) Unloading(dropped);
  Cancel(dropped);
}

void DownLoader::Dispose() {
  _sign.clear();
  WaiterList dropped;
  Unloading(dropped);
  Cancel(dropped);
}

// For kinds that do not load eagerly, the bundle's first asset is loaded on demand. A failure is
// logged and leaves _mainAsset null, so the next call tries again.
ea::AssetPtr DownLoader::MainAsset() {
  if (!_mainAsset && _assetBundle && _assetBundle->IsLoaded()) {
    auto names = _assetBundle->AllAssetNames();
    if (!names.empty()) {
      try {
        _mainAsset = _assetBundle->LoadAsset(names.front());
      } catch (const std::exception& e) {
        L::LogError(std::string("Rt.DownLoader.MainAsset:") + e.what());
      }
    }
  }
  return _mainAsset;
}

// The first call builds the index; of several assets with one name, the first in _allAssets wins.
// Call it only after the load has completed: an index built earlier stays empty until Teardown.
ea::AssetPtr DownLoader::AssetByName(const std::string& name) {
  if (!_isLoadAll) return nullptr;
  if (!_assetByNameBuilt) {
    _assetByNameBuilt = true;
    for (const auto& a : _allAssets) {
      if (!a) continue;
      bool seen =
          std::any_of(_assetByName.begin(), _assetByName.end(), [&](const auto& p) { return p.first == a->name(); });
      if (!seen) _assetByName.emplace_back(a->name(), a);
    }
  }
  for (const auto& [n, a] : _assetByName) {
    if (n == name) return a;
  }
  return nullptr;
}

std::vector<ea::AssetPtr> DownLoader::GetAssetsByType(ea::AssetType type) {
  std::vector<ea::AssetPtr> out;
  if (_isLoadAll) {
    for (const auto& a : _allAssets) {
      if (a && a->IsA(type)) out.push_back(a);
    }
  } else if (_assetBundle && _assetBundle->IsLoaded()) {
    try {
      out = _assetBundle->LoadAllAssets(type);
    } catch (const std::exception& e) {
      L::LogError(std::string("Rt.DownLoader.GetAssetsByType:") + e.what());
    }
  }
  return out;
}

// With _list {a, b} and a wanted set {b, c}, a is released, b is not touched and c gets the tag.
// AddSign starts no load; the tag only holds the bundle. held is a copy because _list shrinks
// inside the loop.
void ABTemporary::Temporary(const std::vector<std::string>& paths) {
  auto& manager = ABDLManager::GetInstance();
  std::vector<std::string> wanted = manager.GetDependencies(paths, true);
  auto held = _list;
  for (const auto& name : held) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) {
      manager.DownLoader(name).UnLoad(_sign);
      _list.erase(std::find(_list.begin(), _list.end(), name));
    }
  }
  for (const auto& name : wanted) {
    if (std::find(_list.begin(), _list.end(), name) == _list.end()) {
      manager.DownLoader(name).AddSign(_sign);
      _list.push_back(name);
    }
  }
}

void ABTemporary::Destroy() {
  auto& manager = ABDLManager::GetInstance();
  for (const auto& name : _list) manager.DownLoader(name).UnLoad(_sign);
  _list.clear();
}

}  // namespace shell
