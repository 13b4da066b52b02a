/*
 * Runs each started routine as a RoutineTask that owns the root coroutine frame. Start runs it to
 * its first suspension, where a Wait method records in the task what it waits for; ResumeWaiting
 * or ResumeEndOfFrame later calls Resume once that has come. Ended tasks stay in tasks_ until
 * DropFinished, so finished must be tested before a task is used.
 */
#include "engine/core/RoutineScheduler.h"

#include "engine/core/Log.h"
#include "engine/core/RoutineTask.h"
#include "engine/core/World.h"

#include <algorithm>
#include <stdexcept>

namespace engine {
namespace {
RoutineTask& TaskOf(Routine::Handle h) {
  RoutineTask* t = h.promise().task;
  if (!t) throw std::logic_error("a routine must be started with Behaviour::StartRoutine before it can wait");
  // Resuming must go to the handle that suspended, which may be a nested routine and not root.
  t->leaf = h;
  return *t;
}

void Finish(RoutineTask& task) {
  // A nested Routine held by the frame that awaits it is destroyed with that frame, so destroying
  // root is enough. The coroutine must be suspended here.
  if (task.root) task.root.destroy();
  task.root = task.leaf = {};
  task.finished = true;
}
}  // namespace

RoutineScheduler::~RoutineScheduler() { EndAll(); }

void RoutineScheduler::EndAll() {
  for (auto& t : tasks_)
    if (t->root) Finish(*t);
  tasks_.clear();
  endOfFrame_.clear();
}

RoutineRef RoutineScheduler::Start(Behaviour* owner, Routine routine) {
  auto task = std::make_shared<RoutineTask>();
  task->owner = Handle<Behaviour>(owner);
  task->root = task->leaf = routine.Release();
  if (!task->root) {
    task->finished = true;
    return RoutineRef(task);
  }
  task->root.promise().task = task.get();
  tasks_.push_back(task);
  Resume(*task);
  return RoutineRef(task);
}

void RoutineScheduler::Resume(RoutineTask& task) {
  if (task.finished || task.running) return;
  auto hold = task.shared_from_this();  // the routine may stop itself
  // Cleared before resuming, because the routine's next await fills these in during resume().
  task.wait = RoutineTask::Wait::None;
  task.condition = nullptr;
  task.awaited.reset();
  task.running = true;
  task.leaf.resume();
  task.running = false;
  if (task.root.done() || task.stopRequested) {
    // The error lives in the promise, so it is logged before Finish destroys the frame.
    if (task.root.done() && task.root.promise().error)
      Log::Guarded("Routine", [&] { std::rethrow_exception(task.root.promise().error); });
    Finish(task);
  }
}

void RoutineScheduler::Stop(const RoutineRef& ref) {
  auto& task = ref.task_;
  if (!task || task->finished) return;
  if (task->running) {
    task->stopRequested = true;  // ends when it next suspends
    return;
  }
  Finish(*task);
}

void RoutineScheduler::StopAll(const Behaviour* owner) {
  ObjectId id = owner->Id();
  // Collected first, since Stop runs frame destructors, which may start routines and grow tasks_.
  std::vector<std::shared_ptr<RoutineTask>> list;
  for (auto& t : tasks_)
    if (!t->finished && t->owner.Id() == id) list.push_back(t);
  for (auto& t : list) Stop(RoutineRef(t));
}

std::size_t RoutineScheduler::Count() const {
  return static_cast<size_t>(std::count_if(tasks_.begin(), tasks_.end(), [](auto& t) { return !t->finished; }));
}

void RoutineScheduler::WaitNextFrame(Routine::Handle h) {
  RoutineTask& t = TaskOf(h);
  t.wait = RoutineTask::Wait::Frame;
  // A wait begun in frame 10 is ready once frameCount is 11.
  t.frame = world_.time().frameCount;
}

void RoutineScheduler::WaitEndOfFrame(Routine::Handle h) {
  RoutineTask& t = TaskOf(h);
  t.wait = RoutineTask::Wait::EndOfFrame;
  endOfFrame_.push_back(t.shared_from_this());
}

void RoutineScheduler::WaitTime(Routine::Handle h, double until, bool real) {
  RoutineTask& t = TaskOf(h);
  t.wait = real ? RoutineTask::Wait::RealTime : RoutineTask::Wait::Time;
  t.frame = world_.time().frameCount;
  t.until = until;
}

void RoutineScheduler::WaitCondition(Routine::Handle h, std::function<bool()> condition) {
  RoutineTask& t = TaskOf(h);
  t.wait = RoutineTask::Wait::Condition;
  t.frame = world_.time().frameCount;
  t.condition = std::move(condition);
}

void RoutineScheduler::WaitTask(Routine::Handle h, std::shared_ptr<RoutineTask> task) {
  RoutineTask& t = TaskOf(h);
  t.wait = RoutineTask::Wait::Task;
  t.awaited = std::move(task);
}

void RoutineScheduler::ResumeWaiting() {
  using W = RoutineTask::Wait;
  const TimeState& time = world_.time();
  // Routines started during this pass land past n and wait for the next one; the index stays valid
  // when tasks_ grows.
  size_t n = tasks_.size();
  for (size_t i = 0; i < n; ++i) {
    std::shared_ptr<RoutineTask> t = tasks_[i];
    if (t->finished || t->running) continue;
    bool later = time.frameCount > t->frame;
    bool ready = false;
    switch (t->wait) {
      case W::None:
        ready = false;
        break;
      case W::Frame:
        ready = later;
        break;
      case W::Time:
        ready = later && time.time >= t->until;
        break;
      case W::RealTime:
        ready = later && world_.RealtimeSinceStartup() >= t->until;
        break;
      case W::Condition:
      case W::Operation:
        if (later) {
          bool failed = true;
          Log::Guarded("Routine wait condition", [&] {
            ready = t->condition();
            failed = false;
          });
          if (failed) Stop(RoutineRef(t));
        }
        break;
      case W::Task:
        // No frame check here: a waiter at index 5 resumes in the same pass in which the awaited
        // task at index 2 ends; with the places swapped, it resumes in the next pass.
        ready = !t->awaited || t->awaited->finished;
        break;
      case W::EndOfFrame:
        ready = false;
        break;
    }
    if (ready && !t->finished) Resume(*t);
  }
}

void RoutineScheduler::ResumeEndOfFrame() {
  // A routine that awaits EndOfFrame again joins the emptied list, so it resumes at the next call,
  // not in this loop.
  auto batch = std::move(endOfFrame_);
  endOfFrame_.clear();
  for (auto& t : batch)
    if (!t->finished && t->wait == RoutineTask::Wait::EndOfFrame) Resume(*t);
}

void RoutineScheduler::DropFinished() {
  std::erase_if(tasks_, [](const std::shared_ptr<RoutineTask>& t) { return t->finished; });
}

}  // namespace engine
