/*
 * Runs a repair as a chain of callbacks that pass their state along in members. OnStart deletes
 * the recorded files and loads the local version list, OnLocal requests the server's list,
 * OnServer checks it, and OnCompareHotFixNext builds the queue and rewrites the installed list.
 * Load and OnFetched then take turns, one file at a time, until queue_ is used up. Success and
 * failure both leave through End; only the exit taken off Wi-Fi bypasses it. Delegates have to be
 * set before OnStart, which can already call one of them.
 */
#include "shell/hotfix/ResourcesRepair.h"

#include "engine/assets/BundleNames.h"
#include "engine/io/Files.h"
#include "engine/io/Settings.h"
#include "shell/hotfix/HotFixManager.h"
#include "shell/hotfix/HotFixWork.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"
#include "shell/launch/ServerConfig.h"
#include "shell/platform/SDKManager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

namespace shell::hotfix {

namespace {
// Created by the first GetInstance; IsRunning only looks, so asking about a repair does not create
// one.
std::unique_ptr<ResourcesRepair>& Instance() {
  static std::unique_ptr<ResourcesRepair> instance;
  return instance;
}

// Keeps empty pieces, so callers must skip them: "a,,b" gives "a", "", "b", and an empty value
// gives one empty name. The <= in the loop is what yields the last piece after a trailing comma.
std::vector<std::string> SplitNames(const std::string& value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    out.push_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// Monotonic, so a change of the wall clock cannot stall or hurry the reports timed with it.
double Seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Call(const std::function<void()>& f) {
  if (f) f();
}
}  // namespace

std::vector<std::string> RecordedForRepair() {
  std::vector<std::string> out;
  if (!engine::io::Settings::HasDefault()) return out;
  std::unordered_set<std::string> seen;
  for (auto& name : SplitNames(engine::io::Settings::Default().GetString("RepairMD5")))
    if (!name.empty() && IsPlainFileName(name) && seen.insert(name).second) out.push_back(std::move(name));
  return out;
}

void ForgetRepaired(const std::vector<std::string>& handled) {
  if (!engine::io::Settings::HasDefault()) return;
  // Re-read: the bundle code may have recorded names while the repair ran.
  auto& settings = engine::io::Settings::Default();
  std::unordered_set<std::string> done(handled.begin(), handled.end());
  std::string rest;
  // Names already written back join done as well, which removes repeats: with "a,b,a,c" stored and
  // b handled, "a,c" remains. Names that are not plain file names are dropped here even when
  // nobody handled them.
  for (auto& name : SplitNames(settings.GetString("RepairMD5"))) {
    if (name.empty() || done.count(name) || !IsPlainFileName(name)) continue;
    if (!rest.empty()) rest += ',';
    rest += name;
    done.insert(name);
  }
  if (rest.empty())
    settings.DeleteKey("RepairMD5");
  else
    settings.SetString("RepairMD5", rest);
}

ResourcesRepair& ResourcesRepair::GetInstance() {
  auto& i = Instance();
  if (!i) i.reset(new ResourcesRepair());
  return *i;
}

void ResourcesRepair::ResetForTests() { Instance().reset(); }

bool ResourcesRepair::IsRunning() { return Instance() && Instance()->running_; }

void ResourcesRepair::OnStart() {
  // Tested before repairMD5List is cleared, because the running repair still needs that list in
  // End.
  if (running_) return;
  L::Log("Check HotFix");
  repairMD5List.clear();
  std::string value;
  if (engine::io::Settings::HasDefault()) value = engine::io::Settings::Default().GetString("RepairMD5");
  std::unordered_set<std::string> seen;
  const std::filesystem::path folder = PersistentFolder();
  for (auto& name : SplitNames(value)) {
    if (name.empty() || !seen.insert(name).second) continue;
    if (!IsPlainFileName(name)) {
      L::LogError("Rt.ResourcesRepair.OnStart: refused name '" + name + "'");
      continue;
    }
    // The error code form does not throw, and a file that is already gone is no obstacle. The
    // setting still holds the name at this point, so a stop after the deletion leaves the repair
    // on record.
    std::error_code ec;
    std::filesystem::remove(folder / name, ec);
    repairMD5List.push_back(name);
  }
  if (repairMD5List.empty()) {
    // A value that held only empty or refused names counts as handled, so End cleans it out of the
    // setting instead of meeting it again at each start.
    End(onNotResources, !value.empty());
    return;
  }
  // Set before Load, so that an End reached from the loader's callback is not overwritten
  // afterwards.
  running_ = true;
  const std::string versionName = engine::assets::HashedBundleName("Version");
  loader_ = HotFixDownLoader::Make(versionName);
  loader_->PathMj = engine::assets::HashedBundleName(AssetDataPath::KeyMaJia + "Version");
  loader_->Load(HotFixPathStatus::LocalReques,
                [this](HotFixEvent evt, const std::vector<std::uint8_t>* bytes) { OnLocal(evt, bytes); });
}

// Every event other than Error must bring non-null bytes. They are parsed before loader_ is
// replaced and not touched after that.
void ResourcesRepair::OnLocal(HotFixEvent evt, const std::vector<std::uint8_t>* bytes) {
  if (evt == HotFixEvent::Error) return End(onError, false);
  auto read = ReadHotFixVersion(*bytes, "Rt.ResourcesRepair");
  _isMaJiaLeft = _isMaJiaLeft || read.isMaJiaLeft;
  _localVersion = std::move(read.version);
  loader_ = HotFixDownLoader::Make(engine::assets::HashedBundleName("Version"));
  loader_->SetHttpWebVersion(std::to_string(ServerConfig::ResVersion));
  loader_->Load(HotFixPathStatus::HttpWebReques,
                [this](HotFixEvent e, const std::vector<std::uint8_t>* b) { OnServer(e, b); });
}

void ResourcesRepair::OnServer(HotFixEvent evt, const std::vector<std::uint8_t>* bytes) {
  if (evt == HotFixEvent::Error) return End(onError, false);
  auto read = ReadHotFixVersion(*bytes, "Rt.ResourcesRepair");
  // Checked before the installed list is rewritten: a list that fails here leaves it as it was,
  // and the recorded names stay in the setting.
  std::string problem = ServerListProblem(read, bytes->size(), ServerConfig::ResVersion);
  if (!problem.empty()) {
    L::LogError("Rt.ResourcesRepair.OnCompareHttpWeb:" + problem);
    return End(onError, false);
  }
  _hotBytes = *bytes;
  _httpWebVersion = std::move(read.version);
  OnCompareHotFixNext();
}

// Queues the recorded names that the server lists and the manager is not already fetching, in the
// server list's order. With a, b and c recorded, a and b on the server and b still with the
// manager, only a is queued. A successful end still takes all three out of the setting.
void ResourcesRepair::OnCompareHotFixNext() {
  std::unordered_set<std::string> wanted(repairMD5List.begin(), repairMD5List.end());
  // While play while downloading runs, its writer is the one writer of the
  // list, and a name it still has to fetch is left to it.
  HotFixManager* manager = HotFixManager::HasInstance() ? &HotFixManager::GetInstance() : nullptr;
  queue_.clear();
  for (const auto& s : _httpWebVersion.ResFileByName()) {
    std::string name(s.Name);
    if (!wanted.count(name)) continue;
    if (manager && manager->IsHotFixFile(name)) {
      L::Log("Rt.ResourcesRepair.OnCompareHotFixNext:" + name + " is still being downloaded");
      continue;
    }
    queue_.push_back(s.File());
  }
  // Announces the total even when it is 0. onFinish then means nothing had to be fetched, while
  // onEnd follows a queue that was fetched completely.
  if (onSchedule) onSchedule(static_cast<int>(queue_.size()));
  if (queue_.empty()) return End(onFinish, true);
  if (!OnLocalNetwork()) {
    // Not on Wi-Fi: quit without a question; the record stays for next time.
    running_ = false;
    SDKManager::GetInstance().MsdkApi->QuitNow();
    return;
  }
  const std::filesystem::path file =
      std::filesystem::path(PersistentFolder()) / engine::assets::HashedBundleName("Version");
  try {
    // The shared writer is used only if it writes this very file; Drop then keeps the records it
    // has gathered so far.
    std::shared_ptr<InstalledList> live = manager ? manager->SharedList() : nullptr;
    if (live && live->File() == file) {
      live->Drop(wanted);
      list_ = std::move(live);
    } else {
      // Without a shared writer the text is built anew from local entries whose MD5 still matches
      // the server's and that are not being repaired. If a is recorded, b matches and c differs,
      // only b stays under the header. The constructor writes this at once, before the first
      // fetch.
      std::string text = ListHeader(_httpWebVersion.ResVersion, false);
      for (const auto& f : _localVersion.ResFileByName()) {
        const HotFixEntry* s = _httpWebVersion.Find(f);
        if (s && s->MD5 == f.MD5 && !wanted.count(std::string(f.Name))) AppendStayLine(text, f);
      }
      list_ = std::make_shared<InstalledList>(file, std::move(text));
    }
  } catch (const std::exception& e) {
    L::LogError(std::string("Rt.ResourcesRepair.SaveHotFixFile:") + e.what());
    return End(onError, false);
  }
  _totalSizeNum = 0;
  for (auto& f : queue_) _totalSizeNum += f.Size;
  next_ = 0;
  Load();
}

void ResourcesRepair::Load() {
  if (next_ >= queue_.size()) {
    // Append may have held back the last records, so they are written before success is reported.
    // A failure here turns the result into onError, whereas the flush in End only logs.
    try {
      list_->Flush();
    } catch (const std::exception& e) {
      L::LogError(std::string("Rt.ResourcesRepair.SaveHotFixFile:") + e.what());
      return End(onError, false);
    }
    return End(onEnd, true);
  }
  const HotFixFile file = queue_[next_];
  fetch_ = FileFetch::Start(PersistentFolder(), file, FileFetch::FileUrl(ServerConfig::Resource, file),
                            [this, file](const FetchResult& r) { OnFetched(file, r); });
}

// One file that is not stored ends the whole repair. No name leaves the setting then, so the next
// run deletes and fetches again even the files that succeeded.
void ResourcesRepair::OnFetched(const HotFixFile& file, const FetchResult& r) {
  fetch_.reset();
  if (r.outcome != FetchOutcome::Stored) {
    L::LogError("Rt.ResourcesRepair.RRepairHotFixWork:" + file.Name + ">" + r.error);
    return End(onError, false);
  }
  try {
    std::string line;
    AppendStayLine(line, file);  // with its flags, as if it had stayed
    list_->Append(line);
  } catch (const std::exception& e) {
    L::LogError(std::string("Rt.ResourcesRepair.SaveHotFixFile:") + e.what());
    return End(onError, false);
  }
  SendSDKDownLoad();
  _size += file.Size;
  ++next_;
  // One step per stored file, so the steps add up to the count given to onSchedule.
  if (onSchedule1) onSchedule1(1);
  Load();
}

// Sends at most one event in any second. The third figure is the growth since the previous event
// in whole KB, not a rate: from 1000000 to 3000000 bytes it is floor(2000000 / 1024) = 1953.
void ResourcesRepair::SendSDKDownLoad() {
  double now = Seconds();
  if (now <= _lastSendTimer + 1) return;
  double delta = _size - _lastDownSize;
  _lastSendTimer = now;
  _lastDownSize = _size;
  SDKManager::GetInstance().MsdkApi->AfSdk_Event("SendDown," + std::to_string(static_cast<long long>(_totalSizeNum)) +
                                                 "," + std::to_string(static_cast<long long>(_size)) + "," +
                                                 std::to_string(static_cast<long long>(std::floor(delta / 1024))) +
                                                 ",TotalResource," + std::to_string(ServerConfig::ResVersion) + ",");
}

// The callback comes last, so it sees a repair that is no longer running and may start another.
// Pass handled as false to keep the names for a later run.
void ResourcesRepair::End(const VoidDelegate& callback, bool handled) {
  running_ = false;
  if (list_) {
    try {
      list_->Flush();  // what was stored is recorded, even when the repair fails
    } catch (const std::exception& e) {
      L::LogError(std::string("Rt.ResourcesRepair.SaveHotFixFile:") + e.what());
    }
    // Gives up only this reference; a writer shared with the manager lives on there.
    list_.reset();
  }
  if (handled) ForgetRepaired(repairMD5List);
  Call(callback);
}

}  // namespace shell::hotfix
