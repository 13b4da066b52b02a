/*
 * Runs a download chain that feeds itself: Load takes the front name of the first non-empty queue
 * the level admits, and OnFetched handles the result, answers the waiters and calls Load again. A
 * name may wait in several queues, but _hotFixFileList decides what is pending, and Finish removes
 * a name from all of them together. Network and storage failures break the chain until
 * StartPlayAndDown or LoadHoxFixFile is called; a digest failure does not.
 */
#include "shell/hotfix/HotFixPlayAndDown.h"

#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "shell/launch/L.h"

namespace shell::hotfix {

// A list iterator stays valid while other names come and go, so the index can hold it; both
// containers must change together. A name already present keeps its place.
bool NameQueue::Add(const std::string& name) {
  if (index_.count(name)) return false;
  order_.push_back(name);
  index_.emplace(name, std::prev(order_.end()));
  return true;
}

bool NameQueue::Remove(const std::string& name) {
  auto it = index_.find(name);
  if (it == index_.end()) return false;
  order_.erase(it->second);
  index_.erase(it);
  return true;
}

// Level 0 files enter sequences 2 and 1, level 1 files sequence 1 alone; a file of another level
// is pending but waits for a request or a mark. Sizes 10, 20 and 40 at levels 0, 1 and 2 give
// _totalSize 30 and _equence2TotalSize 10.
HotFixPlayAndDown::HotFixPlayAndDown(Options options) : o_(std::move(options)) {
  for (auto& f : o_.queue) {
    if (_hotFixFileList.count(f.Name)) continue;
    if (f.Level == 0) {
      _hotFixSequence2.Add(f.Name);
      _hotFixSequence1.Add(f.Name);
      _totalSize += f.Size;
      _equence2TotalSize += f.Size;
    } else if (f.Level == 1) {
      _hotFixSequence1.Add(f.Name);
      _totalSize += f.Size;
    }
    std::string name = f.Name;
    _hotFixFileList.emplace(std::move(name), std::move(f));
  }
  o_.queue.clear();
}

// The flag falls before Abort, so a callback that still arrives returns without touching this
// object.
HotFixPlayAndDown::~HotFixPlayAndDown() {
  *alive_ = false;
  if (fetch_) fetch_->Abort();
}

void HotFixPlayAndDown::StartPlayAndDown(int level) {
  // A level out of range is logged and the old one kept, but downloading is started all the same.
  if (level < 0 || level > 4) {
    L::LogError("Rt.HotFixPlayAndDown.StartPlayAndDown: level " + std::to_string(level) + " is not 0 to 4");
  } else {
    _playAndDownLevel = level;
  }
  OnPlayAndDown();
}

void HotFixPlayAndDown::OnPlayAndDown() {
  if (_isPlayAndDown) return;
  _isPlayAndDown = true;
  Load();
}

void HotFixPlayAndDown::LoadHoxFixFile(const std::string& name, HotFixDownLoaderEvent evt) {
  if (!IsHotFixFile(name)) {
    L::LogError("Rt.HotFixPlayAndDown.LoadHoxFixFile: " + name + " is not pending");
    if (evt) {
      auto alive = alive_;
      engine::MainThread::Post([evt = std::move(evt), alive] {
        if (*alive) evt(HotFixEvent::Error, nullptr);
      });
    }
    return;
  }
  _hotFixSequence4.Add(name);
  // Registered before the start, so that the waiter is in place however soon the fetch ends.
  if (evt) _hotFixEvent[name].push_back(std::move(evt));
  OnPlayAndDown();
}

void HotFixPlayAndDown::SequenceHoxFixFile(const std::string& name) {
  if (IsHotFixFile(name)) _hotFixSequence2.Add(name);
}

void HotFixPlayAndDown::SilenceHoxFixFile(const std::string& name) {
  if (IsHotFixFile(name)) _hotFixSequence3.Add(name);
}

void HotFixPlayAndDown::Load() {
  if (fetch_) return;  // one at a time
  if (_hotFixSequence1.Empty() && o_.completes) {
    // Moved out before the call, so that it fires once even if it leads back into Load.
    auto done = std::move(o_.completes);
    o_.completes = nullptr;
    done();
  }
  const NameQueue* order[] = {&_hotFixSequence4, &_hotFixSequence3, &_hotFixSequence2, &_hotFixSequence1};
  const std::string* next = nullptr;
  // The level is the number of queues looked at: 2 admits sequence 4, then sequence 3.
  for (int i = 0; i < _playAndDownLevel && i < 4; ++i) {
    if (!order[i]->Empty()) {
      next = &order[i]->Front();
      break;
    }
  }
  if (!next) {
    _isPlayAndDown = false;  // nothing this level allows; a later call starts again
    return;
  }
  auto it = _hotFixFileList.find(*next);
  if (it == _hotFixFileList.end()) {
    // Cannot happen (lists hold pending names only); drop rather than wedge.
    std::string name = *next;
    for (auto* q : {&_hotFixSequence1, &_hotFixSequence2, &_hotFixSequence3, &_hotFixSequence4}) q->Remove(name);
    Load();
    return;
  }
  // A copy, because Finish erases the map entry while the result is still being handled.
  HotFixFile file = it->second;
  started_.push_back(file.Name);
  auto alive = alive_;
  fetch_ = FileFetch::Start(o_.folder, file, FileFetch::FileUrl(o_.resource, file),
                            [this, alive, file](const FetchResult& r) {
                              if (*alive) OnFetched(file, r);
                            });
}

void HotFixPlayAndDown::Answer(const std::string& name, HotFixEvent evt) {
  auto it = _hotFixEvent.find(name);
  if (it == _hotFixEvent.end()) return;
  // Detached before the calls, since a waiter may ask for the same name again and so change
  // _hotFixEvent.
  auto waiters = std::move(it->second);
  _hotFixEvent.erase(it);
  for (auto& w : waiters) {
    // One waiter's failure never keeps the others from hearing.
    engine::Log::Guarded([&] { return "Rt.HotFixPlayAndDown waiter of " + name; }, [&] { w(evt, nullptr); });
  }
}

void HotFixPlayAndDown::Stop(int code, const std::string& name) {
  // Cleared first so that a waiter or the event callback can restart the chain from inside its
  // call. The file stays in its queues.
  _isPlayAndDown = false;
  try {
    o_.list->Flush();
  } catch (const std::exception&) {
  }
  Answer(name, HotFixEvent::Error);
  if (_playAndDownEvent) _playAndDownEvent(code);
}

void HotFixPlayAndDown::Finish(const std::string& name, const HotFixFile& file, bool stored) {
  if (_hotFixSequence1.Remove(name) && stored) _size += file.Size;
  if (_hotFixSequence2.Remove(name) && stored) _equence2Size += file.Size;
  _hotFixSequence3.Remove(name);
  _hotFixSequence4.Remove(name);
  _hotFixFileList.erase(name);
}

void HotFixPlayAndDown::OnFetched(const HotFixFile& file, const FetchResult& r) {
  // Load does nothing while fetch_ is set, so it is released before anything below can restart the
  // chain.
  fetch_.reset();
  const std::string name = file.Name;
  switch (r.outcome) {
    case FetchOutcome::NetworkError:
      L::LogError("Rt.HotFixDownLoader.HttpWebReques:" +
                  engine::web::LocationForLog(FileFetch::FileUrl(o_.resource, file)) + ">" + r.error);
      return Stop(2, name);  // stays pending; tried first when restarted
    case FetchOutcome::DiskFull:
    case FetchOutcome::WriteError:
      L::LogError("Rt.HotFixPlayAndDown.SaveHotFixFile:" + r.error);
      return Stop(1, name);
    case FetchOutcome::DigestMismatch:
      // Not stored and not recorded: finished for this run, fetched again next start.
      L::LogError("资源" + name + "下载失败，下次继续下载");
      // Keeps allStored from running, so the server's list is not installed as if every file had
      // arrived.
      mismatch_ = true;
      Finish(name, file, false);
      Answer(name, HotFixEvent::Error);
      break;
    case FetchOutcome::Stored:
      try {
        std::string line;
        AppendStoredLine(line, file);
        o_.list->Append(line);
      } catch (const std::exception& e) {
        L::LogError(std::string("Rt.HotFixPlayAndDown.SaveHotFixFile:") + e.what());
        Finish(name, file, true);  // the file is in place; only its record waits
        Answer(name, HotFixEvent::Complete);
        _isPlayAndDown = false;
        if (_playAndDownEvent) _playAndDownEvent(1);
        return;
      }
      Finish(name, file, true);
      Answer(name, HotFixEvent::Complete);
      break;
  }
  if (IsComplete()) {
    try {
      o_.list->Flush();
    } catch (const std::exception& e) {
      L::LogError(std::string("Rt.HotFixPlayAndDown.SaveHotFixFile:") + e.what());
    }
    if (!mismatch_ && o_.allStored) {
      auto all = std::move(o_.allStored);
      o_.allStored = nullptr;
      all();
    }
  }
  // Needed even when nothing is left: this call lets completes fire and clears _isPlayAndDown.
  Load();
}

}  // namespace shell::hotfix
