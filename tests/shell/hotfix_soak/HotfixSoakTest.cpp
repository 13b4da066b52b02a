// The update killed at random moments and over a network that resets
// transfers: a 2,000-file update from an old build to a new one, served by
// nginx (kills) and by rtserve http resetting 5 % of transfers (kills and
// resets). The driver is SIGKILLed at seeded random moments and started
// again each time; at the end the data folder must verify against the new
// list, hold nothing else, the installed list must be the server's, and no
// file may have been fetched more than twice (plus once per spoiled answer).
#include "engine/assets/BundleNames.h"
#include "engine/io/Files.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/Nginx.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

extern "C" char** environ;

namespace fs = std::filesystem;

namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

std::string Shell(const std::string& cmd, int* status) {
  rttest::CommandResult r = rttest::RunCommand(cmd + " 2>&1");
  *status = r.status;
  return std::move(r.output);
}

const std::string kList = engine::assets::HashedBundleName("Version");

// An old and a new build of `files` text bundles (every bundle changes),
// both published into tree; data starts as the old build installed.
struct Builds {
  fs::path oldPkg, newPkg, tree, data;
};

Builds MakeBuilds(const fs::path& dir, int files) {
  Builds b{dir / "old", dir / "new", dir / "tree", dir / "sandbox" / "data"};
  std::ostringstream map;
  for (int i = 0; i < files; ++i) map << "f/" << i << ".bytes = F/" << i << ".txt type=text\n";
  engine::io::WriteFile(dir / "map",
                        std::span(reinterpret_cast<const std::uint8_t*>(map.str().data()), map.str().size()));
  for (const auto& [name, version] : {std::pair{"old", 100}, std::pair{"new", 200}}) {
    const fs::path src = dir / (std::string("src-") + name);
    fs::create_directories(src / "F");
    for (int i = 0; i < files; ++i) {
      std::ofstream out(src / "F" / (std::to_string(i) + ".txt"));
      // A few KiB each, different in every build and file.
      for (int line = 0; line < 40 + i % 50; ++line) out << name << " build, file " << i << ", line " << line << "\n";
    }
    int status = 0;
    const fs::path pkg = dir / name;
    std::string out = Shell(std::string(RTPACK_PATH) + " -q --source " + src.string() + " --map " +
                                (dir / "map").string() + " --out " + pkg.string() + " -r " + std::to_string(version),
                            &status);
    EXPECT_EQ(status, 0) << out;
    out = Shell(std::string(RTPACK_PATH) + " publish -q " + pkg.string() + " " + b.tree.string(), &status);
    EXPECT_EQ(status, 0) << out;
  }
  fs::create_directories(b.data);
  for (const auto& e : fs::directory_iterator(b.oldPkg)) fs::copy_file(e.path(), b.data / e.path().filename());
  return b;
}

