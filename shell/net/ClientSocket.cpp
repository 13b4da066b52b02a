#include "shell/net/ClientSocket.h"

#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/io/Settings.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"
#include "shell/launch/ServerConfig.h"
#include "shell/net/IPv6Utils.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <asio.hpp>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace shell {

std::mutex ClientSocket::RecLocker;
std::mutex ClientSocket::SendLocker;
std::mutex ClientSocket::EventLocker;

namespace {

using asio::ip::tcp;

constexpr std::size_t kMaxDeliveredPerRun = 9999999;
constexpr std::size_t kEventsPerDelivery = 10;
constexpr int kEventFrames = 3;
constexpr std::size_t kSendsPerRun = 50;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr const char* kSocketCodeEntry = "\n             Socket链接错误Code码 :";

std::atomic<ClientSocket*> g_instance{nullptr};

// The network thread: completes connects, resolves and sends for every
// connection. Kept for the process, like the client itself.
asio::io_context& Net() {
  struct Network {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  };
  static Network* net = [] {
    auto* n = new Network;
    std::thread([n] {
      for (;;) {
        try {
          n->io.run();
          return;
        } catch (...) {
          engine::Log::CurrentException("ClientSocket.Network");
        }
      }
    }).detach();
    return n;
  }();
  return net->io;
}

std::string ErrorText(int error) { return std::system_category().message(error); }

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm);
  return text;
}

// Keeps the text from the (count - keep)th entry on.
std::string KeepLastEntries(const std::string& value, int keep) {
  const std::string_view marker(kSocketCodeEntry);
  std::vector<std::size_t> starts;
  for (std::size_t at = value.find(marker); at != std::string::npos; at = value.find(marker, at + marker.size())) {
    starts.push_back(at);
  }
  if (static_cast<int>(starts.size()) <= keep) return value;
  return value.substr(starts[starts.size() - static_cast<std::size_t>(keep)]);
}

// "SocketCode" lives in the stored settings, which the main thread owns.
void PostSocketCode(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK) error = ETIMEDOUT;
  std::string entry = kSocketCodeEntry + std::to_string(error) + "   触发时间:" + LocalTimeText();
  engine::MainThread::Post([entry = std::move(entry)] {
    if (!engine::Settings::HasDefault()) return;
    auto& settings = engine::Settings::Default();
    const std::string key(ClientSocket::kSocketCodeKey);
    settings.SetString(key, KeepLastEntries(settings.GetString(key) + entry, ClientSocket::kSocketCodeKeep));
  });
}

std::uint32_t MaxFrameBytes() {
  int cap = ClientSocket::kDefaultMaxFrameBytes;
  try {
    cap = engine::Config::GetInt(ClientSocket::kMaxFrameSetting, cap);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("ClientSocket: ") + e.what() + "; using 16 MiB");
    cap = ClientSocket::kDefaultMaxFrameBytes;
  }
  if (cap < static_cast<int>(kPayloadHeaderSize)) {
    engine::Log::Error("ClientSocket: setting '" + std::string(ClientSocket::kMaxFrameSetting) +
                       "' = " + std::to_string(cap) + " is below 10; using 16 MiB");
    cap = ClientSocket::kDefaultMaxFrameBytes;
  }
  return static_cast<std::uint32_t>(cap);
}

}  // namespace

// One Connect() attempt. Its descriptor closes when the last holder lets go:
// the current slot, the receive thread, a pending network operation.
struct ClientSocket::Conn {
  explicit Conn(asio::io_context& io) : sock(io), resolver(io), timer(io) {}

  std::uint64_t generation = 0;
  tcp::socket sock;          // network thread only, once created
  tcp::resolver resolver;    // network thread only
  asio::steady_timer timer;  // network thread only: the send time-out
  int fd = -1;               // fixed once created
  std::chrono::milliseconds timeout{0};

  std::atomic<bool> connected{false};  // "the socket reports itself connected"
  std::atomic<bool> closing{false};    // closed by us: later failures are silent

  std::mutex wmu;  // leaf: the writer's queue
  ByteArray pending;
  bool writing = false;

  ByteArray inFlight;            // network thread only
  std::size_t inFlightSent = 0;  // network thread only
  std::uint64_t writeSeq = 0;    // network thread only
  bool timedOut = false;         // network thread only

