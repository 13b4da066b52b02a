/*
 * Takes a queue of files, hands them to FileFetch through one transfer queue, appends each stored
 * file to the installed list, and finishes or stops with a message. Control runs in a circle: Load
 * tops up the transfers, each result comes back through OnFetched, and a stored file calls Load
 * again until the waiting, running and failed files are all gone. phase_ gates these steps, so
 * late results and answers do nothing once the work is stopped or done. Callbacks also hold a
 * shared alive flag, which they check before touching the object. Tick drives automatic retries
 * and refreshes progress between results.
 */
#include "shell/hotfix/HotFixWork.h"

#include "engine/io/Files.h"
#include "engine/io/Settings.h"
#include "engine/platform/Device.h"
#include "shell/hotfix/UpdateWindow.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"
#include "shell/launch/ServerConfig.h"
#include "shell/platform/SDKManager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_set>

namespace shell::hotfix {

namespace fs = std::filesystem;

namespace {
// A steady clock does not jump when the device's time is changed, so retry pauses and speeds stay
// right.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void QuitNow() { SDKManager::GetInstance().MsdkApi->QuitNow(); }
}  // namespace

bool OnLocalNetwork() {
  return engine::platform::Device::Reachability() ==
             engine::platform::NetworkReachability::ReachableViaLocalAreaNetwork ||
         (AssetDataPath::ChannelStatus == 5 && ServerConfig::Flags);
}

// The exponent is capped before the power is taken: failures 1, 2 and 5 give 1, 2 and 16 s, and
// from the sixth on 32 is cut to 30.
double HotFixWork::BackOffSeconds(int failuresInARow) {
  if (failuresInARow <= 0) return 0;
  return std::min(30.0, std::ldexp(1.0, std::min(failuresInARow - 1, 5)));
}

HotFixWork::HotFixWork(Options options) : clock(SteadySeconds), o_(std::move(options)) {
  for (auto& f : o_.queue) {
    _totalSizeNum += f.Size;
    _hotFixFileList.push_back(std::move(f));
  }
  o_.queue.clear();
  // Must follow the loop above: the sweep keeps the partial files of queued entries, so an
  // unfilled queue would cost them all.
  SweepWorkingFiles();
  filesTotal_ = static_cast<int>(_hotFixFileList.size());
  _totalSize = GetSizeString(_totalSizeNum);
  auto alive = alive_;
  auto begin = [this, alive] {
    if (!*alive || phase_ != Phase::Asking) return;
    UpdateWindow::Current().SetSliderShow(true);
    phase_ = Phase::Downloading;
    Init();
  };
  // On a local network the work starts inside the constructor, and with an empty queue it also
  // completes there, before the owner holds the object.
  if (OnLocalNetwork()) {
    begin();
  } else {
    UpdateWindow::Current().ShowTipsTwoKey(L::Language(12, {_totalSize}), [begin, alive](bool yes) {
      if (!*alive) return;
      if (yes)
        begin();
      else
        QuitNow();
    });
  }
}

HotFixWork::~HotFixWork() {
  *alive_ = false;
  // The flag is cleared first, so a result or window answer arriving from here on returns without
  // using the destroyed object.
  for (auto& [name, f] : running_) f->Abort();
}

void HotFixWork::SweepWorkingFiles() {
  // Partial files of entries that left the list, and temporary files a kill
  // left in the middle of an atomic write, would otherwise stay for good.
  std::unordered_set<std::string> keep;
  for (const auto& f : _hotFixFileList) keep.insert(FileFetch::PartialName(f));
  const std::string listTemp = o_.list ? o_.list->File().filename().string() + ".tmp-" : std::string();
  std::error_code ec;
  for (fs::directory_iterator it(o_.folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The empty check matters: without a list the prefix is empty, every name starts with it, and
    // every regular file in the folder would be removed.
    const bool stale =
        (name.starts_with(".dl-") && !keep.contains(name)) || (!listTemp.empty() && name.starts_with(listTemp));
    std::error_code rm;
    if (stale && it->is_regular_file(rm)) fs::remove(it->path(), rm);
  }
}

void HotFixWork::Init() {
  // The queue keeps seven in flight, however often asked.
  transfers_.Resume();
  Load();
}

void HotFixWork::TopUp() {
  while (phase_ == Phase::Downloading && !_hotFixFileList.empty() && running_.size() < kAhead) {
    HotFixFile file = std::move(_hotFixFileList.front());
    _hotFixFileList.pop_front();
    StartFetch(std::move(file), false);
  }
}

void HotFixWork::Load() {
  if (phase_ != Phase::Downloading) return;
  auto& w = UpdateWindow::Current();
  w.ShowBubbleTips(L::Language(13) + GetSizeString(_size) + "/" + _totalSize);
  // With a total of zero bytes the slider shows full instead of dividing by zero.
  w.SetSliderValue(_totalSizeNum > 0 ? static_cast<float>(std::clamp(_size / _totalSizeNum, 0.0, 1.0)) : 1.0f);
  double now = Now();
  double elapsed = 1;
  if (firstLoad_) {
    firstLoad_ = false;
    lastSendTimer = now;
  } else if (now - lastSendTimer > 0) {
    elapsed = now - lastSendTimer;
  }
  // An average since the first Load, as lastSendTimer is set just once: 10485760 bytes stored
  // after 5 s shows 2048.
  w.SetdownloadSpeedTxt(L::Language(19, {std::to_string(static_cast<long long>(std::floor(_size / elapsed / 1024)))}));
  // The figures sum every handed file's bytes: a few times a second is enough.
  if (now - lastReport_ >= 0.1) Report();
  if (!_hotFixFileList.empty()) {
    // Failed files hold back completion below, since they still wait for a retry.
    TopUp();
  } else if (running_.empty() && failed_.empty()) {
    OnCompletes();
  }
}

void HotFixWork::StartFetch(HotFixFile file, bool first) {
  std::string name = file.Name;
  started_.push_back(name);
  auto alive = alive_;
  auto fetch = FileFetch::Start(
      o_.folder, file, FileFetch::FileUrl(o_.resource, file),
      [this, alive, name](const FetchResult& r) {
        if (*alive) OnFetched(name, r);
      },
      &transfers_, first);
  // Keyed by name, so a name must not be in flight twice; OnFetched ignores a result whose name is
  // not here.
  running_[name] = std::move(fetch);
}

void HotFixWork::OnFetched(const std::string& name, const FetchResult& r) {
  auto it = running_.find(name);
  if (it == running_.end()) return;
  // This copy keeps the fetch alive after the erase, because file below refers into it.
  auto fetch = it->second;
  running_.erase(it);
  if (phase_ == Phase::Stopped || phase_ == Phase::Done) return;
  const HotFixFile& file = fetch->File();
  if (r.outcome == FetchOutcome::DiskFull || r.outcome == FetchOutcome::WriteError) {
    Stop(r.error, r.outcome == FetchOutcome::DiskFull);
    return;
  }
  if (r.outcome != FetchOutcome::Stored) {
    Failed(file, r);
    return;
  }
  try {
    std::string line;
    AppendStoredLine(line, file);
    // Recorded before it is counted, so _size and filesDone_ cover only files whose list line was
    // accepted.
    o_.list->Append(line);
    SendSDKDownLoad();
  } catch (const engine::io::DiskFullError& e) {
    Stop(e.what(), true);
    return;
  } catch (const std::exception& e) {
    Stop(e.what(), false);
    return;
  }
  _size += file.Size;
  ++filesDone_;
  failuresInARow_ = 0;
  if (phase_ == Phase::Question) {
    Report();  // counted; the question stays on screen
    return;
  }
  Load();
}

void HotFixWork::Failed(const HotFixFile& file, const FetchResult& r) {
  if (r.outcome == FetchOutcome::DigestMismatch)
    L::LogError("Rt.HotFixWork.HotFixDownLoaderEvent:" + file.Name + ">md5: " + r.error);
  else
    L::LogError("Rt.HotFixDownLoader.HttpWebReques:" +
                engine::web::LocationForLog(FileFetch::FileUrl(o_.resource, file)) + ">" + r.error);
  // Copied, since the fetch that owns file goes away when OnFetched returns.
  failed_.push_back(file);
  ++failuresInARow_;
  if (phase_ == Phase::Question) return;  // one answer covers every failure
  if (AssetDataPath::IsHotfixNow) {
    // Nobody is asked: retry by itself, after a pause that grows while
    // failures follow each other; the other files go on meanwhile.
    if (retryAt_ < 0) retryAt_ = Now() + BackOffSeconds(failuresInARow_);
    transfers_.Resume();
    return;
  }
  transfers_.Pause();  // the queue paused itself unless the digest was checked here
  AskRetry();
}

void HotFixWork::AskRetry() {
  // Set before the window is called, because the answer is acted on only in this phase, even if it
  // comes at once.
  phase_ = Phase::Question;
  auto alive = alive_;
  UpdateWindow::Current().ShowTipsTwoKey(L::Language(14), [this, alive](bool yes) {
    if (!*alive || phase_ != Phase::Question) return;
    if (yes)
      Retry();
    else
      QuitNow();
  });
}

void HotFixWork::Retry() {
  retryAt_ = -1;
  phase_ = Phase::Downloading;
  // Ahead of every file waiting, in the order they failed.
  for (auto it = failed_.rbegin(); it != failed_.rend(); ++it) StartFetch(std::move(*it), true);
  failed_.clear();
  Init();
}

void HotFixWork::Stop(const std::string& why, bool diskFull) {
  L::LogError("Rt.HotFixWork.SaveHotFixFile:" + why);
  // Set first, so that results reaching OnFetched during or after the aborts are dropped.
  phase_ = Phase::Stopped;
  transfers_.Pause();
  for (auto& [name, f] : running_) f->Abort();  // their partial files stay for later
  running_.clear();
  // A failing flush is swallowed here, as the player is already being told the reason for the
  // stop.
  try {
    o_.list->Flush();
  } catch (const std::exception&) {
  }
  UpdateWindow::Current().ShowTipsOneKey(diskFull ? L::Language(8) : why, [](bool) { QuitNow(); });
}

void HotFixWork::OnCompletes() {
  phase_ = Phase::Done;
  try {
    o_.list->Flush();
  } catch (const std::exception& e) {
    phase_ = Phase::Downloading;
    Stop(e.what(), dynamic_cast<const engine::io::DiskFullError*>(&e) != nullptr);
    return;
  }
  Report();
  UpdateWindow::Current().SetSliderShow(false);
  // The callback runs from a local and no member is touched after it in this function.
  if (auto done = std::move(o_.completes)) done();
}

void HotFixWork::Tick() {
  // A negative retryAt_ means no retry is pending; Retry resets it to that.
  if (phase_ == Phase::Downloading && retryAt_ >= 0 && Now() >= retryAt_) Retry();
  if (phase_ == Phase::Downloading && Now() - lastReport_ >= 0.25) Report();
}

// Sends at most one event in a little over a second. Skipped calls lose nothing, because the delta
// covers all bytes stored since the last event sent: 2560 bytes are reported as 2.
void HotFixWork::SendSDKDownLoad() {
  double now = Now();
  if (now <= _lastSendTimer + 1) return;
  double delta = _size - _lastDownSize;
  _lastSendTimer = now;
  _lastDownSize = _size;
  auto& sdk = *SDKManager::GetInstance().MsdkApi;
  // The saved flag makes this event go out once per installation's settings, not once per run.
  if (engine::io::Settings::HasDefault() && engine::io::Settings::Default().GetInt("update_download") == 0) {
    sdk.AfSdk_Event("Rk.sendGameEvent,update_download,update_download");
    engine::io::Settings::Default().SetInt("update_download", 1);
  }
  sdk.AfSdk_Event("SendDown," + std::to_string(static_cast<long long>(_totalSizeNum)) + "," +
                  std::to_string(static_cast<long long>(_size)) + "," +
                  std::to_string(static_cast<long long>(std::floor(delta / 1024))) + ",TotalResource," +
                  std::to_string(ServerConfig::ResVersion) + ",");
}

void HotFixWork::Report() {
  double now = Now();
  lastReport_ = now;
  UpdateProgress p;
  p.filesDone = filesDone_;
  p.filesTotal = filesTotal_;
  double inFlight = 0;
  // Partial bytes count towards progress here, while _size holds stored files only.
  for (auto& [name, f] : running_) inFlight += static_cast<double>(f->BytesNow());
  double done = _size + inFlight;
  p.bytesDone = static_cast<std::uint64_t>(done);
  p.bytesTotal = static_cast<std::uint64_t>(_totalSizeNum);
  // Speed is taken over roughly the last 5 s, always keeping two samples: 10 MB at 0 s and 20 MB
  // at 4 s give 2.5 MB/s, so a 30 MB total has 4 s left. An aborted or failed transfer takes its
  // partial bytes out of the sum, and the clamp turns a negative speed into 0.
  samples_.emplace_back(now, done);
  while (samples_.size() > 2 && now - samples_.front().first > 5) samples_.pop_front();
  double span = now - samples_.front().first;
  if (span > 0) p.bytesPerSecond = std::max(0.0, (done - samples_.front().second) / span);
  if (p.bytesPerSecond > 0) p.secondsLeft = std::max(0.0, (_totalSizeNum - done) / p.bytesPerSecond);
  UpdateWindow::Current().ReportProgress(p);
}

}  // namespace shell::hotfix
