#pragma once
// Routines for the scripts: a Lua coroutine started on a behaviour resumes
// in the frame loop after each yield, waiting on what it yielded:
//   nil (or nothing)         the next frame
//   WaitForSeconds(s)        s seconds of game time
//   WaitForEndOfFrame()      the end of this frame
//   a Routine (shell work such as GameUtils.LoadABBytes())  until it ends
//   a WebRequest that was sent  until it is done
// An error inside the coroutine is logged as an exception with its Lua
// traceback and ends that coroutine only.
#include "lua/engine/Types.h"

#include "engine/core/Behaviour.h"
#include "engine/core/Routine.h"

#include <optional>

namespace lua::engine {

struct WaitForSecondsInstruction {
  float seconds = 0;
};
struct WaitForEndOfFrameInstruction {
  char unused = 0;
};

// A shell routine handed to the scripts; it runs once, where it is yielded
// or started.
class RoutineBox {
 public:
  explicit RoutineBox(::engine::Routine routine) : routine_(std::move(routine)) {}
  std::optional<::engine::Routine> Take() {
    auto r = std::move(routine_);
    routine_.reset();
    return r;
  }
  bool Taken() const { return !routine_.has_value(); }

 private:
  std::optional<::engine::Routine> routine_;
};

// What Behaviour:StartCoroutine returns.
class CoroutineHandle {
 public:
  explicit CoroutineHandle(::engine::RoutineRef ref) : ref_(std::move(ref)) {}
  bool IsRunning() const { return ref_.IsRunning(); }
  const ::engine::RoutineRef& ref() const { return ref_; }

 private:
  ::engine::RoutineRef ref_;
};

// Wraps the function or thread at idx (extra arguments from first + 1 on go
// to its first resume) in a routine; raises a Lua error for anything else.
::engine::Routine LuaCoroutine(lua_State* L, int idx);

}  // namespace lua::engine

RT_LUA_VALUE_TYPE(lua::engine::WaitForSecondsInstruction);
RT_LUA_VALUE_TYPE(lua::engine::WaitForEndOfFrameInstruction);

namespace lua::engine {
// StartCoroutine, StopCoroutine and StopAllCoroutines on Behaviour.
void AddCoroutineMethods(lua::bind::ClassBuilder<::engine::Behaviour, ::engine::Component>& b);
}  // namespace lua::engine
