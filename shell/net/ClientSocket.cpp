/*
 * Carries framed messages between scripts and a server over a connection that can be replaced
 * while older ones stay open. Connect makes a new, numbered connection current; once it completes,
 * a receive thread starts and queues whole frames. Run, called repeatedly on the main thread,
 * hands queued events and messages to the callbacks, then gathers outgoing frames for the current
 * connection. The shared State is guarded by three locks and reference-counted, so threads and
 * pending callbacks can outlast the object. Shutdown has to mark, close and wake the connections
 * before it joins their threads.
 */
#include "shell/net/ClientSocket.h"

#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/io/Settings.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"
#include "shell/launch/ServerConfig.h"
#include "shell/net/FrameReader.h"
#include "shell/net/IPv6Utils.h"
#include "shell/net/NetworkThread.h"
#include "shell/net/SendQueue.h"
#include "shell/net/SocketConnection.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <stdexcept>
#include <system_error>

namespace shell {

// The methods below release one of these locks before they take the next. None is recursive, so
// code called with one held must not lock it again.
std::mutex ClientSocket::RecLocker;
std::mutex ClientSocket::SendLocker;
std::mutex ClientSocket::EventLocker;

using Conn = SocketConnection;

struct ClientSocket::State {
  // EventLocker
  std::vector<int> eventList;
  // The connection Run sends on. A failed one stays here until Connect, Closed or OnDestroy
  // replaces or clears it.
  std::shared_ptr<Conn> current;  // "_socket"
  // Compared with a connection's own number to tell whether it is still the current one. Numbers
  // start at 1, so 0 matches no connection.
  std::uint64_t currentGeneration = 0;
  // Keeps each connection reachable until its receive thread has been joined, even after it
  // stopped being current.
  std::vector<std::shared_ptr<Conn>> live;       // every connection not yet reaped
  std::deque<std::shared_ptr<Conn>> superseded;  // replaced by Connect, still open
  // Set by a completed connect and cleared by Closed and OnDestroy. A failure does not clear it,
  // so it can be true while the current connection is down.
  std::atomic<bool> isConnect{false};            // read anywhere, written under EventLocker

  // RecLocker
  std::vector<ReceiveProtoMsg> recMsgList;
  // Atomic so that Run and the receive threads can test it without the lock. It must change
  // together with recMsgList, or receivers would wait or run on against a wrong total.
  std::atomic<std::size_t> recBytes{0};  // frame bytes in recMsgList, written under RecLocker
  std::condition_variable delivered;

  // SendLocker
  SendQueue sendMsgList;
  std::vector<SendProtoMsg> sendPriorityMsgList;
  bool isSuspendSend = false;
  std::vector<std::int64_t> reconnectionReviseProto;

  std::atomic<std::uint64_t> nextGeneration{0};

  // EventLocker held.
  void Raise(int code) {
    // A code already waiting is not added again: two socket errors before the next delivery reach
    // the script as one.
    if (std::find(eventList.begin(), eventList.end(), code) == eventList.end()) eventList.push_back(code);
  }
};

namespace {

constexpr std::size_t kMaxDeliveredPerRun = 9999999;
constexpr std::size_t kEventsPerDelivery = 10;
constexpr int kEventFrames = 3;
constexpr std::size_t kSendsPerRun = 50;
// Both the start of each stored entry and the marker by which KeepLastEntries finds entries. After
// a change, entries stored earlier would no longer be counted.
constexpr const char* kSocketCodeEntry = "\n             Socket链接错误Code码 :";

std::atomic<ClientSocket*> g_instance{nullptr};

std::string ErrorText(int error) { return std::system_category().message(error); }

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills a local struct; localtime shares one static buffer, and receive threads can
  // get here at the same time.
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
  // keep must be at least 1. With three entries and keep 2, the text starts at starts[1] and the
  // oldest entry falls away.
  return value.substr(starts[starts.size() - static_cast<std::size_t>(keep)]);
}

// "SocketCode" lives in the stored settings, which the main thread owns.
void PostSocketCode(int error) {
  // A non-blocking socket reports "nothing there yet" with these codes; stored as a failure they
  // mean that the time ran out.
  if (error == EAGAIN || error == EWOULDBLOCK) error = ETIMEDOUT;
  // Built before posting, so the entry holds the time of the failure and not the time at which the
  // main thread gets to it.
  std::string entry = kSocketCodeEntry + std::to_string(error) + "   触发时间:" + LocalTimeText();
  engine::MainThread::Post([entry = std::move(entry)] {
    if (!engine::io::Settings::HasDefault()) return;
    auto& settings = engine::io::Settings::Default();
    const std::string key(ClientSocket::kSocketCodeKey);
    // The new entry is appended before trimming, so it counts towards the kept number.
    settings.SetString(key, KeepLastEntries(settings.GetString(key) + entry, ClientSocket::kSocketCodeKeep));
  });
}

// A count setting; a malformed or too small value logs and keeps the default.
int CountSetting(std::string_view key, int def, int min) {
  int value = def;
  try {
    value = engine::Config::GetInt(key, def);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("ClientSocket: ") + e.what() + "; using " + std::to_string(def));
    return def;
  }
  // Callers cast the result to unsigned types. Without a minimum, -1 would turn into an enormous
  // limit; with a minimum of 1 it is replaced by the default.
  if (value < min) {
    engine::Log::Error("ClientSocket: setting '" + std::string(key) + "' = " + std::to_string(value) + " is below " +
                       std::to_string(min) + "; using " + std::to_string(def));
    return def;
  }
  return value;
}

