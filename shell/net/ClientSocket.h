#pragma once
// The client's one TCP connection to the game server. The scripts set two
// callbacks, connect, queue messages with their own serials and report which
// ones the server acknowledged; numbered messages stay queued so that they can
// be sent again after a reconnection.
//
// The parts: FrameReader (bytes to messages), SendQueue (the normal queue and
// its serials), SocketConnection (one attempt's socket, writer and receive
// thread) and NetworkThread (connects and writes). This class ties them to the
// scripts: events, delivery in Run, the send step, the bounds.
//
// Threads: the main thread (every public operation and Run), one receive
// thread per established connection (joined by OnDestroy, or by a later
// Connect once it ended), and the network thread. Locks, in the order they
// may be nested:
//   SendLocker -> EventLocker, SendLocker -> a connection's writer lock.
// EventLocker also guards the connection state (current connection and
// "connected"), so checking a connection and raising its event is one step.
// RecLocker is a leaf. No lock is held while calling the scripts, logging or
// blocking in a system call.
#include "engine/core/Runtime.h"
#include "shell/launch/EventUtils.h"
#include "shell/net/ReceiveProtoMsg.h"
#include "shell/net/SendProtoMsg.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The scripts' callbacks are always called on the main thread, outside every lock.
using EventUtils::EventWithInt;
using EventUtils::SocketDispatchEvent;

class ClientSocket {
 public:
  // Connection event codes passed to the event callback.
  static constexpr int kEventConnected = 0;
  static constexpr int kEventConnectFailed = 1;
  static constexpr int kEventSocketError = 2;

  // Settings (engine::Config).
  static constexpr std::string_view kMaxFrameSetting = "net.max_frame_bytes";  // default 16 MiB
  static constexpr int kDefaultMaxFrameBytes = 16 * 1024 * 1024;
  // Bytes queued for a connection and not yet written; past it the
  // connection fails as a send error does (event 2).
  static constexpr std::string_view kMaxSendSetting = "net.max_send_bytes";
  static constexpr int kDefaultMaxSendBytes = 64 * 1024 * 1024;
  // Bytes received and not yet delivered by Run; past it the receive thread
  // stops reading until Run has delivered (the rest waits in TCP).
  static constexpr std::string_view kMaxReceiveSetting = "net.max_receive_bytes";
  static constexpr int kDefaultMaxReceiveBytes = 64 * 1024 * 1024;
  // Superseded connections (Connect without Closed) kept receiving; the
  // oldest beyond this many is closed with a warning.
  static constexpr std::string_view kMaxSupersededSetting = "net.max_superseded";
  static constexpr int kDefaultMaxSuperseded = 4;
  static constexpr std::string_view kSocketCodeKey = "SocketCode";  // stored setting
  static constexpr int kSocketCodeKeep = 50;                        // entries kept in it

  struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
  };

  struct Options {
    // Where Connect goes. Empty: ServerConfig::Ip and ServerConfig::Port.
    std::function<Endpoint()> endpoint;
    // Address translation for IPv6-only networks: (host, port text) ->
    // "address&&ipv6" or "host&&ipv4". Empty: IPv6Utils::GetIPv6 on iOS, IPv4 elsewhere.
    std::function<std::string(const std::string& host, const std::string& port)> ipv6;
    // Send and receive time-out of a connection.
    std::chrono::milliseconds ioTimeout{480000};
    // Tests: runs on the network thread when a connect completed, before the
    // client acts on it (to hold a completion against Closed).
    std::function<void()> onConnectCompleted;
  };

  // The locks are process-wide and fixed: handles can read them, never replace them.
  static std::mutex RecLocker;
  static std::mutex SendLocker;
  static std::mutex EventLocker;

  // Constructing a second live instance throws std::logic_error "单件实例错误".
  ClientSocket();
  explicit ClientSocket(Options options);
  ~ClientSocket();  // as OnDestroy
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  // The live instance, constructed (and kept for the process) on first use.
  static ClientSocket& GetInstance();

  // Writes the decimal value of every byte, run together, to the error log.
  static void LogBytes(std::span<const std::uint8_t> bytes);

  void LuaDispatchEvent(SocketDispatchEvent dispatch, EventWithInt evt);
  void ReconnectionReviseProto(std::vector<std::int64_t> serials);
  void Connect();
  void Closed();
  void IsSuspendSend(bool isSuspend);
  // Throw std::length_error for a body too long for one frame.
  void Send(std::int64_t ul, std::int32_t protoId, ByteArray bytes);
  void SendPriority(std::int64_t ul, std::int32_t protoId, ByteArray bytes);
  void ProtoCount(std::int64_t count);
  void ProtoClean(std::int64_t count);
  std::int64_t ReconnectionRevise(std::int64_t ul);
  // Main thread, once per frame: events (every third call), messages, sends.
  void Run();
  // Closes every connection, joins their receive threads, forgets the
  // callbacks and empties the queues. The client can connect again.
  void OnDestroy();

  // Inspection (main thread).
  bool IsConnected() const;
  std::int32_t SendMsgIndex() const;
  std::vector<std::int64_t> QueuedSerials() const;
  std::size_t PriorityCount() const;
  std::size_t PendingMessages() const;
  std::vector<int> QueuedEvents() const;
  // Connections not closed by us, the current one included.
  std::size_t OpenConnections() const;

  // What the connections' threads share with the main thread (ClientSocket.cpp).
  struct State;

 private:
  Endpoint CurrentEndpoint() const;

  Options options_;
  std::shared_ptr<State> state_;

  // Main thread only.
  std::shared_ptr<const SocketDispatchEvent> _luaDispatchEvent;
  std::shared_ptr<const EventWithInt> _luaSocketEvent;
  std::int32_t _lsEventFrame = 0;
  bool inRun_ = false;
  bool reentryLogged_ = false;
};

// A network thread of its own as a service of the engine runtime, named
// "network thread": Start installs and starts it. Stop first shuts the live
// client down as OnDestroy does (its connections run on this thread; the
// host has normally done so with the world), then stops and joins the thread,
// drops it (and the resolver's thread with it) and puts back the one
// installed before.
std::unique_ptr<engine::RuntimeService> MakeNetworkThreadService();

}  // namespace shell
