#pragma once
// Decides at every start what the installed resources need (nothing, a new
// client, an update), runs the update and launches the game. Lives on the
// object "HitFixManager", which survives scene loads; afterwards it is the
// facade through which the bundle loader and the scripts reach play while
// downloading (it installs itself as the bundle code's HotFixFacade). When the
// host recorded the dependency list or a script bundle as damaged ("RepairMD5"),
// the next start fetches that file again before the game is launched.
// Main thread.
#include "engine/core/Behaviour.h"
#include "shell/assets/HotFixFacade.h"
#include "shell/hotfix/HotFixDownLoader.h"
#include "shell/hotfix/HotFixPlayAndDown.h"
#include "shell/hotfix/HotFixVersion.h"
#include "shell/hotfix/HotFixWork.h"
#include "shell/hotfix/InstalledList.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell::hotfix {

class HotFixManager : public engine::Behaviour {
 public:
  HotFixManager();
  ~HotFixManager() override;
  const char* TypeName() const override { return "HotFixManager"; }

  static HotFixManager& GetInstance();
  static bool HasInstance();
  static std::string GetSizeString(double size) { return hotfix::GetSizeString(size); }
  // What launching the game means; by default it creates the Lua host.
  static std::function<void()> LaunchGame;

  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnLaunch();

  bool IsMaJia(const std::string& sMd5) const;
  bool IsHoxFixComplete() const { return !_hotFixPlayAndDown || _hotFixPlayAndDown->IsComplete(); }
  bool IsHotFixFile(const std::string& path) const {
    return _hotFixPlayAndDown && _hotFixPlayAndDown->IsHotFixFile(path);
  }
  void LoadHoxFixFile(const std::string& name, HotFixDownLoaderEvent evt);
  void SequenceHoxFixFile(const std::string& name, bool sequence);
  void LuaPlayAndDownEvent(std::function<void(int)> evt);
  void StartPlayAndDown(int level);
  double HoxFixSize() const { return _hotFixPlayAndDown ? _hotFixPlayAndDown->Size() : 0; }
  double HoxFixTotalSize() const { return _hotFixPlayAndDown ? _hotFixPlayAndDown->TotalSize() : 0; }
  double HoxFixEquence2Size() const { return _hotFixPlayAndDown ? _hotFixPlayAndDown->Equence2Size() : 0; }
  double HoxFixEquence2TotalSize() const { return _hotFixPlayAndDown ? _hotFixPlayAndDown->Equence2TotalSize() : 0; }
  bool IsHoxFixPlayAndDown() const { return _hotFixPlayAndDown && _hotFixPlayAndDown->IsPlayAndDown(); }

  // Views for tests and the headless player.
  HotFixWork* Work() { return work_.get(); }
  HotFixPlayAndDown* PlayAndDown() { return _hotFixPlayAndDown.get(); }
  InstalledList* List() { return list_.get(); }
  std::shared_ptr<InstalledList> SharedList() const { return list_; }
  bool Launched() const { return launched_; }
  const std::vector<std::string>& ListMaJia() const { return ListMaJia_; }
  // The resource version of the list in use (installed, else packaged); 0 until it is read.
  std::int32_t LocalResVersion() const { return _localVersion ? _localVersion->ResVersion : 0; }

 private:
  void OnLocal(HotFixEvent evt, const std::vector<std::uint8_t>* bytes);
  void OnInSide(HotFixEvent evt, const std::vector<std::uint8_t>* bytes);
  void OnCompareLocal();
  void OnCompareHttpWeb();
  void OnHttpWeb(HotFixEvent evt, const std::vector<std::uint8_t>* bytes);
  void OnCompareHotFixNext();
  void AfterBlocking(std::vector<HotFixFile> background);
  // The dependency list and the script bundles: without them nothing starts.
  static bool IsStartupFile(const std::string& name);
  void FetchAgainBeforePlay(Comparison& c);
  void SaveNewVersion();
  void Fatal(int textId, std::function<void()> before = nullptr);
  std::filesystem::path Folder() const;

  static engine::Handle<HotFixManager> _instance;
  std::string _versionFileName, _versionMaJia;
  std::optional<HotFixVersion> _localVersion, _inSideVersion, _httpWebVersion;
  std::vector<std::uint8_t> _hotBytes;
  std::vector<std::string> ListMaJia_;
  bool _isMaJiaLeft = false;
  bool launched_ = false;
  std::vector<std::string> startupRepair_;  // recorded damaged start-up files
  std::shared_ptr<HotFixDownLoader> loader_;
  std::shared_ptr<InstalledList> list_;
  std::unique_ptr<HotFixWork> work_;
  std::unique_ptr<HotFixPlayAndDown> _hotFixPlayAndDown;
  std::shared_ptr<HotFixFacade> facade_;
};

}  // namespace shell::hotfix