// Starts the driver in the sandbox folder (its working directory); returns its pid.
pid_t StartDriver(const Builds& b, const std::string& resource, const fs::path& log, const std::string& ca = "") {
  std::vector<std::string> args = {DRIVER_PATH, b.data.string(), resource, "200"};
  if (!ca.empty()) args.push_back(ca);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, b.data.parent_path().c_str());
  pid_t pid = 0;
  if (posix_spawn(&pid, DRIVER_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// kills times: start, wait a seeded random moment, SIGKILL. Then one run to
// its end; returns its exit status.
int KillSoak(const Builds& b, const std::string& resource, const fs::path& log, int kills, unsigned seed,
             const std::string& ca = "") {
  std::mt19937 rng(seed);
  // Spread over the update: about as long in all as one uninterrupted run.
  std::uniform_int_distribution<int> moment(50, 800);
  for (int i = 0; i < kills; ++i) {
    const pid_t pid = StartDriver(b, resource, log, ca);
    if (pid <= 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(rng)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  const pid_t pid = StartDriver(b, resource, log, ca);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Tail(const fs::path& log) {
  const std::string text = engine::io::Exists(log) ? engine::io::ReadText(log) : "";
  return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

// The end state both soaks demand, except the fetch bound.
void ExpectInstalled(const Builds& b, const fs::path& log) {
  int status = 0;
  const std::string out =
      Shell(std::string(RTPACK_PATH) + " verify " + b.data.string() + " " + b.newPkg.string(), &status);
  EXPECT_EQ(status, 0) << out.substr(0, 3000);
  EXPECT_EQ(engine::io::ReadText(b.data / kList), engine::io::ReadText(b.newPkg / kList))
      << "the installed list is the server's";
  // The new build's files in the folder, beside them at most the
  // downloader's own working files (".dl-"), and nothing beside the folder.
  std::set<std::string> want, got, beside;
  for (const auto& e : fs::directory_iterator(b.newPkg)) want.insert(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(b.data)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(".dl-")) got.insert(name);
  }
  for (const auto& e : fs::directory_iterator(b.data.parent_path())) beside.insert(e.path().filename().string());
  EXPECT_EQ(got, want) << Tail(log);
  EXPECT_EQ(beside, std::set<std::string>{"data"});
}

std::vector<std::string> ServedFiles(const Builds& b) {
  std::vector<std::string> paths;
  std::istringstream lines(engine::io::ReadText(b.newPkg / kList));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    const auto c1 = line.find(','), c2 = line.find(',', c1 + 1);
    paths.push_back("/" + line.substr(0, c1) + "_" + line.substr(c1 + 1, c2 - c1 - 1));
  }
  return paths;
}

// make test runs a short form; make soak the long one (2,000 files, 50 kills).
const int kFiles = EnvInt("RT_SOAK_FILES", 500);
const int kKills = EnvInt("RT_SOAK_KILLS", 20);

TEST(HotfixSoak, KilledAtRandomMomentsTheUpdateFromNginxEndsInstalledAndFetchesEachFileAtMostTwice) {
  RT_SKIP_WITHOUT_NGINX();
  rttest::TempDir dir("hotfix-soak");
  const Builds b = MakeBuilds(dir.path(), kFiles);
  rttest::Nginx nginx({.root = b.tree, .https = true}, dir / "nginx");
  ASSERT_TRUE(nginx.Running()) << nginx.Error();
  const fs::path log = dir / "driver.log";
  ASSERT_EQ(KillSoak(b, nginx.Url(), log, kKills, 1, nginx.CaFile().string()), 0) << Tail(log);
  ExpectInstalled(b, log);
  const auto counts = nginx.FetchCounts();
  for (const auto& path : ServedFiles(b)) {
    const auto it = counts.find(path);
    EXPECT_LE(it == counts.end() ? 0 : it->second, 2) << path;
  }
}

TEST(HotfixSoak, KilledOverANetworkThatResetsFivePercentOfTransfersTheUpdateEndsInstalled) {
  rttest::TempDir dir("hotfix-soak");
  const Builds b = MakeBuilds(dir.path(), kFiles);
  rttest::ServerProcess server(RTSERVE_PATH,
                               {"http", "--port", "0", "--quiet", "--root", b.tree.string(), "--seed", "5", "--fault",
                                // the listed files, not the list ("<name>_<32 hex digits>")
                                "/*_" + std::string(32, '?') + ":reset,cut=random,percent=5"},
                               dir / "rtserve.log");
  ASSERT_GT(server.port(), 0) << server.line();
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const fs::path log = dir / "driver.log";
  ASSERT_EQ(KillSoak(b, base, log, kKills, 2), 0) << Tail(log);
  ExpectInstalled(b, log);
  int status = 0;
  std::istringstream counts(Shell("curl -s " + base + "/.rtserve/fetches", &status));
  std::map<std::string, std::pair<int, int>> byPath;
  int n = 0, faulted = 0, spoiled = 0;
  std::string path;
  while (counts >> n >> path >> faulted) {
    byPath[path] = {n, faulted};
    spoiled += faulted;
  }
  EXPECT_GT(spoiled, 0) << "the faults reached the update";
  for (const auto& p : ServedFiles(b)) {
    const auto [fetched, spoiledHere] = byPath[p];
    EXPECT_LE(fetched, 2 + spoiledHere) << p;
  }
}

}  // namespace
