#pragma once
// Resumable routines on C++20 coroutines. A Behaviour starts one; it runs at
// once up to its first suspension and then resumes in the frame loop:
//
//   engine::Routine Fade(Image* image) {
//     for (int i = 0; i < 10; ++i) {
//       image->alpha -= 0.1f;
//       co_await engine::NextFrame{};
//     }
//     co_await engine::WaitSeconds{0.5f};
//   }
//   behaviour->StartRoutine(Fade(image));
//
// Awaiting another Routine runs it nested, in the same routine, and goes on
// when it ends (an exception in it reaches the awaiting routine). An
// exception that escapes a started routine is logged and ends that routine.
// Destroying the owner stops its routines, running their destructors.
#include "engine/core/AsyncOperation.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>

namespace engine {

class Behaviour;
struct RoutineTask;

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() noexcept {}
  };

  struct promise_type {
    RoutineTask* task = nullptr;
    std::coroutine_handle<> continuation;  // the awaiting routine, when nested
    std::exception_ptr error;
    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };

  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept;
  Routine(const Routine&) = delete;
  ~Routine();

  // Awaiting a routine runs it nested.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(Handle parent) noexcept;
  void await_resume();

 private:
  friend class RoutineScheduler;
  explicit Routine(Handle h) : h_(h) {}
  Handle Release() {
    Handle h = h_;
    h_ = {};
    return h;
  }
  Handle h_;
};

// A started routine, as its owner and other routines see it. Reads as not
// running once the routine ended or was stopped.
class RoutineRef {
 public:
  RoutineRef() = default;
  bool IsRunning() const;
  explicit operator bool() const { return IsRunning(); }
  // Awaiting a started routine waits until it ends (or is stopped).
  bool await_ready() const noexcept { return !IsRunning(); }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}

 private:
  friend class RoutineScheduler;
  friend class Behaviour;
  explicit RoutineRef(std::shared_ptr<RoutineTask> t) : task_(std::move(t)) {}
  std::shared_ptr<RoutineTask> task_;
};

// Resumes in the next frame, after Update.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// Resumes after the cameras of this frame have rendered.
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// Game time (scaled by the time scale); at least one frame.
struct WaitSeconds {
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// Real time, unaffected by the time scale; at least one frame.
struct WaitRealSeconds {
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// Checked once a frame (not before the next frame) until it returns true.
struct WaitUntil {
  std::function<bool()> condition;
  bool await_ready() const { return condition(); }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// Waits until the operation is done; the caller keeps it alive.
struct WaitFor {
  const AsyncOperation& operation;
  bool await_ready() const { return operation.IsDone(); }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};
inline WaitFor operator co_await(const AsyncOperation& op) { return WaitFor{op}; }

}  // namespace engine