  // Wakes a receive blocked on the socket and fails pending writes; the
  // descriptor itself stays open until nobody can be using it.
  void Shutdown() {
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
  static void Close(const std::shared_ptr<Conn>& c) {
    c->closing = true;
    c->connected = false;
    c->Shutdown();
    asio::post(c->sock.get_executor(), [c] {
      asio::error_code ignored;
      c->sock.cancel(ignored);
      c->resolver.cancel();
      c->timer.cancel();
    });
  }
};

struct ClientSocket::State {
  // EventLocker
  std::vector<int> eventList;
  std::shared_ptr<Conn> current;  // "_socket"
  std::uint64_t currentGeneration = 0;
  std::vector<std::weak_ptr<Conn>> live;
  std::atomic<bool> isConnect{false};  // read anywhere, written under EventLocker

  // RecLocker
  std::vector<ReceiveProtoMsg> recMsgList;

  // SendLocker
  std::deque<SendProtoMsg> sendMsgList;
  std::deque<SendProtoMsg> sendPriorityMsgList;
  std::int32_t sendMsgIndex = 0;
  bool isSuspendSend = false;
  std::vector<std::int64_t> reconnectionReviseProto;

  std::atomic<std::uint64_t> nextGeneration{0};

  // EventLocker held.
  void Raise(int code) {
    if (std::find(eventList.begin(), eventList.end(), code) == eventList.end()) eventList.push_back(code);
  }
};

namespace {

void StartWrite(const std::shared_ptr<ClientSocket::Conn>& c, std::function<void(int, std::string)> onError);

}  // namespace

ClientSocket::ClientSocket() : ClientSocket(Options{}) {}

ClientSocket::ClientSocket(Options options) : options_(std::move(options)), state_(std::make_shared<State>()) {
  ClientSocket* expected = nullptr;
  if (!g_instance.compare_exchange_strong(expected, this)) throw std::logic_error("单件实例错误");
  Net();
}

ClientSocket::~ClientSocket() {
  OnDestroy();
  ClientSocket* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

ClientSocket& ClientSocket::GetInstance() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (ClientSocket* live = g_instance.load()) return *live;
  return *new ClientSocket();
}

void ClientSocket::LogBytes(std::span<const std::uint8_t> bytes) {
  std::string digits;
  digits.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) digits += std::to_string(b);
  engine::Log::Error(std::move(digits));
}

void ClientSocket::LuaDispatchEvent(SocketDispatchEvent dispatch, EventWithInt evt) {
  _luaDispatchEvent = std::make_shared<const SocketDispatchEvent>(std::move(dispatch));
  _luaSocketEvent = std::make_shared<const EventWithInt>(std::move(evt));
}

void ClientSocket::ReconnectionReviseProto(std::vector<std::int64_t> serials) {
  std::lock_guard lock(SendLocker);
  state_->reconnectionReviseProto = std::move(serials);
}

ClientSocket::Endpoint ClientSocket::CurrentEndpoint() const {
  if (options_.endpoint) return options_.endpoint();
  if (ServerConfig::Port < 0 || ServerConfig::Port > 65535) {
    throw std::out_of_range("ServerConfig.Port out of range: " + std::to_string(ServerConfig::Port));
  }
  return Endpoint{ServerConfig::Ip, static_cast<std::uint16_t>(ServerConfig::Port)};
}

