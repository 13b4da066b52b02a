/*
 * Registers the two handle types scripts meet when they work with coroutines: pending shell work
 * and a started coroutine. Neither gets a constructor here, and each offers one read-only state
 * flag, so scripts can check them but not alter them.
 */
#include "lua/engine/Coroutine.h"
#include "lua/engine/Engine.h"

namespace lua::engine {

void BindRoutine(const lua::bind::Namespace& ns) {
  ns.Class<RoutineBox>("Routine")
      .Doc(
          "Work of the shell that runs over several frames (GameUtils.LoadABBytes, PostWebRequest:OnAsyncGet); "
          "yield it from a coroutine, or pass it to StartCoroutine. Each one runs once")
      .Property("IsTaken", &RoutineBox::Taken)
      .Doc(": boolean", "true once it was started or yielded (it cannot run again)");
  ns.Class<CoroutineHandle>("Coroutine")
      .Doc("A started coroutine, as StartCoroutine returns it")
      .Property("isRunning", &CoroutineHandle::IsRunning)
      .Doc(": boolean", "false once the coroutine returned, failed or was stopped");
}

}  // namespace lua::engine
