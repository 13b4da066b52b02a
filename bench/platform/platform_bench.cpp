// The platform's cross-thread hand-off against a plain mutex and vector
// swap, and the Lua leak check against a plain walk of the same heap.
#include "bench/common/BenchPair.h"
#include "engine/platform/Messages.h"
#include "lua/bind/Ref.h"
#include "shell/diagnostics/LuaHeapSnapshot.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <functional>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace {
constexpr int kMessages = 10000;

// The first two processors this process may use: the sender and the
// receiver sit on the same two in both benchmarks, so that where the
// scheduler puts them does not decide the ratio.
std::vector<int> TwoProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
  for (int c = 0; c < CPU_SETSIZE && out.size() < 2; ++c)
    if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

void Pin(std::thread::native_handle_type thread, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(thread, sizeof set, &set);
}

// A sender thread that posts one round of messages whenever asked.
class Sender {
 public:
  explicit Sender(std::function<void()> round) : round_(std::move(round)), thread_([this] { Run(); }) {
    sched_getaffinity(0, sizeof original_, &original_);
    std::vector<int> cpus = TwoProcessors();
    if (cpus.size() == 2) {
      Pin(pthread_self(), cpus[0]);
      Pin(thread_.native_handle(), cpus[1]);
    }
  }
  ~Sender() {
    stop_ = true;
    go_.release();
    thread_.join();
    pthread_setaffinity_np(pthread_self(), sizeof original_, &original_);
  }
  void Round() {
    go_.release();
    done_.acquire();
  }

 private:
  void Run() {
    for (;;) {
      go_.acquire();
      if (stop_) return;
      round_();
      done_.release();
    }
  }
  cpu_set_t original_;
  std::function<void()> round_;
  std::binary_semaphore go_{0}, done_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

const std::string kObject = "SDKManager", kMethod = "JavaEvent", kText = "PayResult,1,abc";

void BM_PlatformMessages(benchmark::State& state) {
  engine::platform::MessageQueue queue;
  int wakes = 0;
  queue.SetWake([&] { ++wakes; });
  std::size_t bytes = 0;
  queue.Register(kObject, kMethod, [&](const std::string& text) { bytes += text.size(); });
  Sender sender([&] {
    for (int i = 0; i < kMessages; ++i) queue.Send(kObject, kMethod, kText);
  });
  for (auto _ : state) {
    sender.Round();
    queue.Deliver();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_PlatformMessages)->MeasureProcessCPUTime();

void BM_MutexVectorSwap(benchmark::State& state) {
  std::mutex mutex;
  std::vector<engine::platform::PlatformMessage> queue, batch;
  std::size_t bytes = 0;
  std::function<void(const std::string&)> receiver = [&](const std::string& text) { bytes += text.size(); };
  Sender sender([&] {
    for (int i = 0; i < kMessages; ++i) {
      std::lock_guard lock(mutex);
      queue.emplace_back(kObject, kMethod, kText);
    }
  });
  for (auto _ : state) {
    sender.Round();
    {
      std::lock_guard lock(mutex);
      batch.swap(queue);
    }
    for (auto& m : batch) receiver(m.text);
    batch.clear();
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_MutexVectorSwap)->MeasureProcessCPUTime();

RT_BENCH_PAIR(platform_messages_vs_mutex_swap, "BM_PlatformMessages/process_time", "BM_MutexVectorSwap/process_time");

constexpr int kReferences = 100000;

// A heap where C++ holds 100,000 references, each to a small table.
struct Heap {
  lua::bind::Context ctx;
  std::vector<lua::bind::LuaRef> refs;
  Heap() {
    lua_State* L = ctx.L();
    luaL_openlibs(L);
    for (int i = 0; i < kReferences; ++i) {
      lua_createtable(L, 1, 1);
      lua_pushinteger(L, i);
      lua_rawseti(L, -2, 1);
      lua_pushboolean(L, 1);
      lua_setfield(L, -2, "live");
      refs.push_back(lua::bind::LuaRef::FromTop(L));
    }
    lua_gc(L, LUA_GCCOLLECT);
  }
};

// The check against the previous snapshot, without the full collection that
// LuaMemoryLeakCheckerUtils runs first (Lua's own cost, the same with or
// without a checker).
void BM_LeakCheck(benchmark::State& state) {
  Heap heap;
  shell::LuaHeapSnapshot previous = shell::LuaHeapSnapshot::Take(heap.ctx);
  for (auto _ : state) {
    shell::LuaHeapSnapshot next = shell::LuaHeapSnapshot::Take(heap.ctx, &previous, false);
    benchmark::DoNotOptimize(next.PotentialLeaks());
    previous = std::move(next);
  }
  state.counters["tables"] = static_cast<double>(previous.Tables());
}
BENCHMARK(BM_LeakCheck)->Unit(benchmark::kMillisecond);

// The same heap walked plainly: every registry entry and the entries of the
// tables they hold, counted, nothing remembered.
void BM_PlainReferenceWalk(benchmark::State& state) {
  Heap heap;
  lua_State* L = heap.ctx.L();
  for (auto _ : state) {
    long long entries = 0;
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
      ++entries;
      if (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, -2)) {
          ++entries;
          lua_pop(L, 1);
        }
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_PlainReferenceWalk)->Unit(benchmark::kMillisecond);

RT_BENCH_PAIR(leak_check_vs_plain_walk, "BM_LeakCheck", "BM_PlainReferenceWalk");

}  // namespace
