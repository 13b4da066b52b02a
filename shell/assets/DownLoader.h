#pragma once
// One bundle's loader: where its file lies, which assets load eagerly, which
// owner tags hold it and which callbacks wait for it. Main thread only.
#include "engine/assets/Asset.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/Resources.h"
#include "engine/core/Routine.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace shell {

enum class DownLoaderState { Running = 0, Complete = 1, None = 2 };

class DownLoader;
using DownLoaderComplete = std::function<void(DownLoader&)>;

class DownLoader {
 public:
  // path is the lowercase bundle name; only ABDLManager makes loaders.
  explicit DownLoader(std::string path);
  DownLoader(const DownLoader&) = delete;
  DownLoader& operator=(const DownLoader&) = delete;

  // Adds the tag and asks for the bundle; complete runs with this loader once
  // it has loaded (at once when it has). A callback that throws is logged and
  // the others still run.
  void Load(DownLoaderComplete complete, bool async, const std::string& sign);
  // As Load, for a batch: cancelled runs instead of complete when the
  // waiting callback is dropped (its tag released, the loader unloaded).
  void Load(DownLoaderComplete complete, bool async, const std::string& sign, std::function<void()> cancelled);
  void AddSign(const std::string& sign);
  void UnLoad(const std::string& sign);
  void UnLoad(const std::vector<std::string>& signs);
  void UnLoadUnnecessary(const std::vector<std::string>& signs, const std::string& keepStartsWith);
  void Dispose();

  engine::assets::AssetPtr MainAsset();
  engine::assets::AssetPtr AssetByName(const std::string& name);
  std::vector<engine::assets::AssetPtr> GetAssetsByType(engine::assets::AssetType type);

  const std::string& Path() const { return _path; }
  DownLoaderState State() const { return _state; }
  const std::shared_ptr<engine::assets::Bundle>& AssetBundle() const { return _assetBundle; }
  const std::string& BundlePath();
  bool IsHotFixFile() const;
  void SetIsLoadAll(bool value) { _isLoadAll = value; }
  void SequenceHoxFixFile(bool sequence);

  // Read-only views for the manager, the scripts and tests.
  const std::vector<std::string>& Signs() const { return _sign; }
  bool HasSign(const std::string& sign) const;
  const std::string& Md5Path() const { return _md5Path; }
  bool IsLevel() const { return _isLevel; }
  bool IsSynchro() const { return _synchro; }
  bool IsLoadAll() const { return _isLoadAll; }
  bool IsLoadMainAsset() const { return _isLoadMainAsset; }
  bool IsBundle() const { return _isBundle; }
  bool IsMaJia() const { return _isMaJia; }

  // Extensions and name prefixes whose bundles load their main asset eagerly;
  // the scripts may change them before loaders are made.
  static std::vector<std::string> mainAssetExtensions;
  static std::vector<std::string> mainAssetDirectories;
  // The engine's scene-file extension.
  static constexpr const char* kSceneExtension = ".scene";

  // Built-in resources (names beginning "cs", or all when bundles are off).
  // Default: the folder "Resources" of the packaged files.
  static void SetResources(std::shared_ptr<engine::assets::Resources> resources);
  static engine::assets::Resources& Resources();

 private:
  struct Waiter {
    DownLoaderComplete complete;
    std::function<void()> cancelled;
  };
  using WaiterList = std::vector<Waiter>;

  WaiterList& ListFor(const std::string& sign);
  void RemoveList(const std::string& sign, WaiterList& dropped);
  void RemoveSign(const std::string& sign);
  void Start(bool async);
  // The one loading path. With async false it takes no asynchronous step and
  // so ends inside the call that starts it.
  engine::Routine Loading(bool async);
  engine::Routine CopySkinFile(std::string& location);
  std::string ResourcePath() const;
  void LoadBuiltIn();
  void Completes();
  // The one teardown: closes the bundle (and opened, when a load ended
  // unwanted), empties what was loaded and returns to None.
  void Teardown(const std::shared_ptr<engine::assets::Bundle>& opened);
  void Unloading(WaiterList& dropped);
  static void Cancel(WaiterList& dropped);

  bool _isBundle = true;
  std::string _path;
  std::string _md5Path;
  std::string _skinSource;  // hashed name of the packaged skin file; kept when _md5Path changes
  std::string _bundlePath;
  std::shared_ptr<engine::assets::Bundle> _assetBundle;
  std::vector<std::pair<std::string, WaiterList>> _completes;  // in the order tags first waited
  std::vector<std::string> _sign;
  DownLoaderState _state = DownLoaderState::None;
  bool _isLevel = false;
  bool _synchro = false;
  bool _isLoadAll = false;
  bool _unload = true;
  bool _isLoadMainAsset = false;
  bool _isMaJia = false;
  bool _networkFailure = false;  // the pending download failed: not damage
  engine::assets::AssetPtr _mainAsset;
  std::vector<engine::assets::AssetPtr> _allAssets;
  std::vector<std::pair<std::string, engine::assets::AssetPtr>> _assetByName;
  bool _assetByNameBuilt = false;
};

// Holds one owner tag on a changing set of bundles and their dependencies.
class ABTemporary {
 public:
  explicit ABTemporary(std::string sign) : _sign(std::move(sign)) {}
  void Temporary(const std::vector<std::string>& paths);
  void Destroy();
  const std::vector<std::string>& List() const { return _list; }

 private:
  std::string _sign;
  std::vector<std::string> _list;
};

}  // namespace shell