void ClientSocket::Connect() {
  auto st = state_;
  Endpoint ep;
  std::string failure;  // no usable address: the attempt fails at once
  try {
    ep = CurrentEndpoint();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  bool v6 = false;
  auto translate = options_.ipv6;
  if (!translate && AssetDataPath::OS == OperatingSystem::IOS) translate = IPv6Utils::GetIPv6;
  if (translate) {
    try {
      const std::string answer = translate(ep.host, std::to_string(ep.port));
      std::vector<std::string> parts;
      for (std::size_t from = 0;;) {
        const std::size_t at = answer.find("&&", from);
        parts.push_back(answer.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 2;
      }
      if (parts.size() >= 2 && parts[1] == "ipv6") {
        ep.host = parts[0];
        v6 = true;
      }
    } catch (const std::exception& e) {
      L::LogError(e.what());
    }
  }

  auto c = std::make_shared<Conn>(Net());
  c->generation = ++st->nextGeneration;
  c->timeout = options_.ioTimeout;
  asio::error_code ec;
  if (failure.empty()) c->sock.open(v6 ? tcp::v6() : tcp::v4(), ec);
  if (failure.empty() && !ec) {
    c->fd = c->sock.native_handle();
    const auto ms = options_.ioTimeout.count();
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    ::setsockopt(c->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(c->fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  {
    std::lock_guard lock(EventLocker);
    st->current = c;  // the previous one only stops counting as current
    st->currentGeneration = c->generation;
    std::erase_if(st->live, [](const std::weak_ptr<Conn>& w) { return w.expired(); });
    st->live.push_back(c);
  }
  if (!failure.empty() || ec) {
    OnConnected(st, c, failure.empty() ? ec.value() : EINVAL, failure.empty() ? ec.message() : failure);
    return;
  }
  asio::post(Net(), [st, c, host = ep.host, port = ep.port, v6, hook = options_.onConnectCompleted] {
    auto connect = [st, c, hook](const tcp::endpoint& to) {
      c->sock.async_connect(to, [st, c, hook](const asio::error_code& e) {
        if (e == asio::error::operation_aborted) return;
        if (hook) hook();
        OnConnected(st, c, e.value(), e.message());
      });
    };
    asio::error_code parse;
    const auto address = asio::ip::make_address(host, parse);
    if (!parse) {
      connect(tcp::endpoint(address, port));
      return;
    }
    c->resolver.async_resolve(v6 ? tcp::v6() : tcp::v4(), host, std::to_string(port),
                              [st, c, connect](const asio::error_code& e, tcp::resolver::results_type results) {
                                if (e == asio::error::operation_aborted) return;
                                if (e || results.empty()) {
                                  OnConnected(st, c, e ? e.value() : EHOSTUNREACH,
                                              e ? e.message() : std::string("no address"));
                                  return;
                                }
                                connect(*results.begin());
                              });
  });
}

void ClientSocket::OnConnected(std::shared_ptr<State> st, std::shared_ptr<Conn> c, int error,
                               const std::string& message) {
  bool start = false;
  {
    std::lock_guard lock(EventLocker);
    if (c->closing || c->generation != st->currentGeneration) return;  // superseded or closed: ignored
    if (error == 0) {
      c->connected = true;
      st->isConnect = true;
      st->Raise(kEventConnected);
      start = true;
    } else if (st->isConnect) {
      st->Raise(kEventConnectFailed);
    }
  }
  if (!start) {
    engine::Log::Error("ConnectCallback:" + message);
    return;
  }
  try {
    std::thread(Receive, st, c).detach();
  } catch (const std::system_error& e) {
    Fail(*st, *c, e.code().value(), std::string("ClientSocket.ReceiveSorket: ") + e.what(), false);
  }
}

void ClientSocket::Fail(State& st, Conn& c, int error, const std::string& logLine, bool socketCode) {
  if (c.closing) return;
  if (!c.connected.exchange(false)) return;  // the first failure of a connection reports
  c.Shutdown();
  if (socketCode) PostSocketCode(error);
  engine::Log::Error(logLine);
  std::lock_guard lock(EventLocker);
  if (st.isConnect && c.generation == st.currentGeneration) st.Raise(kEventSocketError);
}

// The receive thread of one connection: frames in, parsed, queued for Run.
void ClientSocket::Receive(std::shared_ptr<State> st, std::shared_ptr<Conn> c) {
  const std::uint32_t maxFrame = MaxFrameBytes();
  const int timeoutMs = static_cast<int>(std::min<std::int64_t>(c->timeout.count(), INT32_MAX));
  ByteArray in(kReadChunk);
  std::size_t have = 0;    // bytes in `in`
  ByteArray payload;       // the frame being completed
  std::uint32_t need = 0;  // its announced length; 0 while reading a length field
  std::vector<ReceiveProtoMsg> batch;

  while (c->connected) {
    pollfd p{c->fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      Fail(*st, *c, e, "ClientSocket.ReceiveSorket: " + ErrorText(e), true);
      return;
    }
    if (ready == 0) {
      Fail(*st, *c, ETIMEDOUT, "ClientSocket.ReceiveSorket: " + ErrorText(ETIMEDOUT), true);
      return;
    }
    if (!c->connected) return;
    const ssize_t n = ::recv(c->fd, in.data() + have, in.size() - have, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      const int e = errno;
      Fail(*st, *c, e, "ClientSocket.ReceiveSorket: " + ErrorText(e), true);
      return;
    }
    if (n == 0) {
      Fail(*st, *c, 0, "ClientSocket.ReceiveSorket: the server closed the connection", false);
      return;
    }
    have += static_cast<std::size_t>(n);

    std::size_t at = 0;
    for (;;) {
      if (need == 0) {
        if (have - at < 4) break;
        const std::uint8_t* h = in.data() + at;
        const std::uint32_t length = (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) |
                                     (std::uint32_t{h[2]} << 8) | std::uint32_t{h[3]};
        if (length < kPayloadHeaderSize || length > maxFrame) {
          // The frame boundary is lost: nothing later can be read.
          Fail(*st, *c, 0, "ClientSocket.ReceiveSorket: invalid frame length " + std::to_string(length), false);
          return;
        }
        at += 4;
        if (have - at >= length) {  // whole frame in the buffer: parse it in place
          batch.emplace_back(in.data() + at, length);
          at += length;
          continue;
        }
        need = length;
        payload.clear();
        payload.reserve(std::min<std::size_t>(need, kReadChunk));
      }
      const std::size_t take = std::min<std::size_t>(need - payload.size(), have - at);
      payload.insert(payload.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
                     in.begin() + static_cast<std::ptrdiff_t>(at + take));
      at += take;
      if (payload.size() < need) break;
      batch.emplace_back(payload);
      payload = ByteArray();
      need = 0;
    }
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(have), in.begin());
    have -= at;

    if (!batch.empty()) {
      std::lock_guard lock(RecLocker);
      if (c->closing) return;  // OnDestroy emptied the list: add nothing after it
      if (st->recMsgList.empty()) {
        st->recMsgList.swap(batch);
      } else {
        for (auto& m : batch) st->recMsgList.push_back(std::move(m));
      }
      batch.clear();
    }
  }
}

namespace {

// Network thread: sends what is queued for the connection, one write at a
// time, so frames go out in queue order and never interleave.
void WriteNext(const std::shared_ptr<ClientSocket::Conn>& c, std::function<void(int, std::string)> onError);

}  // namespace

void ClientSocket::Closed() {
  std::shared_ptr<Conn> c;
  {
    std::lock_guard lock(EventLocker);
    state_->isConnect = false;
    c = std::move(state_->current);
    state_->current = nullptr;
    if (c) c->closing = true;  // under the lock: a connect completing now sees it
  }
  if (c) Conn::Close(c);
}

void ClientSocket::IsSuspendSend(bool isSuspend) {
  std::lock_guard lock(SendLocker);
  state_->isSuspendSend = isSuspend;
}

void ClientSocket::Send(std::int64_t ul, std::int32_t protoId, ByteArray bytes) {
  SendProtoMsg msg(ul, protoId, std::move(bytes));
  std::lock_guard lock(SendLocker);
  state_->sendMsgList.push_back(std::move(msg));
}

void ClientSocket::SendPriority(std::int64_t ul, std::int32_t protoId, ByteArray bytes) {
  SendProtoMsg msg(ul, protoId, std::move(bytes));
  std::lock_guard lock(SendLocker);
  state_->sendPriorityMsgList.push_back(std::move(msg));
}

void ClientSocket::ProtoCount(std::int64_t count) {
  L::LogError("ProtoCount " + std::to_string(count));
  std::lock_guard lock(SendLocker);
  auto& list = state_->sendMsgList;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].UlSn() == count) {
      state_->sendMsgIndex = static_cast<std::int32_t>(i + 1);
      return;
    }
  }
}

void ClientSocket::ProtoClean(std::int64_t count) {
  std::lock_guard lock(SendLocker);
  auto& list = state_->sendMsgList;
  if (count == 0) {
    list.clear();
    state_->sendMsgIndex = 0;
    return;
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].UlSn() == count) {
      k = i + 1;
      break;
    }
  }
  list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(k));
  // An acknowledgement may cover messages not sent yet: never below zero.
  state_->sendMsgIndex = std::max<std::int32_t>(0, state_->sendMsgIndex - static_cast<std::int32_t>(k));
}

