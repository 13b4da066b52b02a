#pragma once
// The world's routine scheduler (internal to engine/core: reached through
// World and Behaviour). It keeps every started routine, resumes each when
// what it waits for has come (the next frame, game or real time, a
// condition, another routine, the end of the frame) and ends the ones whose
// owner is gone.
#include "engine/core/Routine.h"

#include <functional>
#include <memory>
#include <vector>

namespace engine {

class World;
struct RoutineTask;

class RoutineScheduler {
 public:
  explicit RoutineScheduler(World& world) : world_(world) {}
  ~RoutineScheduler();  // destroys the frames of routines still suspended
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;

  RoutineRef Start(Behaviour* owner, Routine routine);
  void Stop(const RoutineRef& ref);
  void StopAll(const Behaviour* owner);
  std::size_t Count() const;
  // Ends every routine, running their frames' destructors (the world going).
  void EndAll();

  // What the awaitables register.
  void WaitNextFrame(Routine::Handle h);
  void WaitEndOfFrame(Routine::Handle h);
  void WaitTime(Routine::Handle h, double until, bool real);
  void WaitCondition(Routine::Handle h, std::function<bool()> condition);
  void WaitTask(Routine::Handle h, std::shared_ptr<RoutineTask> task);

  // Frame steps: routines whose wait is over (after Update), those waiting
  // for the end of the frame (after the cameras), then the ended ones go.
  void ResumeWaiting();
  void ResumeEndOfFrame();
  void DropFinished();

 private:
  void Resume(RoutineTask& task);
  World& world_;
  std::vector<std::shared_ptr<RoutineTask>> tasks_;
  std::vector<std::shared_ptr<RoutineTask>> endOfFrame_;
};

}  // namespace engine
