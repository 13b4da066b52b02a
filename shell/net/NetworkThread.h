#pragma once
// The game socket's network thread: one Asio io_context that resolves,
// connects, writes and times sends out for every connection. An owner (the
// engine runtime) constructs one, starts it, stops and joins it; it can be
// started again. Code that needs it reaches Current(): the installed one, or
// else a process-wide one started on first use.
//
// Stop after the connections are closed (ClientSocket::OnDestroy): it lets
// their cancelled work finish for up to a second, then stops what is left and
// joins. Work still queued then runs at the next Start.
// The standard headers come first: Asio's configuration reads the library's
// (aligned allocation), and every file must see the same choice.
#include <mutex>
#include <optional>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace shell {

class NetworkThread {
 public:
  NetworkThread() = default;
  ~NetworkThread();  // Stop
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  void Start();  // nothing when running
  void Stop();   // joins; nothing when stopped
  bool IsRunning() const;
  asio::io_context& Context() { return io_; }

  // The installed thread (started if needed), else the process-wide one.
  static NetworkThread& Current();
  // Makes thread the one Current() gives (nullptr: the process-wide one again)
  // and returns the one installed before. The caller keeps it alive while
  // installed.
  static NetworkThread* Install(NetworkThread* thread);

 private:
  asio::io_context io_{1};
  mutable std::mutex mutex_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
};

}  // namespace shell
