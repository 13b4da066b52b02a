#include "apps/rtshell/Player.h"

#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Config.h"
#include "engine/core/FrameHooks.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"
#include "engine/io/Settings.h"
#include "shell/launch/AssetDataPath.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace rtshell {
namespace {
std::atomic<bool> g_interrupted{false};
void OnSignal(int) { g_interrupted = true; }

std::filesystem::path DefaultDataFolder() {
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".local/share/rtshell";
}

// Until the start-up scene exists, the player shows its frame loop at work.
class FrameReporter : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "FrameReporter"; }
  void Start() override { StartRoutine(Report()); }

 private:
  engine::Routine Report() {
    for (;;) {
      co_await engine::WaitRealSeconds{1.0f};
      std::printf("rtshell: frame %lld, %.1f s\n", engine::Time::frameCount(), engine::Time::realtimeSinceStartup());
      std::fflush(stdout);
    }
  }
};
}  // namespace

int ParseOptions(int argc, char** argv, PlayerOptions& o) {
  CLI::App app{"rtshell: the client shell of the game. Runs the frame loop with the packaged files and the "
               "persistent data folder."};
  app.add_option("--package", o.package, "folder of the packaged (read-only) files")->check(CLI::ExistingDirectory);
  app.add_option("--data", o.data, "persistent data folder (created if missing; default ~/.local/share/rtshell)");
  app.add_option("--scripts", o.scripts, "run the game from scripts on disk (a folder holding Assets/Script/...)");
  app.add_option("--frames", o.frames, "stop after this many frames (default: run until quit)");
  app.add_flag("--headless", o.headless, "run without a window");
  app.add_option("--set", o.settings, "override a setting: key=value (repeatable)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return -1;
}

int RunPlayer(const PlayerOptions& o) {
  engine::MainThread::BindCurrent();
  for (auto& s : o.settings) engine::Config::ApplyOverride(s);

  std::filesystem::path data = o.data.empty() ? DefaultDataFolder() : o.data;
  std::filesystem::create_directories(data);
  engine::Application::SetPackagedPath(std::filesystem::absolute(o.package).lexically_normal());
  engine::Application::SetPersistentDataPath(std::filesystem::absolute(data).lexically_normal());
  // Kept below the data folder: a client update clears that folder's top-level files.
  engine::Settings::OpenDefault(data / "settings" / "settings.db");
  engine::Application::SetTargetFrameRate(engine::Config::GetInt("frame_rate", 60));

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  long long ran = 0;
  {
    engine::World world(std::make_unique<engine::RealClock>());
    engine::RegisterCoreComponents();
    int signalHook = engine::AddFrameHook(engine::FramePhase::Early, [] {
      if (g_interrupted.exchange(false)) engine::Application::RaiseQuit();
    });

    shell::AssetDataPath::GetInstance();
    std::printf("rtshell: packaged files %s\nrtshell: persistent data %s\nrtshell: platform %s\n",
                shell::AssetDataPath::StreamingAssetsPath.c_str(), shell::AssetDataPath::PersistentDataPath.c_str(),
                engine::PlatformName(engine::Application::Platform()));
    std::fflush(stdout);
    engine::GameObject* reporter = world.CreateGameObject("FrameReporter");
    world.DontDestroyOnLoad(reporter);
    reporter->AddComponent<FrameReporter>();

    ran = world.Run(o.frames);
    engine::RemoveFrameHook(signalHook);
    std::printf("rtshell: stopped after %lld frames (%.2f s)\n", ran, world.RealtimeSinceStartup());
  }
  shell::AssetDataPath::ResetForTests();
  engine::Settings::CloseDefault();
  return 0;
}

}  // namespace rtshell
