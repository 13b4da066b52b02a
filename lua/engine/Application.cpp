/*
 * Publishes the engine's application settings to Lua as static members of one class. Reads go
 * through small getters that turn platform and paths into strings, while targetFrameRate and Quit
 * bind the engine functions directly.
 */
#include "lua/engine/Engine.h"

#include "engine/core/Application.h"

namespace lua::engine {
namespace {
// Empty tag: Application is a namespace in C++, so the class binding needs some type of its own to
// be registered under.
struct ApplicationClass {};
}  // namespace

void BindApplication(const lua::bind::Namespace& ns) {
  namespace A = ::engine::Application;
  // Only targetFrameRate is given a setter; the other properties have just a getter.
  // generic_string gives both paths forward slashes on every platform.
  ns.Class<ApplicationClass>("Application")
      .Doc("The running application: platform, folders, frame-rate cap, quitting")
      .StaticProperty("platform", [] { return std::string(::engine::PlatformName(A::Platform())); })
      .Doc(": string", "the platform the folder rules follow: \"linux-player\", \"android\", ...")
      .StaticProperty("persistentDataPath", [] { return A::PersistentDataPath().generic_string(); })
      .Doc(": string", "the writable persistent data folder")
      .StaticProperty("streamingAssetsPath", [] { return A::PackagedPath().generic_string(); })
      .Doc(": string", "the read-only packaged files")
      .StaticProperty("targetFrameRate", &A::TargetFrameRate, &A::SetTargetFrameRate)
      .Doc(": integer", "frames per second the loop is capped at; 0 or less: uncapped")
      .StaticProperty("isPlaying", [] { return true; })
      .Doc(": boolean", "always true in the player")
      .Static("Quit", &A::Quit)
      .Doc("()",
           "asks the player to stop: the quit notice reaches the behaviours at the start of the next frame, "
           "then the frame loop ends");
}

}  // namespace lua::engine