// The first failure of a connection reports; the connection stops counting
// itself connected and shuts down.
void Fail(ClientSocket::State& st, Conn& c, int error, const std::string& logLine, bool socketCode) {
  // A connection closed on purpose reports nothing, whatever error its threads then see.
  if (c.closing) return;
  // The exchange lets just one caller through when the sending and receiving sides fail at the
  // same time.
  if (!c.connected.exchange(false)) return;
  c.Shutdown();
  if (socketCode) PostSocketCode(error);
  engine::Log::Error(logLine);
  // Taken here, so the caller must not hold EventLocker. A superseded connection also shuts down
  // and logs, but raises no event, since scripts follow the current one.
  std::lock_guard lock(ClientSocket::EventLocker);
  if (st.isConnect && c.generation() == st.currentGeneration) st.Raise(ClientSocket::kEventSocketError);
}

// Hands a batch to Run. False when the connection was closed meanwhile.
bool Publish(ClientSocket::State& st, Conn& c, std::vector<ReceiveProtoMsg>& batch) {
  std::lock_guard lock(ClientSocket::RecLocker);
  // Tested under RecLocker: OnDestroy sets closing before it empties the list under the same lock,
  // so a late batch is either cleared there or refused here.
  if (c.closing) return false;  // OnDestroy emptied the list: add nothing after it
  std::size_t bytes = 0;
  // Counts the frame header too, so a message with an empty payload still adds to the total. Run
  // subtracts by the same formula.
  for (const auto& m : batch) bytes += m.Bytes().size() + kFrameHeaderSize;
  st.recBytes += bytes;
  if (st.recMsgList.empty()) {
    // Usual case after Run emptied the list: trading buffers avoids moving the messages one by
    // one.
    st.recMsgList.swap(batch);
  } else {
    for (auto& m : batch) st.recMsgList.push_back(std::move(m));
  }
  batch.clear();
  return true;
}

// Past the receive bound, waits until Run delivered. False when closed.
bool WaitForDelivery(ClientSocket::State& st, Conn& c, std::size_t bound) {
  // Checked before reading and not while publishing, so a batch may carry the total past the
  // bound. The next read then waits, which leaves further data in the socket and slows the sender.
  if (st.recBytes < bound) return true;
  std::unique_lock lock(ClientSocket::RecLocker);
  st.delivered.wait(lock, [&] { return c.closing || !c.connected || st.recBytes < bound; });
  return !c.closing && c.connected;
}

