#include "apps/rtshell/Player.h"

#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Config.h"
#include "engine/core/FrameHooks.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Runtime.h"
#include "engine/core/World.h"
#include "engine/io/Settings.h"
#include "engine/web/WebRequest.h"
#include "shell/host/TotalManager.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/ServerConfig.h"
#include "shell/luaapi/Surface.h"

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
  std::filesystem::path data = o.data.empty() ? DefaultDataFolder() : o.data;
  std::filesystem::create_directories(data);
  // One runtime owns the engine's state; leaving this function stops it in
  // reverse order (the world, then the web workers, then the stored settings).
  engine::RuntimeOptions ro;
  ro.settings = o.settings;
  ro.packagedPath = std::filesystem::absolute(o.package).lexically_normal();
  ro.persistentDataPath = std::filesystem::absolute(data).lexically_normal();
  ro.clock = std::make_unique<engine::RealClock>();
  // Kept below the data folder: a client update clears that folder's top-level files.
  ro.services.push_back(engine::MakeRuntimeService(
      "stored settings", [&] { engine::Settings::OpenDefault(data / "settings" / "settings.db"); },
      [] { engine::Settings::CloseDefault(); }));
  ro.services.push_back(engine::MakeRuntimeService("web requests", nullptr, [] { engine::web::Shutdown(); }));
  engine::Runtime runtime(std::move(ro));
  engine::Application::SetTargetFrameRate(engine::Config::GetInt("frame_rate", 60));

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  long long ran = 0;
  int status = 0;
  {
    engine::World& world = runtime.world();
    engine::RegisterCoreComponents();
    int signalHook = engine::AddFrameHook(engine::FramePhase::Early, [] {
      if (g_interrupted.exchange(false)) engine::Application::RaiseQuit();
    });

    if (!o.scripts.empty()) {
      // Scripts straight from disk: no bundles, no script bundles.
      engine::Config::Set("assets.script_root", std::filesystem::absolute(o.scripts).string());
      shell::AssetDataPath::IsScriptBundle = false;
      shell::AssetDataPath::IsAssetBundle = false;
    }
    shell::AssetDataPath::GetInstance();
    shell::ServerConfig::ApplySettings();
    std::printf("rtshell: packaged files %s\nrtshell: persistent data %s\nrtshell: platform %s\n",
                shell::AssetDataPath::StreamingAssetsPath.c_str(), shell::AssetDataPath::PersistentDataPath.c_str(),
                engine::PlatformName(engine::Application::Platform()));
    std::fflush(stdout);
    shell::TotalManager::RegisterSurface = shell::luaapi::Register;
    shell::TotalManager& host = shell::TotalManager::GetInstance();
    engine::Handle<shell::TotalManager> hostHandle(&host);

    while (o.frames < 0 || ran < o.frames) {
      ++ran;
      if (!world.RunFrame()) break;
      if (hostHandle && !hostHandle->StartError().empty()) break;
    }
    if (hostHandle && !hostHandle->StartError().empty()) {
      std::fprintf(stderr, "rtshell: the game could not start: %s\n", hostHandle->StartError().c_str());
      status = 1;
    }
    engine::RemoveFrameHook(signalHook);
    std::printf("rtshell: stopped after %lld frames (%.2f s)\n", ran, world.RealtimeSinceStartup());
  }
  runtime.Stop();
  shell::AssetDataPath::ResetForTests();
  return status;
}

}  // namespace rtshell
