#pragma once
// Loads bundles with all their dependencies under one owner tag, one after
// the other in dependency order, reporting progress after each. Main thread
// only. A batch always reaches an end: completed, or cancelled (back to None
// with its tags released) when the scripts release its tag from a bundle it
// is waiting for.
#include "shell/assets/DownLoader.h"
#include "shell/launch/EventUtils.h"

#include <memory>
#include <string>
#include <vector>

namespace shell {

class FrameTick;

class ABDownLoader : public std::enable_shared_from_this<ABDownLoader> {
 public:
  static std::shared_ptr<ABDownLoader> Create(const std::string& path, std::string sign, bool async);
  static std::shared_ptr<ABDownLoader> Create(const std::vector<std::string>& paths, std::string sign, bool async);

  // Starts or joins the load; either callback may be empty. Callbacks that
  // throw are logged; the others still run and the batch goes on.
  void Load(EventUtils::Event complete, EventUtils::EventWithFloat progress);
  void AddSign();
  void UnLoad();
  float Progress() const;
  DownLoaderState State() const { return _state; }
  const std::string& Sign() const { return _sign; }
  const std::vector<std::string>& LoadPath() const { return _loadPath; }

  // Synchronous mode only: at most this many loads of bundles not loaded yet
  // start per frame; 0 means no limit.
  int FpsNum = 0;

 private:
  ABDownLoader(std::vector<std::string> paths, std::string sign, bool async);
  void Advance(bool finished);
  void OnBundleDone(std::uint64_t pass);
  void OnBundleCancelled(std::uint64_t pass);
  void CompleteBatch();
  void DoUnload();

  std::vector<std::string> _loadPath;
  std::string _sign;
  std::vector<DownLoader*> _downLoader;
  std::vector<EventUtils::Event> _completes;
  std::vector<EventUtils::EventWithFloat> _progress;
  DownLoaderState _state = DownLoaderState::None;
  bool _async;
  bool _addSign = false;
  bool _loading = false;
  bool _unloading = false;
  int _completeCount = 0;
  std::size_t _loadIndex = 0;
  int _nowFpsNum = 0;
  std::shared_ptr<FrameTick> _frameTick;
  std::uint64_t pass_ = 0;  // bumped by every unload: callbacks of an older pass are ignored
  bool starting_ = false;   // inside DownLoader::Load
  bool calledBack_ = false;
  bool cancelledInside_ = false;
};

}  // namespace shell