// The receive thread of one connection: bytes in, frames out, queued for Run.
void Receive(const std::shared_ptr<ClientSocket::State>& st, const std::shared_ptr<Conn>& c, std::uint32_t maxFrame,
             std::size_t maxReceive) {
  // poll takes an int, so a longer time-out is cut to INT32_MAX instead of wrapping to a negative
  // value, which would wait forever.
  const int timeoutMs = static_cast<int>(std::min<std::int64_t>(c->timeout().count(), INT32_MAX));
  FrameReader reader(maxFrame);
  std::vector<ReceiveProtoMsg> batch;
  while (c->connected) {
    if (!WaitForDelivery(*st, *c, maxReceive)) return;
    // The descriptor is non-blocking (the writer shares it): read what is
    // there, and wait in poll only when nothing is, up to the time-out.
    const auto space = reader.ReadSpace();
    const ssize_t n = ::recv(c->fd(), space.data(), space.size(), 0);
    if (n < 0) {
      int e = errno;
      if (e == EINTR) continue;
      if (e == EAGAIN || e == EWOULDBLOCK) {
        pollfd p{c->fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        // Ready means try recv again, which then returns the data, the end of the stream or the
        // actual error. An interrupted wait starts over with the full time-out.
        if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
        e = ready == 0 ? ETIMEDOUT : errno;
      }
      Fail(*st, *c, e, "ClientSocket.ReceiveSorket: " + ErrorText(e), true);
      return;
    }
    // The connection may have failed during the read; bytes that arrive after that are discarded.
    if (!c->connected) return;
    // recv returns 0 when the peer has closed its side. There is no error number, so no socket
    // code is stored.
    if (n == 0) {
      Fail(*st, *c, 0, "ClientSocket.ReceiveSorket: the server closed the connection", false);
      return;
    }
    const bool good = reader.Commit(static_cast<std::size_t>(n), batch);
    // Frames completed before a bad length field are delivered all the same.
    if (!batch.empty() && !Publish(*st, *c, batch)) return;
    if (!good) {
      Fail(*st, *c, 0, "ClientSocket.ReceiveSorket: invalid frame length " + std::to_string(reader.BadLength()), false);
      return;
    }
  }
}

// Network thread: a connect completed (error 0) or failed.
void OnConnected(const std::shared_ptr<ClientSocket::State>& st, const std::shared_ptr<Conn>& c, int error,
                 const std::string& message, std::uint32_t maxFrame, std::size_t maxReceive) {
  {
    std::lock_guard lock(ClientSocket::EventLocker);
    // closing and the generation are changed under this same lock, so a connect that completes
    // late cannot revive a connection that was replaced or closed.
    if (c->closing || c->generation() != st->currentGeneration) return;  // superseded or closed: ignored
    if (error == 0) {
      // Set before the thread starts, because Receive runs only while connected is true.
      c->connected = true;
      st->isConnect = true;
      // Raised while the lock is held, so an immediate failure in the new thread, which needs the
      // lock in Fail, queues its error after this event.
      st->Raise(ClientSocket::kEventConnected);
      try {
        // Started under the lock: OnDestroy, which joins, cannot miss it.
        c->StartReceive([st, c, maxFrame, maxReceive] { Receive(st, c, maxFrame, maxReceive); });
        return;
      } catch (const std::system_error& e) {
        // Leaves connected set, which sends control to the Fail call below, outside the lock that
        // Fail itself takes.
        error = e.code().value();
      }
    } else if (st->isConnect) {
      // A failed connect raises its event only while isConnect is still set from an earlier
      // connection; otherwise the log line is the only report.
      st->Raise(ClientSocket::kEventConnectFailed);
    }
  }
  if (c->connected) {
    Fail(*st, *c, error, "ClientSocket.ReceiveSorket: cannot start the receive thread: " + ErrorText(error), false);
    return;
  }
  engine::Log::Error("ConnectCallback:" + message);
}

// Main thread, EventLocker held: takes out the connections nobody needs any
// more (not current, not a kept superseded one, no receive thread running);
// the caller joins their ended threads outside the lock.
std::vector<std::shared_ptr<Conn>> TakeFinished(ClientSocket::State& st) {
  std::vector<std::shared_ptr<Conn>> done;
  // The common case of one current connection ends here, which keeps the call cheap for every Run.
  if (st.live.size() == 1 && st.live.front() == st.current) return done;
  // A superseded connection that failed or was closed loses its place, so the next step can take
  // it out of live.
  std::erase_if(st.superseded, [](const std::shared_ptr<Conn>& c) { return c->closing || !c->connected; });
  std::erase_if(st.live, [&](std::shared_ptr<Conn>& c) {
    if (c == st.current || std::find(st.superseded.begin(), st.superseded.end(), c) != st.superseded.end())
      return false;
    // A receive thread still running would make the later join block the main thread; the
    // connection waits for another pass.
    if (c->HasReceive() && !c->ReceiveEnded()) return false;
    // c is moved from only when true is returned, so live keeps no null entry.
    done.push_back(std::move(c));
    return true;
  });
  return done;
}

void JoinAll(std::vector<std::shared_ptr<Conn>>& conns) {
  for (auto& c : conns) c->JoinReceive();
  conns.clear();
}

}  // namespace

