/*
 * Opens and connects a TCP socket, then drains a byte queue through one write at a time. Enqueue
 * fills pending_ under wmu_ and posts WriteNext only when no write chain is running. WriteNext
 * swaps pending_ into inFlight_, StartWrite repeats until that buffer is written, and control
 * returns to WriteNext until nothing waits. Open comes first, because it sets the descriptor that
 * Shutdown needs. Pending handlers hold a shared pointer, so a shared_ptr must already own the
 * object when they are started.
 */
#include "shell/net/SocketConnection.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <cerrno>
#include <system_error>

namespace shell {

using asio::ip::tcp;

namespace {
std::string ErrorText(int error) { return std::system_category().message(error); }
}  // namespace

SocketConnection::SocketConnection(asio::io_context& io, std::uint64_t generation, std::chrono::milliseconds timeout,
                                   std::size_t maxWaitingBytes)
    : generation_(generation), timeout_(timeout), maxWaiting_(maxWaitingBytes), sock_(io), resolver_(io), timer_(io) {}

SocketConnection::~SocketConnection() {
  // Destroying a std::thread that is still joinable would terminate the process.
  if (receive_.joinable()) receive_.detach();  // unreachable when the owner joined first
}

bool SocketConnection::Open(bool ipv6, int& error, std::string& text) {
  asio::error_code ec;
  sock_.open(ipv6 ? tcp::v6() : tcp::v4(), ec);
  if (ec) {
    error = ec.value();
    text = ec.message();
    return false;
  }
  // Kept apart from sock_ so that other threads can use the descriptor without touching the Asio
  // object.
  fd_ = sock_.native_handle();
  const auto ms = timeout_.count();
  // Split into whole seconds and microseconds: 1500 ms gives 1 s and 500000 us.
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return true;
}

void SocketConnection::BeginConnect(const std::string& host, std::uint16_t port, bool ipv6,
                                    std::function<void(int, const std::string&)> done) {
  auto self = shared_from_this();
  asio::post(sock_.get_executor(), [self, host, port, ipv6, done = std::move(done)]() mutable {
    if (self->closing) return;  // dropped before it began
    auto connect = [self, done](const tcp::endpoint& to) {
      self->sock_.async_connect(to, [self, done](const asio::error_code& e) {
        if (e == asio::error::operation_aborted) return;  // closed by us
        done(e.value(), e.message());
      });
    };
    asio::error_code parse;
    const auto address = asio::ip::make_address(host, parse);
    if (!parse) {
      connect(tcp::endpoint(address, port));
      return;
    }
    self->resolver_.async_resolve(ipv6 ? tcp::v6() : tcp::v4(), host, std::to_string(port),
                                  [done, connect](const asio::error_code& e, tcp::resolver::results_type results) {
                                    if (e == asio::error::operation_aborted) return;
                                    if (e || results.empty()) {
                                      // An empty result without an error still needs a non-zero
                                      // code, since done reads 0 as connected.
                                      done(e ? e.value() : EHOSTUNREACH, e ? e.message() : std::string("no address"));
                                      return;
                                    }
                                    // Only the first resolved address is tried; if it fails, done
                                    // gets that error.
                                    connect(*results.begin());
                                  });
  });
}

bool SocketConnection::Enqueue(ByteArray& frames, const WriteError& onError) {
  bool kick = false;
  {
    std::lock_guard lock(wmu_);
    // Bytes still being written count too: with a bound of 100, 40 pending and 50 in flight, 10
    // more fit and 11 are refused. A refusal leaves frames untouched for the caller.
    if (pending_.size() + inFlightLeft_ + frames.size() > maxWaiting_) return false;
    if (pending_.empty()) {
      pending_.swap(frames);
    } else {
      pending_.insert(pending_.end(), frames.begin(), frames.end());
    }
    frames.clear();
    // Only the call that starts a chain hands over its onError; frames joining a running chain are
    // reported through the earlier one.
    if (!writing_) writing_ = kick = true;
  }
  if (kick) {
    auto self = shared_from_this();
    asio::post(sock_.get_executor(), [self, onError] { self->WriteNext(onError); });
  }
  return true;
}

std::size_t SocketConnection::WaitingBytes() const {
  std::lock_guard lock(wmu_);
  return pending_.size() + inFlightLeft_;
}

void SocketConnection::WriteNext(WriteError onError) {
  {
    std::lock_guard lock(wmu_);
    // Tested under the same lock as Enqueue's check of writing_, so a frame queued just now is
    // either seen here or starts a new chain.
    if (pending_.empty()) {
      writing_ = false;
      inFlightLeft_ = 0;
      return;
    }
    // Cleared before the swap, so pending_ restarts empty but keeps a buffer already allocated.
    inFlight_.clear();
    inFlight_.swap(pending_);
    inFlightSent_ = 0;
    inFlightLeft_ = inFlight_.size();
  }
  StartWrite(std::move(onError));
}

void SocketConnection::StartWrite(WriteError onError) {
  auto self = shared_from_this();
  // The time-out runs from the last progress, as a blocking send's would.
  const std::uint64_t seq = ++writeSeq_;
  timedOut_ = false;
  timer_.expires_after(timeout_);
  timer_.async_wait([self, seq, onError](const asio::error_code& e) {
    // Cancelling cannot recall a handler that is already queued with success, so the sequence
    // number tells whether its write is still the current one.
    if (e || self->writeSeq_ != seq) return;
    self->timedOut_ = true;
    // Reported here, first: the shutdown that follows also ends the receive.
    if (!self->closing) onError(ETIMEDOUT, ErrorText(ETIMEDOUT));
    // Makes the stalled write complete with an error, and its handler then empties the queue.
    self->Shutdown();
  });
  sock_.async_write_some(asio::buffer(inFlight_.data() + inFlightSent_, inFlight_.size() - inFlightSent_),
                         [self, onError = std::move(onError)](const asio::error_code& e, std::size_t n) mutable {
                           ++self->writeSeq_;  // a time-out already queued for this write is stale
                           self->timer_.cancel();
                           if (e) {
                             {
                               std::lock_guard lock(self->wmu_);
                               // After a failure the unsent frames are dropped, and clearing
                               // writing_ lets a later Enqueue start a new chain.
                               self->pending_.clear();
                               self->inFlightLeft_ = 0;
                               self->writing_ = false;
                             }
                             // A time-out has already called onError, so the failure it provoked
                             // must not report a second time.
                             if (e == asio::error::operation_aborted || self->closing || self->timedOut_) return;
                             onError(e.value(), e.message());
                             return;
                           }
                           self->inFlightSent_ += n;
                           {
                             std::lock_guard lock(self->wmu_);
                             self->inFlightLeft_ = self->inFlight_.size() - self->inFlightSent_;
                           }
                           if (self->inFlightSent_ < self->inFlight_.size()) {
                             // A write may take only part of the buffer: 30 of 100 bytes sent
                             // leaves 70, which go out under a fresh time-out.
                             self->StartWrite(std::move(onError));
                             return;
                           }
                           self->WriteNext(std::move(onError));
                         });
}

void SocketConnection::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void SocketConnection::Close() {
  // Set before the shutdown, so that the failures it provokes already see closing and stay silent.
  closing = true;
  connected = false;
  Shutdown();
  auto self = shared_from_this();
  // The Asio objects belong to the network thread, so the cancelling is posted there; self keeps
  // them alive until it has run.
  asio::post(sock_.get_executor(), [self] {
    asio::error_code ignored;
    self->sock_.cancel(ignored);
    self->resolver_.cancel();
    self->timer_.cancel();
  });
}

void SocketConnection::StartReceive(std::function<void()> body) {
  // Captures a bare this and writes receiveEnded_ after body returns, so body or the owner must
  // keep the connection alive until then.
  receive_ = std::thread([this, body = std::move(body)] {
    body();
    receiveEnded_ = true;
  });
}

void SocketConnection::JoinReceive() {
  // A thread joining itself would throw, and a repeated call does nothing because the thread is no
  // longer joinable.
  if (receive_.joinable() && receive_.get_id() != std::this_thread::get_id()) receive_.join();
}

}  // namespace shell
