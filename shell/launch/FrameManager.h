#pragma once
// Count-down timers measured in host frames. The host advances every timer
// once per frame, after the scripts have declared themselves ready.
#include "shell/launch/EventUtils.h"

#include <memory>
#include <vector>

namespace shell {

class FrameTick;

class FrameManager {
 public:
  // Constructing a second instance throws "单件实例错误".
  FrameManager();
  ~FrameManager();
  static FrameManager& GetInstance();
  static void ResetForTests();

  void AddTimer(std::shared_ptr<FrameTick> tick);
  void RemoveTimer(const FrameTick* tick);  // the first occurrence
  // Advances every timer of a snapshot taken now: timers added during the
  // pass wait for the next one; a timer cancelled during the pass does not fire.
  void Update();
  void Dispose();  // empties the list without firing anything

  std::size_t Count() const { return _frames.size(); }

 private:
  static FrameManager* _instance;
  std::vector<std::shared_ptr<FrameTick>> _frames;
  std::vector<std::shared_ptr<FrameTick>> snapshot_;  // reused by Update
};

class FrameTick : public std::enable_shared_from_this<FrameTick> {
 public:
  // A count of 0 or less is never armed: tickFun runs at once, here.
  static std::shared_ptr<FrameTick> Create(int frame, EventUtils::Event tickFun);

  void Update();
  // Cancels the timer; the callback is not called. Nothing happens once fired.
  void Destroy();
  bool IsDestroyed() const { return _isDestroy; }
  int FramesLeft() const { return _frame; }

 private:
  FrameTick(int frame, EventUtils::Event tickFun) : _frame(frame), _tickFun(std::move(tickFun)) {}
  int _frame;
  EventUtils::Event _tickFun;
  bool _isDestroy = false;
};

}  // namespace shell