std::int64_t ClientSocket::ReconnectionRevise(std::int64_t ul) {
  std::lock_guard lock(SendLocker);
  const auto& excluded = state_->reconnectionReviseProto;
  std::deque<SendProtoMsg> kept;
  std::int64_t last = ul;
  for (auto& m : state_->sendMsgList) {
    const std::int64_t s = m.UlSn();
    if (s == 0 || s <= last || std::find(excluded.begin(), excluded.end(), s) != excluded.end()) continue;
    m.SetUlSn(++last);
    kept.push_back(std::move(m));
  }
  state_->sendMsgList.swap(kept);
  state_->sendMsgIndex = 0;
  return last;
}

void ClientSocket::Run() {
  if (inRun_) {
    // A callback called Run: the outer call is still delivering.
    if (!reentryLogged_) engine::Log::Error("ClientSocket.Run: called from inside a callback; ignored");
    reentryLogged_ = true;
    return;
  }
  inRun_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inRun_};
  auto st = state_;

  // 1. Events, every third frame, at most ten, each delivered once.
  if (++_lsEventFrame >= kEventFrames) {
    _lsEventFrame = 0;
    std::vector<int> events;
    {
      std::lock_guard lock(EventLocker);
      const std::size_t n = std::min(kEventsPerDelivery, st->eventList.size());
      events.assign(st->eventList.begin(), st->eventList.begin() + static_cast<std::ptrdiff_t>(n));
      st->eventList.erase(st->eventList.begin(), st->eventList.begin() + static_cast<std::ptrdiff_t>(n));
    }
    for (int code : events) {
      auto callback = _luaSocketEvent;
      if (!callback || !*callback) continue;
      try {
        (*callback)(code);
      } catch (...) {
        engine::Log::CurrentException("ClientSocket.Run");
      }
    }
  }

  // 2. Messages, in arrival order.
  std::vector<ReceiveProtoMsg> messages;
  {
    std::lock_guard lock(RecLocker);
    if (st->recMsgList.size() <= kMaxDeliveredPerRun) {
      messages.swap(st->recMsgList);
    } else {
      auto end = st->recMsgList.begin() + static_cast<std::ptrdiff_t>(kMaxDeliveredPerRun);
      messages.assign(std::make_move_iterator(st->recMsgList.begin()), std::make_move_iterator(end));
      st->recMsgList.erase(st->recMsgList.begin(), end);
    }
  }
  // The callback in force is re-read for every message (a script may replace
  // or forget it meanwhile); the held copy keeps the running one alive.
  std::shared_ptr<const SocketDispatchEvent> callback;
  for (const auto& m : messages) {
    if (callback.get() != _luaDispatchEvent.get()) callback = _luaDispatchEvent;
    if (!callback || !*callback) continue;
    try {
      (*callback)(m.DlSn(), m.ProtoId(), m.Bytes());
    } catch (...) {
      engine::Log::CurrentException("ClientSocket.Run");
    }
  }

  // 3. Sending.
  if (!st->isConnect) return;
  std::shared_ptr<Conn> c;
  {
    std::lock_guard lock(EventLocker);
    c = st->current;
  }
  if (!c) return;
  bool kick = false;
  {
    std::lock_guard lock(SendLocker);
    ByteArray out;
    // Only messages whose send began leave the priority queue.
    auto& prio = st->sendPriorityMsgList;
    std::deque<SendProtoMsg> unsent;
    for (std::size_t i = 0; i < prio.size(); ++i) {
      if (!c->connected) {
        unsent.insert(unsent.end(), std::make_move_iterator(prio.begin() + static_cast<std::ptrdiff_t>(i)),
                      std::make_move_iterator(prio.end()));
        break;
      }
      try {
        prio[i].AppendFrame(out);
      } catch (...) {
        engine::Log::CurrentException("ClientSocket.Run");
        unsent.push_back(std::move(prio[i]));
      }
    }
    prio.swap(unsent);

    if (!st->isSuspendSend) {
      auto& list = st->sendMsgList;
      const std::size_t n = std::min(kSendsPerRun, list.size());
      for (std::size_t i = 0; i < n; ++i) {
        if (!c->connected || st->sendMsgIndex >= static_cast<std::int32_t>(list.size())) break;
        const auto at = list.begin() + st->sendMsgIndex;
        try {
          at->AppendFrame(out);
        } catch (...) {
          engine::Log::CurrentException("ClientSocket.Run");
        }
        if (at->UlSn() != 0) {
          ++st->sendMsgIndex;
        } else {
          list.erase(at);
        }
      }
    }

    if (!out.empty()) {
      std::lock_guard wlock(c->wmu);
      if (c->pending.empty()) {
        c->pending.swap(out);
      } else {
        c->pending.insert(c->pending.end(), out.begin(), out.end());
      }
      if (!c->writing) {
        c->writing = true;
        kick = true;
      }
    }
  }
  if (kick) {
    std::weak_ptr<State> weak = st;
    asio::post(Net(), [c, weak] {
      WriteNext(c, [c, weak](int error, std::string text) {
        if (auto s = weak.lock()) Fail(*s, *c, error, "ClientSocket.SendCallback: " + text, false);
      });
    });
  }
}

