#include "apps/rtshell/Player.h"

#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Runtime.h"
#include "engine/core/World.h"
#include "engine/io/Settings.h"
#include "engine/render/RenderLoop.h"
#include "engine/render/RenderState.h"
#include "engine/render/gl/GlDevice.h"
#include "engine/render/ui/UiRenderer.h"
#include "engine/render/window/DesktopWindow.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/web/WebRequest.h"
#include "shell/host/TotalManager.h"
#include "shell/hotfix/UpdateWindow.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/ServerConfig.h"
#include "shell/launch/start/LaunchMono.h"
#include "shell/launch/start/LauncherUpdateWindow.h"
#include "shell/launch/window/HotFixWindow.h"
#include "shell/luaapi/Surface.h"
#include "shell/net/ClientSocket.h"
#include "shell/platform/SDKManager.h"
#include "shell/ui/BriskButton.h"

#include <semaphore.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

namespace rtshell {
namespace {

const engine::Config::Declaration kFrameRate{
    "frame_rate", "60",
    "frame-rate cap of the first frame only: the host's start routine then fixes 30 frames per second"};

// ---- termination signals ---------------------------------------------------
const engine::Config::Declaration kScreenWidth{"render.width", "1280",
                                               "width in pixels of the rendered screen (--capture, --window)"};
const engine::Config::Declaration kScreenHeight{"render.height", "720",
                                                "height in pixels of the rendered screen (--capture, --window)"};

// The first SIGINT or SIGTERM ends the run after the current frame. A script
// that never returns is stopped by a Lua hook set from the handler (it
// raises an error at every instruction of the host's main Lua thread); a
// watchdog ends the process if the player has not stopped a second later
// (a loop inside a coroutine, or stuck outside Lua). A second signal ends
// the process at once.
std::atomic<int> g_signal{0};
std::atomic<lua_State*> g_lua{nullptr};
std::atomic<bool> g_finished{false};
sem_t g_wake;

void WriteRaw(const char* text) {
  ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

const char* SignalName(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal"; }

void StopHook(lua_State* L, lua_Debug*) { luaL_error(L, "rtshell: stopped by %s", SignalName(g_signal.load())); }

void OnSignal(int sig) {
  int expected = 0;
  if (!g_signal.compare_exchange_strong(expected, sig)) {
    WriteRaw("rtshell: second termination signal: stopping at once\n");
    ::_exit(128 + sig);
  }
  // Lua allows setting a hook from a signal handler.
  if (lua_State* L = g_lua.load()) lua_sethook(L, &StopHook, LUA_MASKCOUNT | LUA_MASKLINE, 1);
  ::sem_post(&g_wake);
}

void Watchdog() {
  while (::sem_wait(&g_wake) != 0) {
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!g_finished.load()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      int sig = g_signal.load();
      WriteRaw(sig == SIGINT ? "rtshell: not stopped a second after SIGINT: stopping at once\n"
                             : "rtshell: not stopped a second after SIGTERM: stopping at once\n");
      ::_exit(128 + sig);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Installs the handlers and the watchdog for the life of one run.
class SignalGuard {
 public:
  SignalGuard() {
    g_signal = 0;
    g_finished = false;
    ::sem_init(&g_wake, 0, 0);
    watchdog_ = std::thread(&Watchdog);
    struct sigaction sa {};
    sa.sa_handler = &OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~SignalGuard() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    g_lua = nullptr;
    g_finished = true;
    ::sem_post(&g_wake);
    watchdog_.join();
    ::sem_destroy(&g_wake);
  }

 private:
  std::thread watchdog_;
  struct sigaction oldInt_ {
  }, oldTerm_{};
};

// ---- clocks ----------------------------------------------------------------
// --fast: the frame-rate cap moves the time on instead of waiting for it, so
// every frame lasts exactly one capped frame of game and real time. While
// paced (a network request with a time-out is out), time is the wall clock's
// from where it stood, without waiting: frames spinning in microseconds would
// otherwise make the time-out fire before any answer could come.
class FastClock : public engine::Clock {
 public:
  double Now() const override { return paced_ ? now_ + Wall() - wallFrom_ : now_; }
  void SleepUntil(double t) override {
    if (!paced_ && t > now_) now_ = t;
  }
  void SetPaced(bool paced) {
    if (paced == paced_) return;
    if (paced) {
      wallFrom_ = Wall();
    } else {
      now_ = Now();
    }
    paced_ = paced;
  }

 private:
  static double Wall() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  double now_ = 0, wallFrom_ = 0;
  bool paced_ = false;
};

std::filesystem::path DefaultDataFolder() {
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".local/share/rtshell";
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void ListSettings() {
  for (const auto& s : engine::Config::Declared()) {
    std::string shown = s.secret ? "(built in, not shown)" : s.defaultValue.empty() ? "(empty)" : s.defaultValue;
    std::printf("%s = %s\n    %s\n", s.key.c_str(), shown.c_str(), s.meaning.c_str());
  }
}

// Peak resident memory of this process in kB (VmHWM), 0 when unknown.
long StatusKb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return 0;
}
long PeakMemoryKb() { return StatusKb("VmHWM:"); }

// What one run did, for --summary: every start-up step with the time it was
// reached, each phase's length, the frames run and the peak memory.
void WriteSummary(const std::filesystem::path& file, const std::vector<std::pair<std::string, double>>& steps,
                  double end, long long frames, int status, const std::string& failure,
                  const shell::hotfix::UpdateProgress& updated, long ownKb, long filesKb) {
  std::ofstream out(file);
  out << "status: " << status << "\n";
  if (!failure.empty()) out << "failure: " << failure << "\n";
  out << "frames: " << frames << "\n";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const double next = i + 1 < steps.size() ? steps[i + 1].second : end;
    char line[256];
    std::snprintf(line, sizeof line, "step: %s at %.3f s, %.3f s\n", steps[i].first.c_str(), steps[i].second,
                  next - steps[i].second);
    out << line;
  }
  if (updated.filesTotal == 0) out << "update: nothing to update\n";
  out << "files updated: " << updated.filesDone << " of " << updated.filesTotal << "\n";
  out << "bytes updated: " << updated.bytesDone << " of " << updated.bytesTotal << "\n";
  out << "peak memory: " << PeakMemoryKb() / 1024.0 << " MB\n";
  // The peak counts the pages of mapped libraries (a software GL driver's
  // are large); the program's own memory is the anonymous part.
  out << "memory at the end: " << ownKb / 1024.0 << " MB own, " << filesKb / 1024.0 << " MB of mapped files\n";
  if (!out) std::fprintf(stderr, "rtshell: --summary %s: cannot write\n", file.string().c_str());
}

#ifndef RTSHELL_VERSION
#define RTSHELL_VERSION "unknown"
#endif

}  // namespace

int ParseOptions(int argc, char** argv, PlayerOptions& o) {
  CLI::App app{
      "rtshell: the client shell of the game. Runs the frame loop with the packaged files and the "
      "persistent data folder.\nExit status: 0; 1 the game could not start; 2 bad options; 3 --strict and "
      "errors were logged; 128 + the signal when stopped by SIGINT or SIGTERM."};
  bool version = false, listSettings = false;
  app.add_option("--package", o.package, "folder of the packaged (read-only) files");
  app.add_option("--data", o.data, "persistent data folder (created if missing; default ~/.local/share/rtshell)");
  app.add_option("--scripts", o.scripts, "run the game from scripts on disk (a folder holding Assets/Script/...)");
  app.add_option("--frames", o.frames, "stop after this many frames (default: run until quit)");
  app.add_flag("--headless", o.headless, "run without a window (the default)");
  app.add_flag("--window", o.window,
               "open a desktop window showing the frames, with mouse, touch and keyboard input (needs a display)");
  app.add_option("--capture", o.capture,
                 "write the rendered frames as PNG files into this folder (created if missing)");
  app.add_option("--capture-every", o.captureEvery, "with --capture: write every Nth frame only (default 1)");
  app.add_flag("--capture-moments", o.captureMoments,
               "with --capture: also write moment-*.png at each start-up step, at the update's progress and on "
               "the game screen");
  app.add_flag("--no-startup", o.noStartup,
               "go straight into the game's Launch, without the start-up sequence (taken by default when the "
               "package holds AppConfig)");
  app.add_option("--summary", o.summary, "write what the run did (steps and their times, peak memory) to this file");
  app.add_flag("--fast", o.fast,
               "do not wait for the wall clock: each frame advances game time by one capped frame (1/30 s); the "
               "start-up's logo is not waited for (launcher.logo_ms=0)");
  app.add_flag("--strict", o.strict, "exit with status 3 when any error or exception was logged, saying how many");
  app.add_option("--set", o.settings, "override a setting: key=value (repeatable; see --list-settings)");
  app.add_flag("--list-settings", listSettings, "print every setting with its default and meaning, then exit");
  app.add_flag("--version", version, "print the version and exit");
  std::string apiClass;
  auto* listApi =
      app.add_option("--list-api", apiClass, "print the script API (of one class) and exit")->expected(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  if (version) {
    std::printf("rtshell %s (%s)\n", RTSHELL_VERSION, LUA_RELEASE);
    return 0;
  }
  if (listSettings) {
    ListSettings();
    return 0;
  }
  if (*listApi)
    return shell::luaapi::PrintApi(std::cout, apiClass) ? 0
                                                        : (std::cerr << "rtshell: no class " << apiClass << "\n", 2);
  std::error_code ec;
  if (!std::filesystem::is_directory(o.package, ec)) {
    std::fprintf(stderr, "rtshell: --package %s: no such folder\n", o.package.string().c_str());
    return kExitUsage;
  }
  if (!o.scripts.empty() && !std::filesystem::is_directory(o.scripts, ec)) {
    std::fprintf(stderr, "rtshell: --scripts %s: no such folder\n", o.scripts.string().c_str());
    return kExitUsage;
  }
  if (o.window && o.headless) {
    std::fprintf(stderr, "rtshell: --window and --headless exclude each other\n");
    return kExitUsage;
  }
  if (o.captureMoments && o.capture.empty()) {
    std::fprintf(stderr, "rtshell: --capture-moments needs --capture DIR\n");
    return kExitUsage;
  }
  if (o.captureEvery < 1) {
    std::fprintf(stderr, "rtshell: --capture-every %lld: must be at least 1\n", o.captureEvery);
    return kExitUsage;
  }
  for (const auto& s : o.settings) {
    auto eq = s.find('=');
    if (eq == std::string::npos || Trim(std::string_view(s).substr(0, eq)).empty()) {
      std::fprintf(stderr, "rtshell: --set %s: expected key=value\n", s.c_str());
      return kExitUsage;
    }
    std::string key(Trim(std::string_view(s).substr(0, eq)));
    if (!engine::Config::FindDeclared(key))
      std::fprintf(stderr,
                   "rtshell: warning: --set %s: no part of rtshell reads the setting '%s' (see --list-settings)\n",
                   s.c_str(), key.c_str());
  }
  return -1;
}

int RunPlayer(const PlayerOptions& o) {
  std::filesystem::path data = o.data.empty() ? DefaultDataFolder() : o.data;
  std::filesystem::create_directories(data);
  // One runtime owns the engine's state; leaving this function stops it in
  // reverse order: the world (the host shuts the game socket down), then the
  // network thread, the web workers and the stored settings.
  engine::RuntimeOptions ro;
  ro.settings = o.settings;
  ro.packagedPath = std::filesystem::absolute(o.package).lexically_normal();
  ro.persistentDataPath = std::filesystem::absolute(data).lexically_normal();
  FastClock* fastClock = nullptr;
  if (o.fast) {
    auto clock = std::make_unique<FastClock>();
    fastClock = clock.get();
    ro.clock = std::move(clock);
  } else {
    ro.clock = std::make_unique<engine::RealClock>();
  }
  // Kept below the data folder: a client update clears that folder's top-level files.
  ro.services.push_back(engine::MakeRuntimeService(
      "stored settings", [&] { engine::io::Settings::OpenDefault(data / "settings" / "settings.db"); },
      [] { engine::io::Settings::CloseDefault(); }));
  ro.services.push_back(engine::web::MakeWorkersService());
  ro.services.push_back(shell::MakeNetworkThreadService());
  engine::Runtime runtime(std::move(ro));
  // --fast waits for nothing: the logo's real-time wait goes too, unless set.
  if (o.fast && std::none_of(o.settings.begin(), o.settings.end(),
                             [](const std::string& s) { return s.starts_with("launcher.logo_ms="); }))
    engine::Config::Set("launcher.logo_ms", "0");

  // Rendering, only when someone looks: a window, or frames written to files.
  const int screenW = engine::Config::GetInt("render.width", 1280),
            screenH = engine::Config::GetInt("render.height", 720);
  std::unique_ptr<engine::render::DesktopWindow> window;
  std::unique_ptr<engine::render::GlDevice> headlessDevice;
  engine::render::GlDevice* device = nullptr;
  if ((o.window || !o.capture.empty()) && (screenW < 1 || screenH < 1 || screenW > 16384 || screenH > 16384)) {
    std::fprintf(stderr, "rtshell: render.width/render.height %dx%d: out of range\n", screenW, screenH);
    return kExitUsage;
  }
  if (o.window) {
    try {
      window = engine::render::DesktopWindow::Open("rtshell", screenW, screenH);
    } catch (const engine::render::WindowUnavailable& e) {
      std::fprintf(stderr, "rtshell: --window: %s\n", e.what());
      return kExitUsage;
    }
    device = &window->device();
  } else if (!o.capture.empty()) {
    try {
      headlessDevice = engine::render::GlDevice::CreateHeadless(screenW, screenH);
    } catch (const engine::render::GlUnavailable& e) {
      std::fprintf(stderr, "rtshell: --capture: %s\n", e.what());
      return kExitStartFailed;
    }
    device = headlessDevice.get();
  }
  if (!o.capture.empty()) std::filesystem::create_directories(o.capture);
  std::unique_ptr<engine::render::UiRenderer> ui;
  if (device) ui = std::make_unique<engine::render::UiRenderer>(*device);
  if (device) engine::RenderState::Current().SetDevice(device);
  // Draws the frame on the device's screen, then writes and shows it.
  auto renderFrame = [&](long long frame) {
    device->SetRenderTarget({});
    device->SetViewport({0, 0, screenW, screenH});
    device->SetScissor(std::nullopt);
    device->Clear(true, true, true, engine::Color::Black());
    engine::RenderLoop::RenderFrame();  // the scene's cameras, by depth
    // Root overlay canvases cover the screen, whatever made them.
    for (engine::Canvas* c : engine::Canvas::All())
      if (c->isRootCanvas() && c->renderMode == engine::RenderMode::ScreenSpaceOverlay)
        c->FitToScreen({static_cast<float>(screenW), static_cast<float>(screenH)});
    ui->DrawOverlay(screenW, screenH);
    engine::RenderLoop::EndFrame();  // the temporaries' pool, then the device's frame end
    if (!o.capture.empty() && frame % o.captureEvery == 0) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06lld.png", frame);
      engine::render::WritePng((o.capture / name).string(), *device, {}, screenW, screenH);
    }
    if (window) window->Present();
  };
  // The frame just drawn under a name of its own, for --capture-moments.
  int moments = 0;
  auto writeMoment = [&](const std::string& what) {
    if (!device || !o.captureMoments) return;
    std::string name;
    for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    char file[160];
    std::snprintf(file, sizeof file, "moment-%02d-%s.png", ++moments, name.c_str());
    engine::render::WritePng((o.capture / file).string(), *device, {}, screenW, screenH);
  };
  // The alternate-skin key of a package built with `rtpack --skin KEY`.
  shell::AssetDataPath::KeyMaJia = engine::Config::Get("assets.skin_key", shell::AssetDataPath::KeyMaJia);
  engine::Application::SetTargetFrameRate(engine::Config::GetInt("frame_rate", 60));

  long errorsLogged = 0;
  int errorCounter = engine::Log::AddHandler([&errorsLogged](const engine::LogMessage& m) {
    if (m.type == engine::LogType::Error || m.type == engine::LogType::Exception || m.type == engine::LogType::Assert)
      ++errorsLogged;
  });

  SignalGuard signals;
  long long ran = 0;
  int status = 0;
  double gameTime = 0, elapsed = 0;
  const auto wallStart = std::chrono::steady_clock::now();
  std::string neverRan, startFailure;
  std::vector<std::pair<std::string, double>> steps;
  double endTime = 0;
  shell::hotfix::UpdateProgress updated;
  long ownKb = 0, filesKb = 0;
  {
    engine::World& world = runtime.world();
    engine::RegisterCoreComponents();
    shell::RegisterHostComponents();
    shell::RegisterUiComponents();  // templates and scripts add UI components by name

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
    // A client package (one holding its application configuration) starts
    // from the start-up scene: the launcher's panels, the SDK, the server
    // configuration, then the update and the game.
    std::error_code exists;
    const bool startup = !o.noStartup && o.scripts.empty() &&
                         std::filesystem::is_regular_file(o.package / shell::AssetDataPath::AppConfigFile, exists);
    engine::Handle<shell::TotalManager> hostHandle;
    engine::Handle<shell::LaunchMono> launchHandle;
    double startTime = world.RealtimeSinceStartup();
    if (startup) {
      launchHandle =
          engine::Handle<shell::LaunchMono>(world.CreateGameObject("LaunchMono")->AddComponent<shell::LaunchMono>());
    } else {
      shell::TotalManager& host = shell::TotalManager::GetInstance();
      hostHandle = engine::Handle<shell::TotalManager>(&host);
      g_lua = host.LuaEnv().L();
    }
    // Phases in the world's real time; with --fast, whose time is frames, in
    // the wall clock's, seen each frame (frames then take microseconds).
    auto since = [&](double worldTime) {
      return fastClock ? std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count()
                       : worldTime - startTime;
    };
    steps.emplace_back(startup ? "start-up" : "host", since(startTime));
    std::size_t stepsSeen = 0;
    bool failurePanel = false, gameRunning = false, updateShown = false;
    long long gameFrame = 0, pendingFrame = 0;
    std::string pendingMoment;

    bool quitRaised = false;
    while (o.frames < 0 || ran < o.frames) {
      ++ran;
      if (window) {
        if (!window->Pump() && !quitRaised) {
          engine::Application::RaiseQuit();
          quitRaised = true;
        }
        if (engine::EventSystem* es = engine::EventSystem::current(); es && !es->input) es->input = window.get();
      }
      if (fastClock) {
        shell::LaunchMono* launch = launchHandle.Get();
        fastClock->SetPaced(launch && launch->step() == shell::LaunchMono::Step::ServerConfig);
      }
      if (!world.RunFrame()) break;
      if (device) renderFrame(ran);
      if (shell::LaunchMono* launch = launchHandle.Get()) {
        const auto& reached = launch->Reached();
        for (; stepsSeen < reached.size(); ++stepsSeen) {
          const char* name = shell::LaunchMono::StepName(reached[stepsSeen].first);
          if (stepsSeen > 0) {
            std::printf("rtshell: start-up: %s\n", name);
            std::fflush(stdout);
          }
          steps.emplace_back(name, since(reached[stepsSeen].second));
          // A step's picture a few frames in, once its panel and pictures are
          // up; a step left sooner passed too fast to be seen.
          pendingMoment = name;
          pendingFrame = ran + 10;
        }
        if (!pendingMoment.empty() && ran >= pendingFrame) {
          writeMoment(pendingMoment);
          pendingMoment.clear();
        }
        if (launch->step() == shell::LaunchMono::Step::Failed) {
          startFailure = launch->Failure();
          status = kExitStartFailed;
          break;
        }
      }
      if (!hostHandle) {
        if (shell::TotalManager* live = shell::TotalManager::Live())
          hostHandle = engine::Handle<shell::TotalManager>(live);
      }
      if (!gameRunning && hostHandle && hostHandle->StartStage() == shell::TotalManager::Stage::Initialized) {
        gameRunning = true;
        gameFrame = ran;
        steps.emplace_back("game", since(world.RealtimeSinceStartup()));
        if (auto* w = dynamic_cast<shell::LauncherUpdateWindow*>(&shell::hotfix::UpdateWindow::Current())) {
          const auto& p = w->LastProgress();
          if (p.filesTotal == 0)
            std::printf("rtshell: update: nothing to update\n");
          else
            std::printf("rtshell: update: %lld of %lld files, %llu of %llu bytes\n",
                        static_cast<long long>(p.filesDone), static_cast<long long>(p.filesTotal),
                        static_cast<unsigned long long>(p.bytesDone), static_cast<unsigned long long>(p.bytesTotal));
          std::fflush(stdout);
        }
      }
      // The update's window while files come in, and the game's screen a
      // second after its start (its screen is built and moving by then).
      if (!updateShown && o.captureMoments) {
        if (auto* w = dynamic_cast<shell::LauncherUpdateWindow*>(&shell::hotfix::UpdateWindow::Current());
            w && w->LastProgress().filesTotal > 0) {
          const auto& p = w->LastProgress();
          updateShown = true;
          writeMoment("update-" + std::to_string(p.bytesTotal ? p.bytesDone * 100 / p.bytesTotal : 0) + "pct");
        }
      }
      if (gameRunning && ran == gameFrame + 30) writeMoment("game");
      if (hostHandle && !hostHandle->StartError().empty()) {
        if (!startup || failurePanel) break;
        // The player sees why the game cannot start; the button quits.
        shell::HotFixWindow::ShowTipsOneKey(hostHandle->StartError(),
                                            [](bool) { shell::SDKManager::GetInstance().MsdkApi->QuitNow(); });
        failurePanel = true;
        continue;  // one more frame shows it
      }
      if (shell::TotalManager* live = shell::TotalManager::Live()) g_lua = live->LuaEnv().L();
      if (g_signal.load() && !quitRaised) {
        // One more frame hands the quit notice to the behaviours.
        engine::Application::RaiseQuit();
        quitRaised = true;
      }
    }
    const int sig = g_signal.load();
    if (sig == 0 && hostHandle && !hostHandle->StartError().empty()) {
      std::fprintf(stderr, "rtshell: the game could not start: %s\n", hostHandle->StartError().c_str());
      startFailure = hostHandle->StartError();
      status = kExitStartFailed;
    } else if (sig == 0 && !startFailure.empty()) {
      std::fprintf(stderr, "rtshell: the game could not start: %s\n", startFailure.c_str());
    } else if (sig == 0 && hostHandle) {
      using Stage = shell::TotalManager::Stage;
      Stage stage = hostHandle->StartStage();
      if (stage == Stage::NotStarted || stage == Stage::WaitingForDependencies ||
          stage == Stage::WaitingForScriptBundles)
        neverRan = shell::TotalManager::StageText(stage);
    } else if (sig == 0 && launchHandle) {
      neverRan = std::string("the start-up was at: ") + shell::LaunchMono::StepName(launchHandle->step());
    }
    endTime = since(world.RealtimeSinceStartup());
    ownKb = StatusKb("RssAnon:");
    filesKb = StatusKb("RssFile:");
    if (auto* window = dynamic_cast<shell::LauncherUpdateWindow*>(&shell::hotfix::UpdateWindow::Current()))
      updated = window->LastProgress();
    gameTime = world.time().time;
    elapsed = world.RealtimeSinceStartup();
  }
  engine::Log::DeliverQueued();  // what other threads logged at the end counts too
  engine::Log::RemoveHandler(errorCounter);
  if (device) engine::RenderState::Current().SetDevice(nullptr);  // the device goes before the runtime
  runtime.Stop();
  shell::AssetDataPath::ResetForTests();
  shell::HotFixWindow::ResetForTests();
  shell::LaunchMono::ResetForTests();
  shell::hotfix::UpdateWindow::Install(nullptr);
  if (!o.summary.empty()) WriteSummary(o.summary, steps, endTime, ran, status, startFailure, updated, ownKb, filesKb);

  const char* frames = ran == 1 ? "frame" : "frames";
  if (!neverRan.empty())
    std::fprintf(stderr, "rtshell: Launch never ran: the run ended after %lld %s while %s; allow more --frames\n", ran,
                 frames, neverRan.c_str());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  if (o.fast) {
    std::printf("rtshell: stopped after %lld %s (%.2f s of game time in %.2f s)\n", ran, frames, gameTime, wall);
  } else {
    std::printf("rtshell: stopped after %lld %s (%.2f s)\n", ran, frames, elapsed);
  }
  std::fflush(stdout);
  if (int sig = g_signal.load()) {
    std::fprintf(stderr, "rtshell: stopped by %s\n", SignalName(sig));
    return 128 + sig;
  }
  if (o.strict && errorsLogged > 0 && status == 0) {
    std::fprintf(stderr, "rtshell: --strict: %ld error%s logged\n", errorsLogged,
                 errorsLogged == 1 ? " was" : "s were");
    status = kExitStrictErrors;
  }
  return status;
}

}  // namespace rtshell
