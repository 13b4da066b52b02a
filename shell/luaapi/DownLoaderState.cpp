/*
 * Publishes the loader states to Lua under their names, so that scripts can compare a loader's
 * State without writing bare numbers.
 */
#include "shell/assets/DownLoader.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindDownLoaderState(const lua::bind::Namespace& ns) {
  ns.Enum<DownLoaderState>("DownLoaderState")
      .Value("Running", DownLoaderState::Running)
      .Value("Complete", DownLoaderState::Complete)
      .Value("None", DownLoaderState::None)
      .Doc(
          "State of a DownLoader or ABDownLoader: Running (loading), Complete (loaded), None (not loaded or "
          "unloaded)");
}

}  // namespace shell::luaapi