ClientSocket::ClientSocket() : ClientSocket(Options{}) {}

ClientSocket::ClientSocket(Options options) : options_(std::move(options)), state_(std::make_shared<State>()) {
  ClientSocket* expected = nullptr;
  // A second object throws while the first lives. The constructor has not finished then, so no
  // destructor runs and the registered object is untouched.
  if (!g_instance.compare_exchange_strong(expected, this)) throw std::logic_error("单件实例错误");
}

ClientSocket::~ClientSocket() {
  // Ends and joins the receive threads before the members go. The exchange below clears the
  // pointer only if it still names this object.
  OnDestroy();
  ClientSocket* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

ClientSocket& ClientSocket::GetInstance() {
  static std::mutex mutex;
  // Without the lock two first callers could both create an object, and the second constructor
  // would throw.
  std::lock_guard lock(mutex);
  if (ClientSocket* live = g_instance.load()) return *live;
  // The constructor stores itself in g_instance, so later calls find the object; nothing here
  // deletes it.
  return *new ClientSocket();
}

void ClientSocket::LogBytes(std::span<const std::uint8_t> bytes) {
  std::string digits;
  digits.reserve(bytes.size() * 3);
  // Decimal values without separators: the bytes 1 and 23 are logged as 123.
  for (std::uint8_t b : bytes) digits += std::to_string(b);
  engine::Log::Error(std::move(digits));
}

void ClientSocket::LuaDispatchEvent(SocketDispatchEvent dispatch, EventWithInt evt) {
  // A new object for each call, so Run can detect a replacement by comparing pointers. The copy
  // Run holds keeps the old address from being reused meanwhile.
  _luaDispatchEvent = std::make_shared<const SocketDispatchEvent>(std::move(dispatch));
  _luaSocketEvent = std::make_shared<const EventWithInt>(std::move(evt));
}

void ClientSocket::ReconnectionReviseProto(std::vector<std::int64_t> serials) {
  std::lock_guard lock(SendLocker);
  state_->reconnectionReviseProto = std::move(serials);
}

ClientSocket::Endpoint ClientSocket::CurrentEndpoint() const {
  if (options_.endpoint) return options_.endpoint();
  // Checked before the cast to 16 bits, which would silently turn 65536 into 0. An endpoint taken
  // from options_ returns before this test.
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
      // Splits at "&&": "host&&ipv6" gives "host" and "ipv6" and switches to IPv6. Any other
      // second part, or none, leaves the address as it was.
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
      // A failed translation does not stop the attempt; it goes on with the original host.
      L::LogError(e.what());
    }
  }

  // The limits are read for each Connect, so a changed setting takes effect with the next
  // connection.
  const auto maxFrame = static_cast<std::uint32_t>(
      CountSetting(kMaxFrameSetting, kDefaultMaxFrameBytes, static_cast<int>(kPayloadHeaderSize)));
  const auto maxSend = static_cast<std::size_t>(CountSetting(kMaxSendSetting, kDefaultMaxSendBytes, 1));
  const auto maxReceive = static_cast<std::size_t>(CountSetting(kMaxReceiveSetting, kDefaultMaxReceiveBytes, 1));
  const int maxSuperseded = CountSetting(kMaxSupersededSetting, kDefaultMaxSuperseded, 0);

  auto c =
      std::make_shared<Conn>(NetworkThread::Current().Context(), ++st->nextGeneration, options_.ioTimeout, maxSend);
  // The code reported when the endpoint itself could not be read and Open was not called.
  int error = EINVAL;
  if (failure.empty()) c->Open(v6, error, failure);
  std::vector<std::shared_ptr<Conn>> dropped, finished;
  {
    std::lock_guard lock(EventLocker);
    // The replaced connection goes on receiving and its messages still reach Run, but new sends go
    // to the new one.
    if (st->current && !st->current->closing) st->superseded.push_back(st->current);
    // Done even if opening already failed, because OnConnected ignores a connection that is not
    // current.
    st->current = c;  // the previous one only stops counting as current
    st->currentGeneration = c->generation();
    st->live.push_back(c);
    std::erase_if(st->superseded, [](const std::shared_ptr<Conn>& s) { return s->closing || !s->connected; });
    // The front is the oldest. With a limit of 2 and three still connected, one is dropped; with 0
    // no replaced connection stays open.
    while (static_cast<int>(st->superseded.size()) > maxSuperseded) {
      dropped.push_back(std::move(st->superseded.front()));
      st->superseded.pop_front();
    }
    for (auto& d : dropped) d->closing = true;  // under the lock: raises nothing from here on
    finished = TakeFinished(*st);
  }
  JoinAll(finished);
  for (auto& d : dropped) {
    engine::Log::Warning("ClientSocket.Connect: more than " + std::to_string(maxSuperseded) +
                         " superseded connections are open; closing the oldest");
    d->Close();
    // Waiters test closing under RecLocker. Taking it before notifying rules out a wake-up between
    // their test and their sleep, which would be lost.
    std::lock_guard lock(RecLocker);
    st->delivered.notify_all();
  }
  if (!failure.empty()) {
    OnConnected(st, c, error, failure, maxFrame, maxReceive);
    return;
  }
  // The callback holds st and c, so both stay alive until the connect ends, even if this object is
  // destroyed first. The hook runs before the result is handled.
  c->BeginConnect(ep.host, ep.port, v6,
                  [st, c, hook = options_.onConnectCompleted, maxFrame, maxReceive](int e, const std::string& text) {
                    if (hook) hook();
                    OnConnected(st, c, e, text, maxFrame, maxReceive);
                  });
}

