/*
 * Registers the frame-rate overlay with Lua as a component class. Scripts feed it by two separate
 * paths: the static Log needs no instance, while AddContent and Fps work on an existing overlay.
 * IsScreenLog chooses between the paths, so a line sent to the one not in use is dropped.
 */
#include "shell/diagnostics/FPS.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindFPS(const lua::bind::Namespace& ns) {
  // IsScreenLog is bound by its address, so no setter here reacts to a change. Set it before the
  // first Log call, which is ignored while it is false.
  ns.Class<FPS, engine::Behaviour>("FPS")
      .Doc(
          "The frame-rate and on-screen log overlay (a component): draws either the on-screen log or, when "
          "AssetDataPath.IsFps is set, \"fps:\" and the script's lines")
      .Static("Log", &FPS::Log)
      .Doc("(s: string)",
           "on-screen log mode only (ignored otherwise): appends \"s,t差d\" (t: real time in tenths of "
           "a second, d: time since the previous line), keeps the last 100, and makes the object "
           "\"FPS\" with an overlay when there is none")
      .Method("AddContent", &FPS::AddContent)
      .Doc("(content: string)",
           "adds a line under the frame rate (the last 26 are kept); ignored in on-screen log mode")
      .Property("Fps", &FPS::Fps)
      .Doc(": number", "the frame rate last measured (every half second of real time)")
      .StaticField("IsScreenLog", &FPS::IsScreenLog)
      .Doc(": boolean",
           "on-screen log mode: the overlay shows the log lines, newest first, instead of the frame rate "
           "(default false)");
}

}  // namespace shell::luaapi
