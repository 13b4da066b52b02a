// Start-up with nothing to update, from process start to the game's first
// LaunchUpdate: the whole start-up sequence (panels, SDK, logo, application
// and server configuration from a loopback rtserve, the update's check of
// the installed set) against the player started straight into Launch from
// the same package and data folder (--no-startup). Both with --fast, so the
// logo's wait is frames, not seconds. The goal: at most 1.5 times the peer.
//
// Set-up: scripts/run-demo once into a temporary folder (the package, the
// served tree and a data folder updated to the served set), then rtserve
// http and rtserve game of our own for the timed runs.
#include "bench/common/BenchPair.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Spawn.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string kApps = RT_APPS_DIR;

struct Demo {
  rttest::TempDir dir{"rt-startup"};
  std::unique_ptr<rttest::ServerProcess> game, http;
  std::string loginUrl;
  std::string error;

  Demo() {
    const std::string cmd = "cd '" + rttest::SourceDir().string() + "' && RT_APPS_DIR='" + kApps + "' RT_DEMO_OUT='" +
                            dir.path().string() + "' RT_DEMO_RESULTS='" + (dir / "results").string() +
                            "' DEMO_FRESH=1 DEMO_FRAMES=240 scripts/run-demo >'" + (dir / "run-demo.log").string() +
                            "' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      error = "scripts/run-demo failed (see " + (dir / "run-demo.log").string() + ")";
      return;
    }
    game = std::make_unique<rttest::ServerProcess>(
        kApps + "/rtserve/rtserve", std::vector<std::string>{"game", "--port", "0", "--scenario", "demo-login"},
        dir / "game.log");
    const auto params = dir / "login-params.json";
    http = std::make_unique<rttest::ServerProcess>(
        kApps + "/rtserve/rtserve",
        std::vector<std::string>{"http", "--port", "0", "--quiet", "--root", (dir / "served").string(),
                                 "--login-params", params.string()},
        dir / "http.log");
    if (!game->port() || !http->port()) {
      error = "rtserve did not start";
      return;
    }
    loginUrl = "http://127.0.0.1:" + std::to_string(http->port());
    // The served set's version and our servers' addresses (read afresh at each request).
    std::ifstream in(rttest::SourceDir() / "demo/startup/login-params.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string json = text.str();
    auto put = [&json](const std::string& key, const std::string& value) {
      json.replace(json.find(key), key.size(), value);
    };
    put("@RES_VERSION@", "1000500");
    put("@RESOURCE@", loginUrl);
    put("@SERVER_LIST@", "127.0.0.1:" + std::to_string(game->port()));
    std::ofstream(params) << json;
  }
};

Demo& TheDemo() {
  static Demo demo;
  return demo;
}

// Seconds from spawning the player to its line `until`; the player is then killed.
double TimeToLine(std::vector<std::string> args, const std::string& until) {
  const auto start = std::chrono::steady_clock::now();
  const std::string program = args[0];
  const rttest::Spawned child = rttest::SpawnPiped(std::move(args), "/dev/null");
  if (child.pid == 0) throw std::runtime_error("cannot start " + program);
  std::string line, seen;
  bool found = false;
  char buf[4096];
  ssize_t n;
  while (!found && (n = ::read(child.out, buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n && !found; ++i) {
      if (buf[i] != '\n') {
        line += buf[i];
        continue;
      }
      found = line.rfind(until, 0) == 0;
      seen += line + "\n";
      line.clear();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::kill(child.pid, SIGKILL);
  ::close(child.out);
  ::waitpid(child.pid, nullptr, 0);
  if (!found) throw std::runtime_error("the player never printed \"" + until + "\":\n" + seen);
  return seconds;
}

void Run(benchmark::State& state, bool startup) {
  Demo& demo = TheDemo();
  if (!demo.error.empty()) {
    state.SkipWithError(demo.error.c_str());
    return;
  }
  std::vector<std::string> args{kApps + "/rtshell/rtshell",
                                "--package",
                                (demo.dir / "package").string(),
                                "--data",
                                (demo.dir / "data").string(),
                                "--fast",
                                "--headless",
                                "--frames",
                                "100000"};
  if (startup) {
    args.push_back("--set");
    args.push_back("login.mainland=" + demo.loginUrl);
  } else {
    args.push_back("--no-startup");
  }
  for (auto _ : state) {
    try {
      state.SetIterationTime(TimeToLine(args, "demo: LaunchUpdate frame 1"));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
}

void BM_StartupNothingToUpdate(benchmark::State& state) { Run(state, true); }
void BM_StraightIntoLaunch(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_StartupNothingToUpdate)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StraightIntoLaunch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

RT_BENCH_PAIR(startup, "BM_StartupNothingToUpdate/iterations:5/manual_time",
              "BM_StraightIntoLaunch/iterations:5/manual_time");
