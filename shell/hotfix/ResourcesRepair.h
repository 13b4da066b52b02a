#pragma once
// Fetches again the files the bundle loader recorded as damaged (the stored
// setting "RepairMD5"). The record is kept until the repair has ended, and then
// only the names it handled leave it, so a repair cut short runs again. The
// installed list is rewritten without the recorded files first and gains each
// one as it is stored, so it never names a file that is not there; while play
// while downloading runs, this goes through its writer, so neither loses the
// other's records. Failures
// are reported through onError; the repair never quits the application on a
// failed download. Main thread; the owner calls nothing per frame.
#include "shell/hotfix/FileFetch.h"
#include "shell/hotfix/HotFixDownLoader.h"
#include "shell/hotfix/HotFixVersion.h"
#include "shell/hotfix/InstalledList.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell::hotfix {

// The names recorded in "RepairMD5", each once, in the order found (names
// that are not plain file names are left out).
std::vector<std::string> RecordedForRepair();
// Takes these names out of "RepairMD5"; names recorded meanwhile stay.
void ForgetRepaired(const std::vector<std::string>& handled);

class ResourcesRepair {
 public:
  using VoidDelegate = std::function<void()>;
  using ScheduleDelegate = std::function<void(int count)>;
  using Schedule1Delegate = std::function<void(int num)>;

  static ResourcesRepair& GetInstance();
  // Tests: forget the instance.
  static void ResetForTests();
  // A repair is between its start and its end (files may be missing).
  static bool IsRunning();

  void OnStart();

  VoidDelegate onFinish, onEnd, onError, onNotResources;
  ScheduleDelegate onSchedule;
  Schedule1Delegate onSchedule1;

  const std::vector<std::string>& RepairMD5List() const { return repairMD5List; }
  bool Running() const { return running_; }

 private:
  void OnLocal(HotFixEvent evt, const std::vector<std::uint8_t>* bytes);
  void OnServer(HotFixEvent evt, const std::vector<std::uint8_t>* bytes);
  void OnCompareHotFixNext();
  void Load();
  void OnFetched(const HotFixFile& file, const FetchResult& r);
  void End(const VoidDelegate& callback, bool handled);
  void SendSDKDownLoad();

  std::vector<std::string> repairMD5List;
  HotFixVersion _localVersion, _httpWebVersion;
  std::vector<std::uint8_t> _hotBytes;
  bool _isMaJiaLeft = false;
  std::vector<HotFixFile> queue_;
  std::size_t next_ = 0;
  std::shared_ptr<InstalledList> list_;
  std::shared_ptr<FileFetch> fetch_;
  std::shared_ptr<HotFixDownLoader> loader_;
  double _size = 0, _lastSendTimer = 0, _lastDownSize = 0, _totalSizeNum = 0;
  bool running_ = false;
};

}  // namespace shell::hotfix
