/*
 * Exposes the World's frame clock to scripts as static properties. State() fetches the current
 * World's TimeState on each access, so no reference outlives a call. Most values are fields of
 * that state and hold for the frame; realtimeSinceStartup asks the World directly instead.
 */
#include "lua/engine/Engine.h"

#include "engine/core/World.h"

namespace lua::engine {
namespace {
// An empty type to register under, as the clock itself lives in the World.
struct TimeClass {};
::engine::TimeState& State() { return ::engine::World::Current().time(); }
}  // namespace

void BindTime(const lua::bind::Namespace& ns) {
  // Only timeScale is given a setter, so scripts cannot move the clock itself. For work that must
  // go on while timeScale is 0, the unscaled values are the ones to read.
  ns.Class<TimeClass>("Time")
      .Doc("The frame clock, read-only except timeScale")
      .StaticProperty("deltaTime", [] { return State().deltaTime; })
      .Doc(": number",
           "game seconds this frame advanced (unscaled delta times timeScale, capped at "
           "maximumDeltaTime)")
      .StaticProperty("unscaledDeltaTime", [] { return State().unscaledDeltaTime; })
      .Doc(": number", "real seconds between the start of the last frame and this one")
      .StaticProperty("time", [] { return State().time; })
      .Doc(": number", "game seconds since start-up at the start of this frame (a double)")
      .StaticProperty("unscaledTime", [] { return State().unscaledTime; })
      .Doc(": number", "real seconds since start-up at the start of this frame, unaffected by timeScale")
      .StaticProperty("realtimeSinceStartup", [] { return ::engine::World::Current().RealtimeSinceStartup(); })
      .Doc(": number",
           "real seconds since start-up read from the clock now (changes within a frame; the steady "
           "clock's full resolution)")
      .StaticProperty("frameCount", [] { return State().frameCount; })
      .Doc(": integer", "frames run since start-up, this one included")
      .StaticProperty("fixedDeltaTime", [] { return State().fixedDeltaTime; })
      .Doc(": number", "seconds of one fixed (physics) step")
      .StaticProperty("maximumDeltaTime", [] { return State().maximumDeltaTime; })
      .Doc(": number", "the largest deltaTime a frame reports")
      .StaticProperty(
          "timeScale", [] { return State().timeScale; },
          [](float scale) {
            // Written as a negated comparison so that NaN is refused too: every comparison with
            // NaN is false, whereas scale < 0 would let it through. Zero passes.
            if (!(scale >= 0)) throw std::invalid_argument("timeScale must be 0 or more");
            State().timeScale = scale;
          })
      .Doc(": number", "how fast game time runs against real time (0 pauses it; negative is refused)");
}

}  // namespace lua::engine
