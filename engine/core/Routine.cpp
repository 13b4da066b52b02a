/*
 * Connects coroutines to the frame loop. Awaiting a nested Routine jumps straight into its frame,
 * and its end jumps back to the awaiting one; the other awaitables hand the suspended handle to
 * World::Current() with what it waits for.
 */
#include "engine/core/Routine.h"

#include "engine/core/RoutineTask.h"
#include "engine/core/World.h"

namespace engine {

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
  if (auto c = h.promise().continuation) return c;
  // Nothing awaits this routine, so control returns to whoever called resume().
  return std::noop_coroutine();
}

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (h_) h_.destroy();
    h_ = o.h_;
    o.h_ = {};
  }
  return *this;
}

Routine::~Routine() {
  if (h_) h_.destroy();
}

std::coroutine_handle<> Routine::await_suspend(Handle parent) noexcept {
  // The child shares the parent's task, so a wait inside it suspends the whole started routine.
  h_.promise().task = parent.promise().task;
  h_.promise().continuation = parent;
  return h_;
}

void Routine::await_resume() {
  if (h_ && h_.promise().error) std::rethrow_exception(h_.promise().error);
}

bool RoutineRef::IsRunning() const { return task_ && !task_->finished; }

void RoutineRef::await_suspend(Routine::Handle h) const { World::Current().WaitTask(h, task_); }

void NextFrame::await_suspend(Routine::Handle h) const { World::Current().WaitNextFrame(h); }

void EndOfFrame::await_suspend(Routine::Handle h) const { World::Current().WaitEndOfFrame(h); }

void WaitSeconds::await_suspend(Routine::Handle h) const {
  World& w = World::Current();
  // At game time 12.0, a wait of 0.5 gives the deadline 12.5.
  w.WaitTime(h, w.time().time + seconds, false);
}

void WaitRealSeconds::await_suspend(Routine::Handle h) const {
  World& w = World::Current();
  w.WaitTime(h, w.RealtimeSinceStartup() + seconds, true);
}

void WaitUntil::await_suspend(Routine::Handle h) const { World::Current().WaitCondition(h, condition); }

void WaitFor::await_suspend(Routine::Handle h) const {
  const AsyncOperation* op = &operation;
  World::Current().WaitCondition(h, [op] { return op->IsDone(); });
}

}  // namespace engine
