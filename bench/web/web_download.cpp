// Downloads from the loopback server (rtserve http, in a process of its own
// so that no client shares a process with it), seven at a time, over the same
// files in the same run:
// - ours: WebRequest::Get on our worker thread, bodies kept in memory, the
//   main thread polling every 200 us as a fast frame loop would;
// - curl: libcurl's multi interface driven directly on the calling thread,
//   with the same transfer options (256 KiB receive buffer, no signals) and
//   the bodies kept in memory, reserved from Content-Length as ours are;
// - the curl tool: the command-line program writing to /dev/null (a process
//   start per run, no bodies kept), so that figure is only a landmark.
// Every benchmark makes one untimed run first (server page cache, client
// heap), then a fixed number of timed runs. The counter poll_us is the main
// thread's cost of one poll while transfers run.
#include "bench/common/BenchPair.h"
#include "engine/web/WebRequest.h"
#include "tests/fixtures/TempDir.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

extern "C" char** environ;

namespace {

constexpr int kParallel = 7;

struct FileSet {
  std::vector<std::string> urls;
  size_t bytes = 0;
};

// One server process and one folder for the whole run.
struct Site {
  rttest::TempDir dir{"rt-bench-web"};
  pid_t server = 0;
  std::string base;
  FileSet small, large;

