#include "shell/net/NetworkThread.h"

#include "engine/core/Log.h"

#include <atomic>
#include <chrono>
#include <future>

namespace shell {

namespace {
std::atomic<NetworkThread*> g_installed{nullptr};
}  // namespace

NetworkThread::~NetworkThread() { Stop(); }

void NetworkThread::Start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  io_.restart();
  work_.emplace(io_.get_executor());
  thread_ = std::thread([this] {
    // A handler that throws is logged and the loop goes on.
    for (bool done = false; !done;)
      engine::Log::Guarded("ClientSocket.Network", [&] {
        io_.run();
        done = true;
      });
  });
}

void NetworkThread::Stop() {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) return;
  work_.reset();  // run() returns once the queued and cancelled work is done
  std::promise<void> drained;
  auto done = drained.get_future();
  std::thread watch([&] {
    if (done.wait_for(std::chrono::seconds(1)) != std::future_status::ready) io_.stop();
  });
  thread_.join();
  drained.set_value();
  watch.join();
}

bool NetworkThread::IsRunning() const {
  std::lock_guard lock(mutex_);
  return thread_.joinable();
}

NetworkThread& NetworkThread::Current() {
  NetworkThread* installed = g_installed.load();
  if (!installed) {
    // Kept for the process, like the client that uses it.
    static NetworkThread* process = new NetworkThread;
    installed = process;
  }
  installed->Start();
  return *installed;
}

NetworkThread* NetworkThread::Install(NetworkThread* thread) { return g_installed.exchange(thread); }

}  // namespace shell
