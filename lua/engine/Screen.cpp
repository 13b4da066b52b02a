/*
 * Exposes display values to scripts as static properties. Width, height and dpi are read from
 * Config on each access, so nothing is cached here, while sleepTimeout goes to Application and is
 * the one writable entry.
 */
#include "lua/engine/Engine.h"

#include "engine/core/Application.h"
#include "engine/core/Config.h"

namespace lua::engine {
namespace {
// An empty type that gives the static class its own registration.
struct ScreenClass {};
}  // namespace

void BindScreen(const lua::bind::Namespace& ns) {
  namespace A = ::engine::Application;
  // The dpi setting is a whole number, converted to float so that scripts receive a decimal.
  ns.Class<ScreenClass>("Screen")
      .Doc("The display; a headless player reports the settings screen.width, screen.height and screen.dpi")
      .StaticProperty("width", [] { return ::engine::Config::GetInt("screen.width", 1280); })
      .Doc(": integer", "width in pixels (setting screen.width, default 1280)")
      .StaticProperty("height", [] { return ::engine::Config::GetInt("screen.height", 720); })
      .Doc(": integer", "height in pixels (setting screen.height, default 720)")
      .StaticProperty("dpi", [] { return static_cast<float>(::engine::Config::GetInt("screen.dpi", 96)); })
      .Doc(": number", "dots per inch (setting screen.dpi, default 96)")
      .StaticProperty("sleepTimeout", &A::SleepTimeout, &A::SetSleepTimeout)
      .Doc(": integer", "seconds before the screen sleeps; -1 keeps it on (no effect on desktop)");
}

}  // namespace lua::engine
