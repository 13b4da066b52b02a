/*
 * Gives Lua a constructor for the end-of-frame wait; the instruction is built without arguments or
 * properties, so its type alone tells the coroutine code what to do.
 */
#include "lua/engine/Coroutine.h"
#include "lua/engine/Engine.h"

namespace lua::engine {

void BindWaitForEndOfFrame(const lua::bind::Namespace& ns) {
  ns.Class<WaitForEndOfFrameInstruction>("WaitForEndOfFrame")
      .Doc("Yielded from a coroutine: resumes it at the end of the current frame, after every LateUpdate")
      .Constructor([] { return WaitForEndOfFrameInstruction{}; })
      .Doc("() -> WaitForEndOfFrame", "an instruction to yield from a coroutine started with StartCoroutine");
}

}  // namespace lua::engine
