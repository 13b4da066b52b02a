/*
 * Keeps the main thread's id and a mutex-guarded work queue in the runtime's parts; Post appends
 * from any thread, and Drain runs the batch on the main thread.
 */
#include "engine/core/MainThread.h"

#include "engine/core/Log.h"
#include "engine/core/RuntimeParts.h"

#include <mutex>
#include <thread>
#include <vector>

namespace engine::MainThread {

void BindCurrent() { detail::Parts().mainThread.main.store(std::this_thread::get_id()); }

bool IsCurrent() {
  detail::SharedParts parts;
  return parts->mainThread.main.load() == std::this_thread::get_id();
}

void Post(std::function<void()> work) {
  detail::SharedParts parts;
  std::lock_guard lock(parts->mainThread.mutex);
  parts->mainThread.queue.push_back(std::move(work));
}

int Drain() {
  auto& state = detail::Parts().mainThread;
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(state.mutex);
    // Swapping frees the lock before work runs, so work may call Post without deadlock.
    batch.swap(state.queue);
  }
  for (auto& work : batch) Log::Guarded("MainThread.Drain", work);
  return static_cast<int>(batch.size());
}

}  // namespace engine::MainThread