namespace {

void WriteNext(const std::shared_ptr<ClientSocket::Conn>& c, std::function<void(int, std::string)> onError) {
  {
    std::lock_guard lock(c->wmu);
    if (c->pending.empty()) {
      c->writing = false;
      return;
    }
    c->inFlight.clear();
    c->inFlight.swap(c->pending);
    c->inFlightSent = 0;
  }
  StartWrite(c, std::move(onError));
}

void StartWrite(const std::shared_ptr<ClientSocket::Conn>& c, std::function<void(int, std::string)> onError) {
  // The time-out runs from the last progress, as a blocking send's would.
  const std::uint64_t seq = ++c->writeSeq;
  c->timedOut = false;
  c->timer.expires_after(c->timeout);
  c->timer.async_wait([c, seq, onError](const asio::error_code& e) {
    if (e || c->writeSeq != seq) return;
    c->timedOut = true;
    // Reported here, first: the shutdown that follows also ends the receive.
    if (!c->closing) onError(ETIMEDOUT, ErrorText(ETIMEDOUT));
    c->Shutdown();
  });
  c->sock.async_write_some(asio::buffer(c->inFlight.data() + c->inFlightSent, c->inFlight.size() - c->inFlightSent),
                           [c, onError = std::move(onError)](const asio::error_code& e, std::size_t n) mutable {
                             ++c->writeSeq;  // a time-out already queued for this write is stale
                             c->timer.cancel();
                             if (e) {
                               {
                                 std::lock_guard lock(c->wmu);
                                 c->pending.clear();
                                 c->writing = false;
                               }
                               if (e == asio::error::operation_aborted || c->closing) return;
                               if (c->timedOut) return;  // reported by the timer
                               onError(e.value(), e.message());
                               return;
                             }
                             c->inFlightSent += n;
                             if (c->inFlightSent < c->inFlight.size()) {
                               StartWrite(c, std::move(onError));
                               return;
                             }
                             WriteNext(c, std::move(onError));
                           });
}

}  // namespace

