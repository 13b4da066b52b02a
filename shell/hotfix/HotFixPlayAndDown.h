#pragma once
// Downloads the files left for after start-up, one at a time, while the game
// runs. How far it goes is the level (0 to 4): requested files (LoadHoxFixFile)
// come first at every level but 0, then the quiet-marked ones (level 2 on),
// the wanted-soon ones (3 on) and the rest of the background set (4). It stops
// only when nothing its level allows is pending. Each file is verified and
// stored (FileFetch) and recorded in the installed list. Every waiter of a
// file hears how it ended: Complete once it is stored, Error when it failed.
// Main thread.
#include "shell/hotfix/FileFetch.h"
#include "shell/hotfix/HotFixDownLoader.h"
#include "shell/hotfix/HotFixVersion.h"
#include "shell/hotfix/InstalledList.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace shell::hotfix {

// Names in order with constant-time membership and removal.
class NameQueue {
 public:
  bool Add(const std::string& name);  // false when present
  bool Remove(const std::string& name);
  bool Contains(const std::string& name) const { return index_.count(name) != 0; }
  bool Empty() const { return order_.empty(); }
  const std::string& Front() const { return order_.front(); }
  std::vector<std::string> Items() const { return {order_.begin(), order_.end()}; }

 private:
  std::list<std::string> order_;
  std::unordered_map<std::string, std::list<std::string>::iterator> index_;
};

class HotFixPlayAndDown {
 public:
  struct Options {
    std::filesystem::path folder;
    std::string resource;
    std::shared_ptr<InstalledList> list;
    std::vector<HotFixFile> queue;
    std::function<void()> completes;  // once, when no level-0 or level-1 file is pending
    std::function<void()> allStored;  // once, when nothing is pending and every file verified
  };

  explicit HotFixPlayAndDown(Options options);
  ~HotFixPlayAndDown();

  void StartPlayAndDown(int level);
  // A pending name: queued first and evt called when it ends. Any other name:
  // evt(Error) on the next frame.
  void LoadHoxFixFile(const std::string& name, HotFixDownLoaderEvent evt);
  void SequenceHoxFixFile(const std::string& name);
  void SilenceHoxFixFile(const std::string& name);
  void OnPlayAndDown();
  void LuaPlayAndDownEvent(std::function<void(int)> evt) { _playAndDownEvent = std::move(evt); }

  bool IsHotFixFile(const std::string& name) const { return _hotFixFileList.count(name) != 0; }
  bool IsComplete() const { return _hotFixFileList.empty(); }
  bool IsPlayAndDown() const { return _isPlayAndDown; }
  // A file failed its digest in this run (it is fetched again next start).
  bool HadMismatch() const { return mismatch_; }
  int Level() const { return _playAndDownLevel; }
  double Size() const { return _size; }
  double TotalSize() const { return _totalSize; }
  double Equence2Size() const { return _equence2Size; }
  double Equence2TotalSize() const { return _equence2TotalSize; }
  // Names whose download was started, in order.
  const std::vector<std::string>& Started() const { return started_; }

 private:
  void Load();
  void OnFetched(const HotFixFile& file, const FetchResult& r);
  void Stop(int code, const std::string& name);
  void Answer(const std::string& name, HotFixEvent evt);
  void Finish(const std::string& name, const HotFixFile& file, bool stored);

  Options o_;
  std::unordered_map<std::string, HotFixFile> _hotFixFileList;
  std::unordered_map<std::string, std::vector<HotFixDownLoaderEvent>> _hotFixEvent;
  NameQueue _hotFixSequence1, _hotFixSequence2, _hotFixSequence3, _hotFixSequence4;
  bool _isPlayAndDown = false;
  int _playAndDownLevel = 1;
  std::function<void(int)> _playAndDownEvent;
  double _size = 0, _totalSize = 0, _equence2Size = 0, _equence2TotalSize = 0;
  bool mismatch_ = false;
  std::shared_ptr<FileFetch> fetch_;
  std::vector<std::string> started_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace shell::hotfix
