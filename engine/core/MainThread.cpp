#include "engine/core/MainThread.h"

#include "engine/core/Log.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::MainThread {
namespace {
std::atomic<std::thread::id> g_main{std::this_thread::get_id()};
std::mutex g_mutex;
std::vector<std::function<void()>> g_queue;
}  // namespace

void BindCurrent() { g_main.store(std::this_thread::get_id()); }

bool IsCurrent() { return g_main.load() == std::this_thread::get_id(); }

void Post(std::function<void()> work) {
  std::lock_guard lock(g_mutex);
  g_queue.push_back(std::move(work));
}

int Drain() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(g_mutex);
    batch.swap(g_queue);
  }
  for (auto& work : batch) {
    try {
      work();
    } catch (...) {
      Log::CurrentException("MainThread.Drain");
    }
  }
  return static_cast<int>(batch.size());
}

}  // namespace engine::MainThread