  Site() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string root = dir.path().string();
    std::vector<std::string> args = {RTSERVE_PATH, "http", "--port", "0", "--root", root};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&server, RTSERVE_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start rtserve http");
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::string prefix = "listening ";
    if (line.rfind(prefix, 0) != 0) throw std::runtime_error("rtserve http did not start: " + line);
    base = line.substr(prefix.size());
    small = Make("s", 200, 64 << 10);
    large = Make("l", 10, 20 << 20);
  }
  ~Site() {
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
  }
  FileSet Make(const std::string& prefix, int count, size_t size) {
    FileSet set;
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (int i = 0; i < count; ++i) {
      std::string name = prefix + std::to_string(i) + ".bin";
      data[0] = static_cast<char>(i);
      std::ofstream(dir.path() / name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
      set.urls.push_back(base + "/" + name);
      set.bytes += size;
    }
    return set;
  }
};

Site& GetSite() {
  static Site site;
  return site;
}

// Our layer: keep seven in flight, start the next one as a completion is seen.
// The loop polls like a fast frame loop; the poll's own cost is timed.
size_t RunOurs(const FileSet& set, double* pollSeconds, long* polls) {
  std::deque<std::unique_ptr<engine::web::WebRequest>> running;
  size_t next = 0, received = 0;
  auto fill = [&] {
    while (running.size() < kParallel && next < set.urls.size()) {
      running.push_back(engine::web::WebRequest::Get(set.urls[next++]));
      running.back()->Send();
    }
  };
  fill();
  while (!running.empty()) {
    auto t0 = std::chrono::steady_clock::now();
    engine::web::Poll();
    *pollSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++*polls;
    for (auto it = running.begin(); it != running.end();) {
      if ((*it)->IsDone()) {
        if ((*it)->HasError()) throw std::runtime_error((*it)->Error());
        received += (*it)->Bytes().size();
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    fill();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return received;
}

struct Slot {
  CURL* easy;
  std::vector<std::uint8_t> body;
};

// Keeps the body in memory as our layer does, sized from Content-Length.
size_t Append(char* data, size_t size, size_t n, void* user) {
  auto* slot = static_cast<Slot*>(user);
  if (slot->body.empty()) {
    curl_off_t length = -1;
    curl_easy_getinfo(slot->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) slot->body.reserve(static_cast<size_t>(length));
  }
  slot->body.insert(slot->body.end(), data, data + size * n);
  return size * n;
}

// The peer: libcurl's multi interface with the same limits, on this thread.
size_t RunCurl(const FileSet& set) {
  CURLM* multi = curl_multi_init();
  std::vector<std::unique_ptr<Slot>> slots;
  size_t next = 0, received = 0;
  int active = 0;
  auto start = [&](Slot& slot) {
    std::vector<std::uint8_t>().swap(slot.body);  // each body is handed on, as ours are
    curl_easy_setopt(slot.easy, CURLOPT_URL, set.urls[next++].c_str());
    curl_easy_setopt(slot.easy, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(slot.easy, CURLOPT_WRITEDATA, &slot);
    curl_easy_setopt(slot.easy, CURLOPT_PRIVATE, &slot);
    curl_easy_setopt(slot.easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(slot.easy, CURLOPT_BUFFERSIZE, 256L * 1024);  // as our layer sets it
    curl_multi_add_handle(multi, slot.easy);
    ++active;
  };
  for (int i = 0; i < kParallel && next < set.urls.size(); ++i) {
    slots.push_back(std::make_unique<Slot>(Slot{curl_easy_init(), {}}));
    start(*slots.back());
  }
  while (active > 0) {
    int still = 0;
    curl_multi_perform(multi, &still);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Slot* slot = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &slot);
      if (msg->data.result != CURLE_OK) throw std::runtime_error(curl_easy_strerror(msg->data.result));
      received += slot->body.size();
      curl_multi_remove_handle(multi, slot->easy);
      --active;
      if (next < set.urls.size()) start(*slot);
    }
    if (active > 0) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  for (auto& slot : slots) curl_easy_cleanup(slot->easy);
  curl_multi_cleanup(multi);
  return received;
}

// The curl command-line tool fetching the same files, seven at a time.
void RunCurlTool(const FileSet& set) {
  std::vector<std::string> args = {"curl", "-s", "-f", "--parallel", "--parallel-max", std::to_string(kParallel)};
  for (const auto& url : set.urls) {
    args.push_back("-o");
    args.push_back("/dev/null");
    args.push_back(url);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "curl", &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) throw std::runtime_error("cannot run curl");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
}

void Ours(benchmark::State& state, const FileSet& set) {
  double pollSeconds = 0;
  long polls = 0;
  RunOurs(set, &pollSeconds, &polls);  // warm-up
  pollSeconds = 0;
  polls = 0;
  for (auto _ : state) {
    size_t got = RunOurs(set, &pollSeconds, &polls);
    if (got != set.bytes) state.SkipWithError("short download");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes));
  state.counters["poll_us"] = polls ? pollSeconds / static_cast<double>(polls) * 1e6 : 0;
}

void Curl(benchmark::State& state, const FileSet& set) {
  RunCurl(set);  // warm-up
  for (auto _ : state) {
    size_t got = RunCurl(set);
    if (got != set.bytes) state.SkipWithError("short download");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes));
}

void CurlTool(benchmark::State& state, const FileSet& set) {
  RunCurlTool(set);  // warm-up
  for (auto _ : state) RunCurlTool(set);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set.bytes));
}

void BM_Ours_Small(benchmark::State& s) { Ours(s, GetSite().small); }
void BM_Curl_Small(benchmark::State& s) { Curl(s, GetSite().small); }
void BM_Ours_Large(benchmark::State& s) { Ours(s, GetSite().large); }
void BM_Curl_Large(benchmark::State& s) { Curl(s, GetSite().large); }
void BM_CurlTool_Small(benchmark::State& s) { CurlTool(s, GetSite().small); }
void BM_CurlTool_Large(benchmark::State& s) { CurlTool(s, GetSite().large); }

BENCHMARK(BM_Ours_Small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Curl_Small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ours_Large)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Curl_Large)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlTool_Small)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlTool_Large)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

RT_BENCH_PAIR(web_download_64k_x200, "BM_Ours_Small/real_time", "BM_Curl_Small/real_time");
RT_BENCH_PAIR(web_download_20m_x10, "BM_Ours_Large/iterations:5/real_time", "BM_Curl_Large/iterations:5/real_time");
// The command-line tool writes to /dev/null instead of keeping the bodies.
RT_BENCH_PAIR(web_download_64k_x200_vs_curl_tool, "BM_Ours_Small/real_time", "BM_CurlTool_Small/real_time");
RT_BENCH_PAIR(web_download_20m_x10_vs_curl_tool, "BM_Ours_Large/iterations:5/real_time",
              "BM_CurlTool_Large/iterations:5/real_time");
