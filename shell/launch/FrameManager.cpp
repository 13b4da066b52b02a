#include "shell/launch/FrameManager.h"

#include <algorithm>
#include <stdexcept>

namespace shell {

FrameManager* FrameManager::_instance = nullptr;

FrameManager::FrameManager() {
  if (_instance) throw std::logic_error("单件实例错误");
  _instance = this;
}

FrameManager::~FrameManager() {
  if (_instance == this) _instance = nullptr;
}

FrameManager& FrameManager::GetInstance() {
  if (!_instance) new FrameManager();  // one per process
  return *_instance;
}

void FrameManager::ResetForTests() { delete _instance; }

void FrameManager::AddTimer(std::shared_ptr<FrameTick> tick) { _frames.push_back(std::move(tick)); }

void FrameManager::RemoveTimer(const FrameTick* tick) {
  auto it = std::find_if(_frames.begin(), _frames.end(), [tick](auto& t) { return t.get() == tick; });
  if (it != _frames.end()) _frames.erase(it);
}

void FrameManager::Update() {
  // A callback may run Update again (through Lua); it gets its own snapshot.
  std::vector<std::shared_ptr<FrameTick>> pass;
  pass.swap(snapshot_);
  pass.assign(_frames.begin(), _frames.end());
  for (auto& t : pass) t->Update();
  pass.clear();
  if (snapshot_.capacity() < pass.capacity()) snapshot_.swap(pass);
}

void FrameManager::Dispose() { _frames.clear(); }

std::shared_ptr<FrameTick> FrameTick::Create(int frame, EventUtils::Event tickFun) {
  std::shared_ptr<FrameTick> t(new FrameTick(frame, std::move(tickFun)));
  if (frame <= 0) {
    t->_isDestroy = true;
    if (t->_tickFun) t->_tickFun();
    return t;
  }
  FrameManager::GetInstance().AddTimer(t);
  return t;
}

void FrameTick::Update() {
  if (_isDestroy) return;  // cancelled earlier in this pass
  if (--_frame > 0) return;
  auto self = shared_from_this();
  // Off the list before the callback: a callback that throws must not fire
  // again on every later pass.
  Destroy();
  if (_tickFun) _tickFun();
}

void FrameTick::Destroy() {
  if (_isDestroy) return;
  _isDestroy = true;
  FrameManager::GetInstance().RemoveTimer(this);
}

}  // namespace shell
