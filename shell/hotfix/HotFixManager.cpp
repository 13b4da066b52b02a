/*
 * Carries the start-up update as a chain of callbacks: the installed and packaged lists are read,
 * OnCompareLocal decides whether the server must be asked, and OnCompareHotFixNext sorts the files
 * into those that stay, go or are fetched. The chain ends in OnLaunch, or in Fatal, which quits.
 * The parsed lists live in members until OnLaunch, and comparison results point into them. Files
 * needed before play go through work_, which Update ticks; the rest go to _hotFixPlayAndDown, to
 * which calls made during play are forwarded.
 */
#include "shell/hotfix/HotFixManager.h"

#include "engine/assets/BundleNames.h"
#include "engine/assets/Manifest.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/io/Files.h"
#include "engine/platform/OpenURL.h"
#include "shell/host/TotalManager.h"
#include "shell/hotfix/ResourcesRepair.h"
#include "shell/hotfix/UpdateWindow.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"
#include "shell/launch/ServerConfig.h"
#include "shell/platform/SDKManager.h"

#include <algorithm>

namespace shell::hotfix {

namespace fs = std::filesystem;

engine::Handle<HotFixManager> HotFixManager::_instance;
std::function<void()> HotFixManager::LaunchGame = [] { TotalManager::GetInstance(); };

namespace {
void QuitNow() { SDKManager::GetInstance().MsdkApi->QuitNow(); }

// Uses the error_code overload, so a file that is missing or cannot be removed does not interrupt
// the update.
void RemoveQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// The bundle code's view of the update, answered by the live manager.
class ManagerFacade : public shell::HotFixFacade {
 public:
  // With no manager alive the answers agree with each other: no name is MaJia, nothing is pending,
  // the update is complete and a load succeeds at once.
  bool IsMaJia(const std::string& md5Name) override {
    return HotFixManager::HasInstance() ? HotFixManager::GetInstance().IsMaJia(md5Name) : false;
  }
  bool HasPlayAndDown() override {
    return HotFixManager::HasInstance() && HotFixManager::GetInstance().PlayAndDown() != nullptr;
  }
  bool IsComplete() override {
    return !HotFixManager::HasInstance() || HotFixManager::GetInstance().IsHoxFixComplete();
  }
  bool IsPending(const std::string& md5Name) override {
    return HotFixManager::HasInstance() && HotFixManager::GetInstance().IsHotFixFile(md5Name);
  }
  void LoadHoxFixFile(const std::string& md5Name, std::function<void(shell::HotFixEvent)> done) override {
    if (!HotFixManager::HasInstance()) {
      if (done) done(shell::HotFixEvent::Complete);
      return;
    }
    HotFixManager::GetInstance().LoadHoxFixFile(
        md5Name, [done = std::move(done)](HotFixEvent evt, const std::vector<std::uint8_t>*) {
          if (done) done(evt == HotFixEvent::Complete ? shell::HotFixEvent::Complete : shell::HotFixEvent::Error);
        });
  }
  void SequenceHoxFixFile(const std::string& md5Name, bool sequence) override {
    if (HotFixManager::HasInstance()) HotFixManager::GetInstance().SequenceHoxFixFile(md5Name, sequence);
  }
};
}  // namespace

HotFixManager::HotFixManager() {
  _instance = this;
  facade_ = std::make_shared<ManagerFacade>();
  shell::HotFixFacade::Install(facade_);
}

// A manager built since then has put itself in _instance and installed its own facade, which must
// survive this destructor.
HotFixManager::~HotFixManager() {
  if (_instance.Get() == this || !_instance) shell::HotFixFacade::Install(nullptr);
}

HotFixManager& HotFixManager::GetInstance() {
  if (HotFixManager* m = _instance.Get()) return *m;
  engine::World& world = engine::World::Current();
  engine::GameObject* go = world.CreateGameObject("HitFixManager");
  world.DontDestroyOnLoad(go);
  return *go->AddComponent<HotFixManager>();
}

bool HotFixManager::HasInstance() { return _instance.Get() != nullptr; }

void HotFixManager::OnDestroy() {
  if (work_) work_.reset();
  _hotFixPlayAndDown.reset();
}

fs::path HotFixManager::Folder() const { return fs::path(PersistentFolder()); }

// With an empty KeyMaJia no name counts; with hot fix off every name does. Otherwise only names
// gathered during the list comparison count.
bool HotFixManager::IsMaJia(const std::string& sMd5) const {
  if (AssetDataPath::KeyMaJia.empty()) return false;
  if (!AssetDataPath::IsHotFix) return true;
  return std::find(ListMaJia_.begin(), ListMaJia_.end(), sMd5) != ListMaJia_.end();
}

// Callers return right after this, so the chain stops and the game is not launched. The before
// step runs ahead of QuitNow.
void HotFixManager::Fatal(int textId, std::function<void()> before) {
  UpdateWindow::Current().ShowTipsOneKey(L::Language(textId), [before = std::move(before)](bool) {
    if (before) before();
    QuitNow();
  });
}

void HotFixManager::Start() {
  if (!AssetDataPath::IsHotFix) return OnLaunch();
  UpdateWindow::Current().ShowBubbleTips(L::Language(3));
  _versionFileName = engine::assets::HashedBundleName("Version");
  _versionMaJia = engine::assets::HashedBundleName(AssetDataPath::KeyMaJia + "Version");
  // Client 3 with 4 required cannot go on: the resource folder is emptied, unless
  // HotFixPlayAndDown is set, and the player is sent to the client's location. The try covers
  // listing the folder.
  if (AssetDataPath::ClientVersion < ServerConfig::ClientVersion) {
    if (!AssetDataPath::HotFixPlayAndDown) {
      try {
        for (const auto& f : engine::io::ListFiles(Folder())) RemoveQuietly(f);
      } catch (const std::exception& e) {
        L::LogError(std::string("Rt.HotFixManager.Start:") + e.what());
      }
    }
    Fatal(5, [] { engine::platform::OpenURL(ServerConfig::Client); });
    return;
  }
  loader_ = HotFixDownLoader::Make(_versionFileName);
  loader_->PathMj = _versionMaJia;
  loader_->Load(HotFixPathStatus::LocalReques,
                [this](HotFixEvent evt, const std::vector<std::uint8_t>* bytes) { OnLocal(evt, bytes); });
}

void HotFixManager::OnLocal(HotFixEvent evt, const std::vector<std::uint8_t>* bytes) {
  if (evt == HotFixEvent::Error) {
    // No list could be read: an empty one takes its place, against which every file the server
    // names counts as missing.
    _localVersion.emplace();
    return OnCompareLocal();
  }
  auto read = ReadHotFixVersion(*bytes, "Rt.HotFixManager");
  _isMaJiaLeft = _isMaJiaLeft || read.isMaJiaLeft;
  _localVersion = std::move(read.version);
  // The loader falls back to the packaged copy, so the file's presence in the folder tells which
  // list was read. When it is absent, _localVersion already holds the packaged list.
  if (!engine::io::Exists(Folder() / _versionFileName)) return OnCompareLocal();
  loader_ = HotFixDownLoader::Make(_versionMaJia);
  loader_->Load(HotFixPathStatus::InSideReques,
                [this](HotFixEvent e, const std::vector<std::uint8_t>* b) { OnInSide(e, b); });
}

void HotFixManager::OnInSide(HotFixEvent evt, const std::vector<std::uint8_t>* bytes) {
  if (evt == HotFixEvent::Error) return Fatal(7);
  auto read = ReadHotFixVersion(*bytes, "Rt.HotFixManager");
  _isMaJiaLeft = _isMaJiaLeft || read.isMaJiaLeft;
  _inSideVersion = std::move(read.version);
  OnCompareLocal();
}

void HotFixManager::OnCompareLocal() {
  // Installed 12 against packaged 15 drops the installed files and goes on from the packaged list;
  // 15 against 12 keeps them. A damaged installed list reads as version 0, so a packaged list with
  // a positive version replaces it too.
  if (_inSideVersion && _localVersion->ResVersion < _inSideVersion->ResVersion) {
    // Newer resources came with the application: the installed ones go.
    for (const auto& f : _localVersion->ResFileByName()) RemoveQuietly(Folder() / f.Name);
    RemoveQuietly(Folder() / _versionFileName);
    _localVersion = std::move(*_inSideVersion);
    _inSideVersion.reset();
  }
  // The host found one of the files it cannot start without damaged (the
  // dependency list or a script bundle): fetch it again before the launch.
  startupRepair_.clear();
  for (auto& name : RecordedForRepair())
    if (IsStartupFile(name)) startupRepair_.push_back(std::move(name));
  if (!startupRepair_.empty()) {
    std::string names;
    for (const auto& n : startupRepair_) names += (names.empty() ? "" : ",") + n;
    L::Log("Rt.HotFixManager.OnCompareLocal:damaged " + names + ", fetched again");
  }
  // The server is skipped only when the list is marked complete, has the configured version and no
  // start-up file needs fetching. A list left by an unfinished update says False in its header and
  // fails the first test.
  if (_localVersion->IsResFull && _localVersion->ResVersion == ServerConfig::ResVersion && startupRepair_.empty()) {
    if (_isMaJiaLeft)
      for (const auto& f : _localVersion->ResFileByName())
        if (f.IsMaJia) ListMaJia_.emplace_back(f.Name);
    return OnLaunch();
  }
  L::Log("Rt.HotFixManager.OnCompareLocal:" + AssetDataPath::PersistentDataPath);
  OnCompareHttpWeb();
}

void HotFixManager::OnCompareHttpWeb() {
  loader_ = HotFixDownLoader::Make(_versionFileName);
  loader_->SetHttpWebVersion(std::to_string(ServerConfig::ResVersion));
  loader_->Load(HotFixPathStatus::HttpWebReques,
                [this](HotFixEvent e, const std::vector<std::uint8_t>* b) { OnHttpWeb(e, b); });
}

void HotFixManager::OnHttpWeb(HotFixEvent evt, const std::vector<std::uint8_t>* bytes) {
  if (evt == HotFixEvent::Error) return Fatal(6);
  auto read = ReadHotFixVersion(*bytes, "Rt.HotFixManager");
  // A list that cannot be trusted changes nothing installed.
  std::string problem = ServerListProblem(read, bytes->size(), ServerConfig::ResVersion);
  if (!problem.empty()) {
    L::LogError("Rt.HotFixManager.OnCompareHttpWeb:" + problem);
    return Fatal(6);
  }
  _isMaJiaLeft = _isMaJiaLeft || read.isMaJiaLeft;
  // The raw bytes are kept because SaveNewVersion installs the server's list exactly as it came,
  // once every file is stored.
  _hotBytes = *bytes;
  _httpWebVersion = std::move(read.version);
  OnCompareHotFixNext();
}

void HotFixManager::OnCompareHotFixNext() {
  // A changed file appears twice: its old entry in obsolete, its new one in a queue. Without
  // HotFixPlayAndDown every download is blocking; with it only entries flagged Local are. The
  // pointers in stays and obsolete lead into _localVersion, so they must be used before OnLaunch
  // resets it.
  Comparison c = CompareVersions(*_localVersion, *_httpWebVersion, AssetDataPath::HotFixPlayAndDown);
  // Must run before the text is built, or a damaged file would be recorded as installed.
  if (!startupRepair_.empty()) FetchAgainBeforePlay(c);
  // The header takes the server's version but False for completeness, for example "15,False": if
  // the update breaks off, the next start compares again and keeps what is already listed.
  std::string text = ListHeader(_httpWebVersion->ResVersion, false);
  for (const HotFixEntry* f : c.stays) {
    if (f->IsMaJia) ListMaJia_.emplace_back(f->Name);
    AppendStayLine(text, *f);
  }
  try {
    // The list first: from here on it names only files that are right.
    list_ = std::make_shared<InstalledList>(Folder() / _versionFileName, std::move(text));
  } catch (const std::exception& e) {
    L::LogError(std::string("Rt.HotFixManager.SaveHotFixFile:") + e.what());
    return Fatal(8);
  }
  // Deleted only after the new list has stopped naming them; the old copy of a changed file goes
  // here too, before its replacement is fetched.
  for (const HotFixEntry* f : c.obsolete) RemoveQuietly(Folder() / f->Name);
  if (c.blocking.empty()) {
    ForgetRepaired(startupRepair_);  // none of them is on the server
    return AfterBlocking(std::move(c.background));
  }
  L::Log("Start HotFix");
  HotFixWork::Options o;
  o.folder = Folder();
  o.resource = ServerConfig::Resource;
  o.list = list_;
  o.queue = std::move(c.blocking);
  o.resVersion = ServerConfig::ResVersion;
  // Shared so that the closure, whose captures are const, can move the queue out instead of
  // copying it; a second run would find it empty.
  auto background = std::make_shared<std::vector<HotFixFile>>(std::move(c.background));
  o.completes = [this, background] {
    L::Log("End HotFix");
    ForgetRepaired(startupRepair_);
    AfterBlocking(std::move(*background));
  };
  work_ = std::make_unique<HotFixWork>(std::move(o));
}

bool HotFixManager::IsStartupFile(const std::string& name) {
  for (const char* file :
       {engine::assets::kManifestBundleName, engine::assets::kConfigScriptBundle, engine::assets::kCodeScriptBundle})
    if (name == engine::assets::HashedBundleName(file)) return true;
  return false;
}

void HotFixManager::FetchAgainBeforePlay(Comparison& c) {
  for (const auto& name : startupRepair_) {
    const HotFixEntry* s = _httpWebVersion->Find(name);
    if (!s) {
      L::LogError("Rt.HotFixManager.OnCompareHotFixNext:" + name + " is damaged and not on the server");
      continue;
    }
    // It stays by its digest, but its bytes are not right: fetched with the
    // files needed before play, stored over the damaged copy once it checks.
    std::erase_if(c.stays, [&](const HotFixEntry* f) { return f->Name == name; });
    std::erase_if(c.background, [&](const HotFixFile& f) { return f.Name == name; });
    // A file whose digest also changed may already be in the blocking queue; a second entry would
    // queue it twice.
    if (std::none_of(c.blocking.begin(), c.blocking.end(), [&](const HotFixFile& f) { return f.Name == name; }))
      c.blocking.push_back(s->File());
  }
}

// Launches the game in both cases. With background files it only builds the downloader, and no
// transfer begins until StartPlayAndDown or LoadHoxFixFile is called. Without them
// _hotFixPlayAndDown stays null, which the other methods take as nothing pending.
void HotFixManager::AfterBlocking(std::vector<HotFixFile> background) {
  if (background.empty()) {
    SaveNewVersion();
    return OnLaunch();
  }
  L::Log("Start HotFixPlayAndDown");
  HotFixPlayAndDown::Options o;
  o.folder = Folder();
  o.resource = ServerConfig::Resource;
  o.list = list_;
  o.queue = std::move(background);
  o.completes = [] { L::Log("End HotFixPlayAndDown"); };
  // The server's list is the installed one only once every file is in.
  o.allStored = [this] { SaveNewVersion(); };
  _hotFixPlayAndDown = std::make_unique<HotFixPlayAndDown>(std::move(o));
  OnLaunch();
}

void HotFixManager::SaveNewVersion() {
  // One MaJia line in a list read during this start sets _isMaJiaLeft for good, so the incremental
  // list stays, and its False header makes the next start ask the server again.
  if (_isMaJiaLeft || !list_) return;
  // A repair has files out of the list: the incremental list stays, and the
  // next start compares again.
  if (ResourcesRepair::IsRunning()) return;
  try {
    list_->Replace(_hotBytes);
  } catch (const std::exception& e) {
    L::LogError(std::string("Rt.HotFixManager.SaveNewVersion:") + e.what());
  }
}

// Resetting the lists invalidates pointers taken from them, and LocalResVersion returns 0 from
// here on. launched_ is set before LaunchGame, so code run by it already sees Launched() as true.
void HotFixManager::OnLaunch() {
  _localVersion.reset();
  _inSideVersion.reset();
  _httpWebVersion.reset();
  auto& w = UpdateWindow::Current();
  w.SetdownloadSpeedTxt("");
  w.ShowBubbleTips(L::Language(4));
  launched_ = true;
  if (LaunchGame) LaunchGame();
}

void HotFixManager::Update() {
  if (work_) work_->Tick();
}

// Once a downloader exists, a name it does not hold gets Error, even if the file was stored
// earlier, so test IsHotFixFile first. With no downloader evt runs inside this call.
void HotFixManager::LoadHoxFixFile(const std::string& name, HotFixDownLoaderEvent evt) {
  if (_hotFixPlayAndDown) {
    _hotFixPlayAndDown->LoadHoxFixFile(name, std::move(evt));
    return;
  }
  if (evt) evt(HotFixEvent::Complete, nullptr);  // nothing pending
}

// Passing false does not undo true: it puts the name in the quiet queue, which is served ahead of
// the one that true uses.
void HotFixManager::SequenceHoxFixFile(const std::string& name, bool sequence) {
  if (!_hotFixPlayAndDown) return;
  if (sequence)
    _hotFixPlayAndDown->SequenceHoxFixFile(name);
  else
    _hotFixPlayAndDown->SilenceHoxFixFile(name);
}

void HotFixManager::LuaPlayAndDownEvent(std::function<void(int)> evt) {
  if (_hotFixPlayAndDown) _hotFixPlayAndDown->LuaPlayAndDownEvent(std::move(evt));
}

void HotFixManager::StartPlayAndDown(int level) {
  if (_hotFixPlayAndDown) _hotFixPlayAndDown->StartPlayAndDown(level);
}

}  // namespace shell::hotfix