// Ends the current connection only: superseded ones stay open, and messages already queued are
// still delivered by Run. The receive thread is not joined here; a later Run or Connect does that
// once it has ended.
void ClientSocket::Closed() {
  std::shared_ptr<Conn> c;
  {
    std::lock_guard lock(EventLocker);
    state_->isConnect = false;
    c = std::move(state_->current);
    state_->current = nullptr;
    if (c) c->closing = true;  // under the lock: a connect completing now sees it
  }
  if (c) {
    c->Close();
    std::lock_guard lock(RecLocker);
    state_->delivered.notify_all();  // a receive waiting for delivery ends
  }
}

void ClientSocket::IsSuspendSend(bool isSuspend) {
  std::lock_guard lock(SendLocker);
  // Holds back the ordinary queue only. Priority messages still go out, and Send keeps queuing
  // meanwhile.
  state_->isSuspendSend = isSuspend;
}

// Only queues, with or without a connection; the bytes leave in a later Run. The message is built
// before locking to keep the lock short.
void ClientSocket::Send(std::int64_t ul, std::int32_t protoId, ByteArray bytes) {
  SendProtoMsg msg(ul, protoId, std::move(bytes));
  std::lock_guard lock(SendLocker);
  state_->sendMsgList.Push(std::move(msg));
}

void ClientSocket::SendPriority(std::int64_t ul, std::int32_t protoId, ByteArray bytes) {
  SendProtoMsg msg(ul, protoId, std::move(bytes));
  std::lock_guard lock(SendLocker);
  state_->sendPriorityMsgList.push_back(std::move(msg));
}

void ClientSocket::ProtoCount(std::int64_t count) {
  L::LogError("ProtoCount " + std::to_string(count));
  std::lock_guard lock(SendLocker);
  state_->sendMsgList.ProtoCount(count);
}

void ClientSocket::ProtoClean(std::int64_t count) {
  std::lock_guard lock(SendLocker);
  state_->sendMsgList.ProtoClean(count);
}

std::int64_t ClientSocket::ReconnectionRevise(std::int64_t ul) {
  std::lock_guard lock(SendLocker);
  // Uses the serials last stored by ReconnectionReviseProto, so that call has to come first.
  return state_->sendMsgList.ReconnectionRevise(ul, state_->reconnectionReviseProto);
}

