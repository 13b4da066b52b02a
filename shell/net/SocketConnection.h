#pragma once
// One Connect() attempt: its socket, its writer and its receive thread. The
// descriptor closes when the last holder lets go (the client, the receive
// thread, a pending network operation); Close only shuts it down, so no thread
// ever works on a reused descriptor number.
//
// Threads: the network thread owns the Asio objects and the write chain; the
// receive thread reads with poll and recv on the raw descriptor; the main
// thread queues frames (Enqueue) and closes.
#include "shell/net/SendProtoMsg.h"

// The standard headers before Asio's (see NetworkThread.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

namespace shell {

class SocketConnection : public std::enable_shared_from_this<SocketConnection> {
 public:
  // Called on the network thread when a write fails or times out (not after Close).
  using WriteError = std::function<void(int error, const std::string& text)>;

  SocketConnection(asio::io_context& io, std::uint64_t generation, std::chrono::milliseconds timeout,
                   std::size_t maxWaitingBytes);
  ~SocketConnection();  // joins nothing: the owner joins the receive thread first

  // Opens the socket with the send and receive time-outs; false with the error.
  bool Open(bool ipv6, int& error, std::string& text);
  // On the network thread: resolves host and connects; done(error, text)
  // runs there (error 0: connected), except when Close cancelled it.
  void BeginConnect(const std::string& host, std::uint16_t port, bool ipv6,
                    std::function<void(int, const std::string&)> done);

  // Queues frames behind what is waiting. False (nothing queued) when the
  // bytes waiting to be sent would pass the bound.
  bool Enqueue(ByteArray& frames, const WriteError& onError);
  std::size_t WaitingBytes() const;

  // Marks the connection closed by us: later failures are silent, a blocked
  // receive wakes, pending network work is cancelled.
  void Close();
  // Wakes a blocked receive and fails pending writes.
  void Shutdown();

  // The receive thread; the owner joins it (never the thread itself).
  void StartReceive(std::function<void()> body);
  bool HasReceive() const { return receive_.joinable(); }
  bool ReceiveEnded() const { return receiveEnded_; }
  void JoinReceive();

  std::uint64_t generation() const { return generation_; }
  int fd() const { return fd_; }
  std::chrono::milliseconds timeout() const { return timeout_; }
  std::size_t MaxWaitingBytes() const { return maxWaiting_; }

  std::atomic<bool> connected{false};  // "the socket reports itself connected"
  std::atomic<bool> closing{false};    // closed by us

 private:
  void WriteNext(WriteError onError);
  void StartWrite(WriteError onError);

  const std::uint64_t generation_;
  const std::chrono::milliseconds timeout_;
  const std::size_t maxWaiting_;
  asio::ip::tcp::socket sock_;        // network thread only, once opened
  asio::ip::tcp::resolver resolver_;  // network thread only
  asio::steady_timer timer_;          // network thread only: the send time-out
  int fd_ = -1;                       // fixed once opened

  mutable std::mutex wmu_;  // leaf: the writer's queue
  ByteArray pending_;
  std::size_t inFlightLeft_ = 0;  // bytes of inFlight_ not yet written
  bool writing_ = false;

  ByteArray inFlight_;            // network thread only
  std::size_t inFlightSent_ = 0;  // network thread only
  std::uint64_t writeSeq_ = 0;    // network thread only
  bool timedOut_ = false;         // network thread only

  std::thread receive_;
  std::atomic<bool> receiveEnded_{false};
};

}  // namespace shell
