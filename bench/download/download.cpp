// Update-sized downloads from nginx on 127.0.0.1 into a data folder, seven
// at a time, paired in the same run with the curl program doing the same:
// - ours: the update's blocking download (HotFixWork) as the player runs it
//   before play, at its frame-rate cap of 60: each body streamed into a
//   partial file in the data folder while its MD5 is computed, stored by
//   rename once size and digest match the list, and recorded in the
//   installed list, which is flushed before the run counts as done;
// - curl: `curl --parallel --parallel-max 7` writing the same files into a
//   folder of its own (one process start per run, as a user would run it).
// Sets: 2,000 files of 64 KiB and 20 files of 50 MiB. Each run starts from an
// empty folder (emptied untimed). nginx serves from the page cache after the
// first, untimed, run.
#include "bench/common/BenchPair.h"
#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/Runtime.h"
#include "engine/core/World.h"
#include "engine/io/Digest.h"
#include "engine/web/WebRequest.h"
#include "shell/hotfix/HotFixWork.h"
#include "shell/hotfix/InstalledList.h"
#include "shell/hotfix/UpdateWindow.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/Nginx.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

extern "C" char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kParallel = 7;

struct File {
  std::string name, md5;
  std::uint64_t size = 0;
};

struct FileSet {
  std::vector<File> files;
  std::uint64_t bytes = 0;
};

engine::RuntimeOptions RealTime() {
  engine::RuntimeOptions o;
  o.echo = false;
  o.clock = std::make_unique<engine::RealClock>();
  return o;
}

struct Site {
  engine::Runtime runtime{RealTime()};
  rttest::TempDir dir{"rt-bench-download"};
  std::unique_ptr<rttest::Nginx> nginx;
  FileSet small, large;

  Site() {
    if (const std::string why = rttest::Nginx::Missing(); !why.empty()) throw std::runtime_error(why);
    fs::create_directories(dir / "tree");
    small = Make("s", 2000, 64 << 10);
    large = Make("l", 20, 50 << 20);
    nginx = std::make_unique<rttest::Nginx>(rttest::Nginx::Options{.root = dir / "tree", .workers = 4}, dir / "nginx");
    if (!nginx->Running()) throw std::runtime_error(nginx->Error());
  }

  // Files named as a served tree names them: <name>_<md5>.
  FileSet Make(const std::string& prefix, int count, std::size_t size) {
    FileSet set;
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    for (int i = 0; i < count; ++i) {
      data[0] = static_cast<std::uint8_t>(i);
      data[1] = static_cast<std::uint8_t>(i >> 8);
      File f{prefix + std::to_string(i) + ".bytes", engine::io::Md5Hex(data), size};
      std::ofstream(dir / "tree" / (f.name + "_" + f.md5), std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
      set.files.push_back(f);
      set.bytes += size;
    }
    return set;
  }

  std::string Url(const File& f) const { return nginx->Url("/" + f.name + "_" + f.md5); }
};

Site& GetSite() {
  static Site site;
  return site;
}

void Empty(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

// A window that draws nothing: the figures are the downloader's own cost.
class QuietWindow : public shell::hotfix::UpdateWindow {
 public:
  void ShowBubbleTips(const std::string&) override {}
  void SetSliderShow(bool) override {}
  void SetSliderValue(float) override {}
  void SetdownloadSpeedTxt(const std::string&) override {}
  void ShowTipsOneKey(const std::string& text, shell::EventUtils::EventWithBool) override { failure = text; }
  void ShowTipsTwoKey(const std::string& text, shell::EventUtils::EventWithBool) override { failure = text; }
  std::string failure;
};

using Seconds = std::chrono::duration<double>;

// The blocking download into the data folder, with the installed list there;
// frames as the player runs them during the update. Timed from the start to
// the moment the download reports every file stored and recorded (the rest
// of that frame is the player's, not the update's).
std::uint64_t RunOurs(const Site& site, const FileSet& set, const fs::path& data, Seconds& took) {
  namespace hf = shell::hotfix;
  engine::World& world = engine::World::Current();
  auto window = std::make_shared<QuietWindow>();
  auto previous = hf::UpdateWindow::Install(window);
  const int fps = engine::Application::TargetFrameRate();
  engine::Application::SetTargetFrameRate(60);
  bool done = false;
  const auto start = std::chrono::steady_clock::now();
  hf::HotFixWork::Options o;
  o.folder = data;
  o.resource = site.nginx->Url("");
  o.list = std::make_shared<hf::InstalledList>(data / "list.bytes", hf::ListHeader(2, false));
  for (const File& f : set.files) o.queue.push_back({f.name, f.md5, static_cast<std::int32_t>(f.size)});
  o.completes = [&] {
    took = std::chrono::steady_clock::now() - start;
    done = true;
  };
  hf::HotFixWork work(std::move(o));
  while (!done && window->failure.empty()) {
    world.RunFrame();
    work.Tick();
  }
  engine::Application::SetTargetFrameRate(fps);
  hf::UpdateWindow::Install(previous);
  if (!done) throw std::runtime_error("download stopped: " + window->failure);
  return static_cast<std::uint64_t>(work.StoredBytes());
}

// curl reads its URLs and output names from a config file (2,000 of each
// would be long for one command line).
Seconds RunCurl(const Site& site, const FileSet& set, const fs::path& data, const fs::path& config) {
  const auto start = std::chrono::steady_clock::now();
  {
    std::ofstream k(config);
    for (const auto& f : set.files)
      k << "url = \"" << site.Url(f) << "\"\noutput = \"" << (data / f.name).string() << "\"\n";
  }
  std::vector<std::string> args = {
      "curl", "-s",           "--no-progress-meter", "-f", "--parallel", "--parallel-max", std::to_string(kParallel),
      "-K",   config.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot run curl (the package curl, see scripts/install-deps test)");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
  return std::chrono::steady_clock::now() - start;
}

void Ours(benchmark::State& state, const FileSet& set) {
  const Site& site = GetSite();
  const fs::path data = site.dir / "data-ours";
  for (auto _ : state) {
    Empty(data);
    Seconds took{};
    if (RunOurs(site, set, data, took) != set.bytes) state.SkipWithError("short download");
    state.SetIterationTime(took.count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes));
}

void Curl(benchmark::State& state, const FileSet& set) {
  const Site& site = GetSite();
  const fs::path data = site.dir / "data-curl";
  for (auto _ : state) {
    Empty(data);
    state.SetIterationTime(RunCurl(site, set, data, site.dir / "curl.config").count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes));
}

void BM_Ours_64k_x2000(benchmark::State& s) { Ours(s, GetSite().small); }
void BM_Curl_64k_x2000(benchmark::State& s) { Curl(s, GetSite().small); }
void BM_Ours_50m_x20(benchmark::State& s) { Ours(s, GetSite().large); }
void BM_Curl_50m_x20(benchmark::State& s) { Curl(s, GetSite().large); }

BENCHMARK(BM_Ours_64k_x2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Curl_64k_x2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Ours_50m_x20)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Curl_50m_x20)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

// Limit: 1.05.
RT_BENCH_PAIR(download_64k_x2000_vs_curl, "BM_Ours_64k_x2000/iterations:1/manual_time",
              "BM_Curl_64k_x2000/iterations:1/manual_time");
RT_BENCH_PAIR(download_50m_x20_vs_curl, "BM_Ours_50m_x20/iterations:1/manual_time",
              "BM_Curl_50m_x20/iterations:1/manual_time");