void ClientSocket::OnDestroy() {
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(EventLocker);
    state_->isConnect = false;
    state_->current = nullptr;
    for (auto& w : state_->live) {
      if (auto c = w.lock()) {
        c->closing = true;
        conns.push_back(std::move(c));
      }
    }
    state_->live.clear();
  }
  for (auto& c : conns) Conn::Close(c);
  _luaDispatchEvent.reset();
  _luaSocketEvent.reset();
  {
    std::lock_guard lock(RecLocker);
    state_->recMsgList.clear();
  }
  std::lock_guard lock(SendLocker);
  state_->sendMsgList.clear();
  state_->sendMsgIndex = 0;
  state_->sendPriorityMsgList.clear();
}

bool ClientSocket::IsConnected() const { return state_->isConnect; }

std::int32_t ClientSocket::SendMsgIndex() const {
  std::lock_guard lock(SendLocker);
  return state_->sendMsgIndex;
}

std::vector<std::int64_t> ClientSocket::QueuedSerials() const {
  std::lock_guard lock(SendLocker);
  std::vector<std::int64_t> serials;
  for (const auto& m : state_->sendMsgList) serials.push_back(m.UlSn());
  return serials;
}

std::size_t ClientSocket::PriorityCount() const {
  std::lock_guard lock(SendLocker);
  return state_->sendPriorityMsgList.size();
}

std::size_t ClientSocket::PendingMessages() const {
  std::lock_guard lock(RecLocker);
  return state_->recMsgList.size();
}

std::vector<int> ClientSocket::QueuedEvents() const {
  std::lock_guard lock(EventLocker);
  return state_->eventList;
}

}  // namespace shell
