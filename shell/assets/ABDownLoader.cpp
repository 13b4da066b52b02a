/*
 * Loads a list of bundles one at a time under one owner tag. Load enters Advance, which starts a
 * bundle and then either loops on, if the bundle called back inside the call, or returns until
 * OnBundleDone enters it again. UnLoad and OnBundleCancelled lead to DoUnload, which puts the
 * batch back to None, ready for another Load. Callbacks carry the pass they were made in, and
 * DoUnload moves to a new pass, so late ones do nothing.
 */
#include "shell/assets/ABDownLoader.h"

#include "engine/core/Log.h"
#include "shell/assets/ABDLManager.h"
#include "shell/launch/FrameManager.h"
#include "shell/launch/L.h"

namespace shell {

std::shared_ptr<ABDownLoader> ABDownLoader::Create(const std::string& path, std::string sign, bool async) {
  return Create(std::vector<std::string>{path}, std::move(sign), async);
}

std::shared_ptr<ABDownLoader> ABDownLoader::Create(const std::vector<std::string>& paths, std::string sign,
                                                   bool async) {
  auto& manager = ABDLManager::GetInstance();
  // The dependencies are expanded here, once, so the manifest must have been read before a batch
  // is created.
  return std::shared_ptr<ABDownLoader>(new ABDownLoader(manager.GetDependencies(paths, true), std::move(sign), async));
}

ABDownLoader::ABDownLoader(std::vector<std::string> paths, std::string sign, bool async)
    : _loadPath(std::move(paths)), _sign(std::move(sign)), _async(async) {
  auto& manager = ABDLManager::GetInstance();
  // Raw pointers are enough because the manager owns the loaders and does not remove them while it
  // lives.
  for (const auto& p : _loadPath) _downLoader.push_back(&manager.DownLoader(p));
}

// Counts finished bundles, not bytes: 1 of 4 gives 0.25. The empty case also avoids a division by
// zero.
float ABDownLoader::Progress() const {
  if (_state == DownLoaderState::None) return 0;
  if (_state == DownLoaderState::Complete || _downLoader.empty()) return 1;
  return static_cast<float>(_completeCount) / static_cast<float>(_downLoader.size());
}

// Tags the whole list before the first bundle starts, including those whose turn comes much later.
// The flag keeps this to once per pass; DoUnload clears it.
void ABDownLoader::AddSign() {
  if (_addSign) return;
  _addSign = true;
  for (auto* dl : _downLoader) dl->AddSign(_sign);
}

void ABDownLoader::Load(EventUtils::Event complete, EventUtils::EventWithFloat progress) {
  switch (_state) {
    case DownLoaderState::Running:
      if (complete) _completes.push_back(std::move(complete));
      if (progress) _progress.push_back(std::move(progress));
      // A load after an unload that is still waiting for its bundle keeps the batch.
      _unloading = false;
      break;
    // A finished batch calls back before Load returns, progress first.
    case DownLoaderState::Complete:
      if (progress) engine::Log::Guarded("Rt.ABDownLoader.Load", [&] { progress(1.0f); });
      if (complete) engine::Log::Guarded("Rt.ABDownLoader.Load", [&] { complete(); });
      break;
    case DownLoaderState::None:
      if (complete) _completes.push_back(std::move(complete));
      if (progress) _progress.push_back(std::move(progress));
      AddSign();
      _state = DownLoaderState::Running;
      if (_downLoader.empty()) {
        CompleteBatch();  // nothing to load
        return;
      }
      Advance(false);
      break;
  }
}

void ABDownLoader::OnBundleDone(std::uint64_t pass) {
  if (pass != pass_) return;
  if (starting_) {
    calledBack_ = true;  // the loop in Advance goes on
    return;
  }
  Advance(true);
}

void ABDownLoader::OnBundleCancelled(std::uint64_t pass) {
  if (pass != pass_) return;
  // Only noted here: Advance unloads after DownLoader::Load has returned, not from inside it.
  if (starting_) {
    cancelledInside_ = true;
    return;
  }
  L::Log("Rt.ABDownLoader.Cancel:" + _sign);
  _loading = false;
  DoUnload();
}

// One step per finished bundle, as a loop: a synchronous load calls back
// inside DownLoader::Load, and thousands of those must not nest.
void ABDownLoader::Advance(bool finished) {
  auto self = shared_from_this();  // a callback may drop the last owner
  for (;;) {
    _loading = false;
    // UnLoad was called while this bundle was loading. The bundle is not counted, and no callbacks
    // run.
    if (_unloading) {
      _unloading = false;
      DoUnload();
      return;
    }
    if (finished) {
      ++_completeCount;
      const std::uint64_t pass = pass_;
      auto progress = _progress;  // a callback may add or unload
      const float value = Progress();
      for (auto& p : progress) {
        engine::Log::Guarded("Rt.ABDownLoader.Progress", [&] { p(value); });
        if (pass_ != pass) return;  // unloaded by a callback
      }
      if (_completeCount == static_cast<int>(_downLoader.size())) {
        CompleteBatch();
        return;
      }
    }
    if (_loadIndex >= _downLoader.size()) return;
    DownLoader* next = _downLoader[_loadIndex];
    // Bundles already loaded cost no frame, even past the limit.
    if (!_async && FpsNum > 0 && _nowFpsNum >= FpsNum && next->State() != DownLoaderState::Complete) {
      _nowFpsNum = 0;
      const std::uint64_t pass = pass_;
      _frameTick = FrameTick::Create(1, [self, pass] {
        if (self->pass_ != pass) return;
        self->_frameTick.reset();
        self->Advance(false);
      });
      FrameManager::GetInstance().AddTimer(_frameTick);
      return;
    }
    _loading = true;
    // Moved on before the load, so whichever way Advance continues, it finds the next bundle.
    ++_loadIndex;
    // Checked before Load, which can change the state.
    if (next->State() != DownLoaderState::Complete) ++_nowFpsNum;
    const std::uint64_t pass = pass_;
    starting_ = true;
    calledBack_ = false;
    cancelledInside_ = false;
    try {
      next->Load([self, pass](DownLoader&) { self->OnBundleDone(pass); }, _async, _sign,
                 [self, pass] { self->OnBundleCancelled(pass); });
    } catch (...) {
      // Otherwise a later callback would be taken for one made inside Load and would not advance
      // the batch.
      starting_ = false;
      throw;
    }
    starting_ = false;
    if (cancelledInside_) {
      _loading = false;
      DoUnload();
      return;
    }
    if (!calledBack_) return;  // asynchronous: the bundle calls back later
    finished = true;
  }
}

void ABDownLoader::CompleteBatch() {
  // Set before the callbacks run, so one that calls Load again is answered at once and Progress
  // gives 1.
  _state = DownLoaderState::Complete;
  // Taken first: a callback that unloads and loads again starts a new pass
  // whose callbacks must not be called or cleared here.
  auto completes = std::move(_completes);
  _completes.clear();
  _progress.clear();
  for (auto& c : completes) engine::Log::Guarded("Rt.ABDownLoader.Complete", [&] { c(); });
}

void ABDownLoader::UnLoad() {
  if (_state == DownLoaderState::None) return;
  // A bundle is still loading, so the release waits for its callback. The state stays Running,
  // which lets a Load in the meantime withdraw the unload.
  if (_loading) {
    _unloading = true;
    _completes.clear();
    _progress.clear();
    return;
  }
  DoUnload();
}

void ABDownLoader::DoUnload() {
  _completeCount = 0;
  _loadIndex = 0;
  _nowFpsNum = 0;
  _completes.clear();
  _progress.clear();
  if (_frameTick) {
    _frameTick->Destroy();
    FrameManager::GetInstance().RemoveTimer(_frameTick.get());
    _frameTick.reset();
  }
  _state = DownLoaderState::None;
  _addSign = false;
  _loading = false;
  _unloading = false;
  // The batch is fully reset and the pass raised before the tags go, so code reached from a
  // release meets a batch in None and old callbacks are ignored.
  ++pass_;
  auto self = shared_from_this();
  // Covers bundles that were never started too, since AddSign tagged them all.
  for (auto* dl : _downLoader) dl->UnLoad(_sign);
}

}  // namespace shell
