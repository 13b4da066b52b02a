#pragma once
// The frame loop's record of one started routine (internal to engine/core).
#include "engine/core/Behaviour.h"
#include "engine/core/Routine.h"

#include <functional>
#include <memory>

namespace engine {

struct RoutineTask : std::enable_shared_from_this<RoutineTask> {
  enum class Wait { None, Frame, Time, RealTime, Condition, Operation, Task, EndOfFrame };
  Handle<Behaviour> owner;
  Routine::Handle root;
  Routine::Handle leaf;  // the innermost nested routine, where it suspended
  Wait wait = Wait::None;
  long long frame = 0;  // frame in which the wait began
  double until = 0;
  std::function<bool()> condition;
  const AsyncOperation* operation = nullptr;
  std::shared_ptr<RoutineTask> awaited;
  bool running = false;
  bool finished = false;
  bool stopRequested = false;
};

}  // namespace engine