void ClientSocket::Run() {
  if (inRun_) {
    // A callback called Run: the outer call is still delivering.
    if (!reentryLogged_) engine::Log::Error("ClientSocket.Run: called from inside a callback; ignored");
    reentryLogged_ = true;
    return;
  }
  inRun_ = true;
  // Clears the flag on every way out, exceptions included; a flag left set would make each later
  // Run return at once.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inRun_};
  State& st = *state_;

  // 1. Events, every third frame, at most ten, each delivered once.
  if (++_lsEventFrame >= kEventFrames) {
    _lsEventFrame = 0;
    std::vector<int> events;
    {
      std::lock_guard lock(EventLocker);
      const std::size_t n = std::min(kEventsPerDelivery, st.eventList.size());
      events.assign(st.eventList.begin(), st.eventList.begin() + static_cast<std::ptrdiff_t>(n));
      // Taken out before the callbacks run and with the lock released, so a callback can call
      // Connect or Closed. Codes taken while no callback is set are lost.
      st.eventList.erase(st.eventList.begin(), st.eventList.begin() + static_cast<std::ptrdiff_t>(n));
    }
    for (int code : events) {
      auto callback = _luaSocketEvent;
      if (!callback || !*callback) continue;
      engine::Log::Guarded("ClientSocket.Run", [&] { (*callback)(code); });
    }
  }

  // 2. Messages, in arrival order.
  std::vector<ReceiveProtoMsg> messages;
  // A stale zero from the relaxed read does no harm: the messages are picked up by the next Run.
  if (st.recBytes.load(std::memory_order_relaxed) != 0) {  // nothing queued: no lock taken
    std::lock_guard lock(RecLocker);
    if (!st.recMsgList.empty()) {
      if (st.recMsgList.size() <= kMaxDeliveredPerRun) {
        // The swap empties the list in one step and keeps the lock short, so the callbacks run
        // without blocking the receive threads.
        messages.swap(st.recMsgList);
        st.recBytes = 0;
      } else {
        auto end = st.recMsgList.begin() + static_cast<std::ptrdiff_t>(kMaxDeliveredPerRun);
        messages.assign(std::make_move_iterator(st.recMsgList.begin()), std::make_move_iterator(end));
        st.recMsgList.erase(st.recMsgList.begin(), end);
        std::size_t bytes = 0;
        for (const auto& m : messages) bytes += m.Bytes().size() + kFrameHeaderSize;
        st.recBytes -= bytes;
      }
    }
  }
  // Receivers stopped at the receive bound can read on while the callbacks are still running.
  if (!messages.empty()) st.delivered.notify_all();
  // The callback in force is re-read for every message (a script may replace
  // or forget it meanwhile); the held copy keeps the running one alive.
  std::shared_ptr<const SocketDispatchEvent> callback;
  for (const auto& m : messages) {
    if (callback.get() != _luaDispatchEvent.get()) callback = _luaDispatchEvent;
    // Messages without a callback are discarded. This also ends delivery when a callback calls
    // OnDestroy, which resets the pointer.
    if (!callback || !*callback) continue;
    engine::Log::Guarded("ClientSocket.Run", [&] { (*callback)(m.DlSn(), m.ProtoId(), m.Bytes()); });
  }

  // 3. Sending.
  if (!st.isConnect) {
    std::vector<std::shared_ptr<Conn>> finished;
    {
      std::lock_guard lock(EventLocker);
      finished = TakeFinished(st);
    }
    JoinAll(finished);
    return;
  }
  std::shared_ptr<Conn> c;
  std::vector<std::shared_ptr<Conn>> finished;
  {
    std::lock_guard lock(EventLocker);
    // Read again after the callbacks, which may have replaced or closed the connection; c then
    // keeps it alive for the rest of this step.
    c = st.current;
    finished = TakeFinished(st);
  }
  JoinAll(finished);
  if (!c) return;
  std::size_t dropped = 0;
  bool overflow = false;
  {
    std::lock_guard lock(SendLocker);
    // Gathers the frames of this Run for a single Enqueue, with priority messages ahead of
    // ordinary ones.
    ByteArray out;
    // Priority messages: the queue is emptied after every step, so what was
    // queued while the connection is down never goes out ahead of a later login.
    for (std::size_t i = 0; i < st.sendPriorityMsgList.size(); ++i) {
      if (!c->connected) {
        // With five queued and the connection lost at i = 2, three are counted as dropped.
        dropped = st.sendPriorityMsgList.size() - i;
        break;
      }
      st.sendPriorityMsgList[i].AppendFrame(out);
    }
    st.sendPriorityMsgList.clear();
    if (!st.isSuspendSend) {
      st.sendMsgList.Step(
          kSendsPerRun, [&] { return c->connected.load(); }, [&](const SendProtoMsg& m) { m.AppendFrame(out); });
    }
    if (!out.empty()) {
      // Weak, because State holds the connection through live; a strong pointer in the
      // connection's error handler could keep the two alive through each other.
      std::weak_ptr<State> weak = state_;
      const auto onError = [c, weak](int error, const std::string& text) {
        if (auto s = weak.lock()) Fail(*s, *c, error, "ClientSocket.SendCallback: " + text, false);
      };
      overflow = !c->Enqueue(out, onError);
    }
  }
  // Logged outside the lock.
  if (dropped > 0) {
    engine::Log::Warning("ClientSocket.Run: " + std::to_string(dropped) +
                         " priority messages dropped: the connection is down");
  }
  if (overflow) {
    // A refused batch ends the connection. This waits until SendLocker is released, since Fail
    // logs and takes EventLocker.
    Fail(st, *c, ENOBUFS,
         "ClientSocket.SendCallback: more than " + std::to_string(c->MaxWaitingBytes()) + " bytes waiting to be sent",
         false);
  }
}

