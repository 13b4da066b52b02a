/*
 * Gives Lua a constructor for a timed coroutine wait; the number is stored in the instruction as
 * passed, without a range check here, and stays reachable through the seconds property after
 * construction.
 */
#include "lua/engine/Coroutine.h"
#include "lua/engine/Engine.h"

namespace lua::engine {

void BindWaitForSeconds(const lua::bind::Namespace& ns) {
  ns.Class<WaitForSecondsInstruction>("WaitForSeconds")
      .Doc("Yielded from a coroutine: resumes it after that many seconds of game time (scaled by Time.timeScale)")
      .Constructor([](float seconds) { return WaitForSecondsInstruction{seconds}; })
      .Doc("(seconds: number) -> WaitForSeconds",
           "an instruction to yield from a coroutine started with StartCoroutine")
      .Property("seconds", &WaitForSecondsInstruction::seconds)
      .Doc(": number", "the wait in seconds of game time");
}

}  // namespace lua::engine
