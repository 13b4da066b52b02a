#pragma once
// Downloads the files needed before play: at most seven transfers at a time,
// each file verified and stored (FileFetch) and recorded in the installed list
// as it arrives, with progress in the update window and the SDK's progress
// events. Files are handed to a transfer queue ahead of their turn, so the
// web layer's worker starts the next transfer the moment one ends instead of
// a frame later; the main thread stores, records and counts. A failed file asks whether to retry (or, when the window
// answers for the player, retries by itself after a growing pause); a full disk stops everything with its message.
// While a question is open, completions still store and count their files but make no window call and start nothing.
// Main thread; the owner calls Tick every frame.
#include "shell/hotfix/FileFetch.h"
#include "shell/hotfix/HotFixVersion.h"
#include "shell/hotfix/InstalledList.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace shell::hotfix {

// Wi-Fi or cable, or the channel that always counts as such.
bool OnLocalNetwork();

class HotFixWork {
 public:
  static constexpr int kMaxInFlight = 7;
  // Files handed to the transfer queue and not finished, at most: enough
  // that the queue never runs dry between two frames.
  static constexpr std::size_t kAhead = 512;
  enum class Phase { Asking, Downloading, Question, Stopped, Done };
  using Clock = std::function<double()>;  // seconds

  struct Options {
    std::filesystem::path folder;         // persistent data folder
    std::string resource;                 // server resource location
    std::shared_ptr<InstalledList> list;  // the one installed-list writer
    std::vector<HotFixFile> queue;        // server order
    std::function<void()> completes;      // once, after the last file is stored
    std::int32_t resVersion = 0;          // for the SDK progress event
  };

  explicit HotFixWork(Options options);
  ~HotFixWork();
  HotFixWork(const HotFixWork&) = delete;
  HotFixWork& operator=(const HotFixWork&) = delete;

  // Automatic retries that are due, and the progress figures.
  void Tick();

  Phase GetPhase() const { return phase_; }
  // Transfers on the wire now, and the most there ever were at once.
  int InFlight() const { return transfers_.Running(); }
  int MaxInFlightSeen() const { return transfers_.MostRunning(); }
  double StoredBytes() const { return _size; }
  double TotalBytes() const { return _totalSizeNum; }
  int FilesStored() const { return filesDone_; }
  // Names handed to the transfers, in order (retries included).
  const std::vector<std::string>& Started() const { return started_; }

  Clock clock;
  // Pause before the n-th automatic retry in a row: 1 s doubling up to 30 s.
  static double BackOffSeconds(int failuresInARow);

 private:
  void Init();
  void Load();
  void TopUp();
  void StartFetch(HotFixFile file, bool first);
  void OnFetched(const std::string& name, const FetchResult& r);
  void Failed(const HotFixFile& file, const FetchResult& r);
  void AskRetry();
  void Retry();
  void SweepWorkingFiles();
  // A full disk shows its own text; any other write failure shows what failed.
  void Stop(const std::string& why, bool diskFull);
  void OnCompletes();
  void SendSDKDownLoad();
  void Report();
  double Now() const { return clock(); }

  Options o_;
  std::deque<HotFixFile> _hotFixFileList;
  engine::web::TransferQueue transfers_{kMaxInFlight, /*pauseOnError=*/true};
  std::unordered_map<std::string, std::shared_ptr<FileFetch>> running_;  // handed, not finished
  std::vector<HotFixFile> failed_;
  std::vector<std::string> started_;
  Phase phase_ = Phase::Asking;
  double _size = 0;
  double _totalSizeNum = 0;
  std::string _totalSize;
  int filesTotal_ = 0;
  int filesDone_ = 0;
  bool firstLoad_ = true;
  double lastSendTimer = 0;
  double _lastSendTimer = 0;
  double _lastDownSize = 0;
  int failuresInARow_ = 0;
  double retryAt_ = -1;
  double lastReport_ = -1;
  std::deque<std::pair<double, double>> samples_;  // (time, bytes) for the speed
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace shell::hotfix