// Can be called again: a second call finds no connections and clears empty lists. Service shutdown
// and the destructor both use it.
void ClientSocket::OnDestroy() {
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(EventLocker);
    state_->isConnect = false;
    state_->current = nullptr;
    conns.swap(state_->live);
    state_->superseded.clear();
    // From here on a completing connect starts no receive thread, so conns holds every thread that
    // has to be joined.
    for (auto& c : conns) c->closing = true;
  }
  for (auto& c : conns) c->Close();
  _luaDispatchEvent.reset();
  _luaSocketEvent.reset();
  {
    std::lock_guard lock(RecLocker);
    state_->recMsgList.clear();
    state_->recBytes = 0;
    // Must come before the joins: a receiver waiting for delivery would otherwise sleep on and
    // block this thread.
    state_->delivered.notify_all();
  }
  // Joined with no lock held, because a receive thread may need RecLocker or EventLocker to
  // finish.
  for (auto& c : conns) c->JoinReceive();
  std::lock_guard lock(SendLocker);
  state_->sendMsgList.Clear();
  state_->sendPriorityMsgList.clear();
}

// Tells whether a connect completed and was not closed since; it stays true after a failure until
// Closed or OnDestroy.
bool ClientSocket::IsConnected() const { return state_->isConnect; }

std::int32_t ClientSocket::SendMsgIndex() const {
  std::lock_guard lock(SendLocker);
  return state_->sendMsgList.Index();
}

std::vector<std::int64_t> ClientSocket::QueuedSerials() const {
  std::lock_guard lock(SendLocker);
  return state_->sendMsgList.Serials();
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

// Counts connections not marked closing, so one still connecting, or one that failed but has not
// been collected, is included.
std::size_t ClientSocket::OpenConnections() const {
  std::lock_guard lock(EventLocker);
  return static_cast<std::size_t>(std::count_if(state_->live.begin(), state_->live.end(),
                                                [](const std::shared_ptr<Conn>& c) { return !c->closing; }));
}

namespace {
class NetworkThreadService : public engine::RuntimeService {
 public:
  const char* Name() const override { return "network thread"; }
  void Start() override {
    thread_ = std::make_unique<NetworkThread>();
    // Keeps whichever thread was installed before, so that Stop or a failed Start can put it back.
    previous_ = NetworkThread::Install(thread_.get());
    try {
      thread_->Start();
    } catch (...) {
      NetworkThread::Install(previous_);  // not kept by the runtime: nothing stops it later
      throw;
    }
  }
  void Stop() noexcept override {
    engine::Log::Guarded("Runtime.Stop(network thread)", [this] {
      // Connections end while the network thread still runs. g_instance is read directly because
      // GetInstance would create an object when there is none.
      if (ClientSocket* live = g_instance.load()) live->OnDestroy();
      thread_->Stop();
    });
    // Uninstalled before it is destroyed, so NetworkThread::Current does not lead to a deleted
    // object.
    NetworkThread::Install(previous_);
    thread_.reset();
  }

 private:
  std::unique_ptr<NetworkThread> thread_;
  NetworkThread* previous_ = nullptr;
};
}  // namespace

std::unique_ptr<engine::RuntimeService> MakeNetworkThreadService() { return std::make_unique<NetworkThreadService>(); }

}  // namespace shell
