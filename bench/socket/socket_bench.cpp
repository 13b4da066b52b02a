// The game socket: framing, receiving through the receive thread and Run,
// sending through Run and the writer, and the queue operations; each paired
// with the plain work on the same bytes (memcpy, a blocking loopback socket).
#include "apps/rtserve/servers/GameServer.h"
#include "bench/common/BenchPair.h"
#include "engine/core/Log.h"
#include "lua/bind/Bind.h"
#include "shell/luaapi/Surface.h"
#include "shell/net/ClientSocket.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace {

using rtserve::GameScenario;
using rtserve::GameServer;
using shell::ClientSocket;

// Serials run from 1 to n, so none is 0, the value the sending benchmarks use for unnumbered
// messages. The fill byte is i cut to eight bits: messages 1 and 257 carry the same body.
std::vector<shell::SendProtoMsg> Messages(int n, std::size_t body) {
  std::vector<shell::SendProtoMsg> out;
  for (int i = 0; i < n; ++i) out.emplace_back(i + 1, 7, shell::ByteArray(body, static_cast<std::uint8_t>(i)));
  return out;
}

// The lambda copies the port, so the options can outlive this call.
ClientSocket::Options To(std::uint16_t port) {
  ClientSocket::Options o;
  o.endpoint = [port] { return ClientSocket::Endpoint{"127.0.0.1", port}; };
  return o;
}

// Returns a connected blocking socket that the caller must close, or -1 if the connection could
// not be made.
int PlainConnect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// --- framing -------------------------------------------------------------

void BM_FrameMessages(benchmark::State& state) {
  const auto msgs = Messages(1000, static_cast<std::size_t>(state.range(0)));
  shell::ByteArray out;
  for (auto _ : state) {
    // Emptied on each pass, so after the loop its size is the bytes of one pass, which the
    // throughput figure multiplies by the iterations.
    out.clear();
    for (const auto& m : msgs) m.AppendFrame(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_FrameMessages)->Arg(100)->Arg(4096);

void BM_MemcpyFrames(benchmark::State& state) {
  const auto msgs = Messages(1000, static_cast<std::size_t>(state.range(0)));
  std::vector<shell::ByteArray> frames;
  // The frames are complete before timing starts, leaving only growing the buffer and copying to
  // the loop.
  for (const auto& m : msgs) frames.push_back(m.SendStream());
  shell::ByteArray out;
  for (auto _ : state) {
    out.clear();
    for (const auto& f : frames) {
      const std::size_t at = out.size();
      out.resize(at + f.size());
      std::memcpy(out.data() + at, f.data(), f.size());
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_MemcpyFrames)->Arg(100)->Arg(4096);
// The names must match the registered ones exactly, with the argument after the slash; options
// such as UseRealTime and Iterations add their own suffix to them.
RT_BENCH_PAIR(socket_frame_100, "BM_FrameMessages/100", "BM_MemcpyFrames/100");
RT_BENCH_PAIR(socket_frame_4k, "BM_FrameMessages/4096", "BM_MemcpyFrames/4096");

// --- receiving: the server sends N frames on accept ------------------------

int FramesFor(std::size_t body) { return body <= 100 ? 20000 : 2000; }

void BM_ReceiveThroughRun(benchmark::State& state) {
  const auto body = static_cast<std::size_t>(state.range(0));
  rtserve::GameServerOptions o;
  o.scenario = GameScenario::Burst;
  // Small bodies get more frames so that a pass moves a worthwhile amount: 20,000 * 114 bytes is
  // about 2.3 MB, and 2,000 * 4,110 is about 8.2 MB.
  o.count = FramesFor(body);
  o.bodySize = body;
  o.ipv6 = false;
  GameServer server(o);
  ClientSocket client(To(server.port()));
  std::size_t seen = 0, bytes = 0;
  // The callback captures locals by reference, so they must live as long as the client can
  // deliver. The loop below uses the count to know when the burst is complete.
  client.LuaDispatchEvent([&](std::int64_t, int, const std::string& b) { ++seen, bytes += b.size(); }, [](int) {});
  for (auto _ : state) {
    // The server sends a new burst for each connection, so the count starts again before Connect.
    seen = 0;
    client.Connect();
    while (seen < static_cast<std::size_t>(o.count)) client.Run();
    // Closing is left out of the time; the plain side does the same with its close.
    state.PauseTiming();
    client.Closed();
    state.ResumeTiming();
  }
  // Each frame is 14 bytes longer than its body, so a 100-byte body counts as 114. The plain
  // reader uses the same sum to know when to stop.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(o.count * (body + 14)));
}
// Wall time is used because part of the work runs on other threads, which the benchmark thread's
// CPU time would miss.
BENCHMARK(BM_ReceiveThroughRun)->Arg(100)->Arg(4096)->UseRealTime();

void BM_ReceivePlainRead(benchmark::State& state) {
  const auto body = static_cast<std::size_t>(state.range(0));
  rtserve::GameServerOptions o;
  o.scenario = GameScenario::Burst;
  o.count = FramesFor(body);
  o.bodySize = body;
  o.ipv6 = false;
  GameServer server(o);
  const std::size_t total = static_cast<std::size_t>(o.count) * (body + 14);
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    const int fd = PlainConnect(server.port());
    std::size_t got = 0;
    while (got < total) {
      // A read may end in the middle of a frame. That does not matter here, because only the byte
      // total is compared; a close or an error ends the loop early.
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    benchmark::DoNotOptimize(got);
    state.PauseTiming();
    ::close(fd);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(total));
}
BENCHMARK(BM_ReceivePlainRead)->Arg(100)->Arg(4096)->UseRealTime();
RT_BENCH_PAIR(socket_receive_100, "BM_ReceiveThroughRun/100/real_time", "BM_ReceivePlainRead/100/real_time");
RT_BENCH_PAIR(socket_receive_4k, "BM_ReceiveThroughRun/4096/real_time", "BM_ReceivePlainRead/4096/real_time");

// --- sending N unnumbered messages to a server that only reads ------------

constexpr int kSendCount = 10000;

void BM_SendThroughRun(benchmark::State& state) {
  const auto body = static_cast<std::size_t>(state.range(0));
  rtserve::GameServerOptions o;
  o.scenario = GameScenario::Ack;  // serial 0: recorded, not answered
  o.ipv6 = false;
  GameServer server(o);
  ClientSocket client(To(server.port()));
  int events = 0;
  client.LuaDispatchEvent([](std::int64_t, int, const std::string&) {}, [&](int) { ++events; });
  // The connection is made and awaited before the loop, so only sending is timed.
  client.Connect();
  while (!client.IsConnected()) std::this_thread::yield();
  const shell::ByteArray bytes(body, 0x5a);
  for (auto _ : state) {
    state.PauseTiming();
    // Must come before the sends: clearing after frames had begun to arrive would lose some from
    // the count, and the wait below would never reach 10,000.
    server.ClearReceived();
    // Queuing is untimed; the measured part starts with the messages waiting and ends when the
    // server has counted them all.
    for (int i = 0; i < kSendCount; ++i) client.Send(0, 7, bytes);
    state.ResumeTiming();
    while (server.ReceivedCount() < static_cast<std::size_t>(kSendCount)) client.Run();
  }
  state.SetBytesProcessed(state.iterations() * kSendCount * static_cast<std::int64_t>(body + 14));
}
BENCHMARK(BM_SendThroughRun)->Arg(100)->UseRealTime();

void BM_SendPlainWrite(benchmark::State& state) {
  const auto body = static_cast<std::size_t>(state.range(0));
  rtserve::GameServerOptions o;
  o.scenario = GameScenario::Ack;
  o.ipv6 = false;
  GameServer server(o);
  const int fd = PlainConnect(server.port());
  shell::ByteArray frames;
  // The whole pass is one buffer, built once: with 100-byte bodies, 10,000 * 114 = 1,140,000
  // bytes.
  for (int i = 0; i < kSendCount; ++i) shell::SendProtoMsg(0, 7, shell::ByteArray(body, 0x5a)).AppendFrame(frames);
  for (auto _ : state) {
    state.PauseTiming();
    server.ClearReceived();
    state.ResumeTiming();
    // The same bytes in the same 50-message steps, one blocking write each.
    const std::size_t step = 50 * (body + 14);
    // With 100-byte bodies a step is 50 * 114 = 5,700 bytes, so the buffer goes out in 200 steps.
    for (std::size_t at = 0; at < frames.size(); at += step) {
      // The last step is cut to what remains. A send may accept fewer bytes than offered, so off
      // tracks how far the step has got.
      std::size_t n = std::min(step, frames.size() - at), off = 0;
      while (off < n) off += static_cast<std::size_t>(::send(fd, frames.data() + at + off, n - off, MSG_NOSIGNAL));
    }
    while (server.ReceivedCount() < static_cast<std::size_t>(kSendCount)) std::this_thread::yield();
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * kSendCount * static_cast<std::int64_t>(body + 14));
}
BENCHMARK(BM_SendPlainWrite)->Arg(100)->UseRealTime();
RT_BENCH_PAIR(socket_send_100, "BM_SendThroughRun/100/real_time", "BM_SendPlainWrite/100/real_time");

// --- Run delivering 10,000 queued messages to a no-op callback -------------

void BM_RunDeliver10000(benchmark::State& state) {
  rtserve::GameServerOptions o;
  o.scenario = GameScenario::Burst;
  o.count = 10000;
  o.bodySize = 32;
  o.ipv6 = false;
  GameServer server(o);
  ClientSocket client(To(server.port()));
  std::size_t seen = 0;
  client.LuaDispatchEvent([&](std::int64_t, int, const std::string&) { ++seen; }, [](int) {});
  for (auto _ : state) {
    state.PauseTiming();
    // The burst is received while the clock is stopped. Waiting for all 10,000 leaves only
    // delivery to be timed.
    client.Connect();
    while (client.PendingMessages() < 10000) std::this_thread::yield();
    seen = 0;
    state.ResumeTiming();
    client.Run();
    state.PauseTiming();
    // One Run has to deliver the whole queue; if it delivered less, the time would not be
    // comparable with the plain loop.
    if (seen != 10000) state.SkipWithError("not all delivered");
    client.Closed();
    state.ResumeTiming();
  }
}
// The count is fixed because the library chooses iterations by measured time, and the untimed
// connecting and receiving would make a large number very slow.
BENCHMARK(BM_RunDeliver10000)->Iterations(30);

void BM_PlainDeliver10000(benchmark::State& state) {
  std::vector<shell::ReceiveProtoMsg> msgs;
  std::vector<shell::ReceiveProtoMsg> source;
  const shell::ByteArray payload(42, 1);
  for (int i = 0; i < 10000; ++i) source.emplace_back(payload);
  std::size_t seen = 0;
  // Held in a std::function, so the plain loop also pays for an indirect call per message.
  std::function<void(std::int64_t, int, const std::string&)> callback = [&](std::int64_t, int, const std::string&) {
    ++seen;
  };
  for (auto _ : state) {
    state.PauseTiming();
    // The swap below empties msgs, so each pass needs a new copy, made while the clock is stopped.
    msgs = source;
    state.ResumeTiming();
    std::vector<shell::ReceiveProtoMsg> taken;
    // Takes the queue without copying messages. The taken vector is destroyed at the end of the
    // pass, so freeing the messages is part of the measured time.
    taken.swap(msgs);
    for (const auto& m : taken) callback(m.DlSn(), m.ProtoId(), m.Bytes());
  }
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_PlainDeliver10000)->Iterations(30);
RT_BENCH_PAIR(socket_run_deliver, "BM_RunDeliver10000/iterations:30", "BM_PlainDeliver10000/iterations:30");

// --- the same delivery to a Lua callback, against plain lua_pcall -----------
// Both sides call the same Lua function, made by the same code in a binding
// context (the scripts' environment), with the same arguments: serial, id 7
// and a 32-byte body. Ours goes through Run and the binding's delegate.

constexpr const char* kLuaCallback = "seen = 0 return function(ul, id, b) seen = seen + 1 end";

void BM_RunDeliverLua10000(benchmark::State& state) {
  rtserve::GameServerOptions o;
  o.scenario = GameScenario::Burst;
  o.count = 10000;
  o.bodySize = 32;
  o.ipv6 = false;
  GameServer server(o);
  ClientSocket client(To(server.port()));
  lua::bind::Context ctx;
  shell::luaapi::BindClientSocket(ctx.Global());
  // In Lua, return must be the last statement of its block. Wrapping the text in a function that
  // is called at once lets the registration follow it in the same chunk.
  ctx.Run(std::string("local f = (function() ") + kLuaCallback +
              " end)() ClientSocket.GetInstance():LuaDispatchEvent(f, nil)",
          "=bench");
  for (auto _ : state) {
    state.PauseTiming();
    client.Connect();
    while (client.PendingMessages() < 10000) std::this_thread::yield();
    lua_gc(ctx.L(), LUA_GCCOLLECT);  // both sides start each run from a collected heap
    state.ResumeTiming();
    client.Run();
    state.PauseTiming();
    client.Closed();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RunDeliverLua10000)->Iterations(100);

void BM_PlainLuaPcall10000(benchmark::State& state) {
  lua::bind::Context ctx;
  lua_State* L = ctx.L();
  // The last argument asks for one result, which leaves the callback on the stack for luaL_ref to
  // take.
  ctx.Run(kLuaCallback, "=bench", 1);
  // The registry reference keeps the function from being collected by the full collections in the
  // loop, and lets it be fetched by number.
  const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  std::vector<std::string> bodies;
  for (int i = 0; i < 10000; ++i) bodies.emplace_back(32, static_cast<char>(i));
  for (auto _ : state) {
    state.PauseTiming();
    lua_gc(L, LUA_GCCOLLECT);
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) {
      // lua_pcall removes the function and its arguments from the stack, so the function must be
      // pushed again for each message.
      lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
      lua_pushinteger(L, i + 1);
      lua_pushinteger(L, 7);
      lua_pushlstring(L, bodies[static_cast<std::size_t>(i)].data(), 32);
      // A failed call leaves one error value; popping it keeps the stack level over the 10,000
      // calls.
      if (lua_pcall(L, 3, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
  }
  luaL_unref(L, LUA_REGISTRYINDEX, fn);
}
BENCHMARK(BM_PlainLuaPcall10000)->Iterations(100);
RT_BENCH_PAIR(socket_run_deliver_lua, "BM_RunDeliverLua10000/iterations:100", "BM_PlainLuaPcall10000/iterations:100");

// --- queue operations over 10,000 queued numbered messages -----------------

void BM_ReviseAndClean10000(benchmark::State& state) {
  // Connect is not called, so the port is only a placeholder and the loop measures work on the
  // queue alone.
  ClientSocket client(To(1));
  const shell::ByteArray body(32, 1);
  for (auto _ : state) {
    state.PauseTiming();
    client.ProtoClean(0);
    for (int i = 1; i <= 10000; ++i) client.Send(i, 7, body);
    state.ResumeTiming();
    benchmark::DoNotOptimize(client.ReconnectionRevise(100));  // renumbers all: 101..10100
    // With renumbering from 100, the message first sent as 5000 is now 5100, so this matches the
    // 5,000 messages the plain version erases.
    client.ProtoClean(5100);                                   // acknowledges the first half
  }
}
BENCHMARK(BM_ReviseAndClean10000);

void BM_PlainQueueRebuild10000(benchmark::State& state) {
  const shell::ByteArray body(32, 1);
  std::deque<shell::SendProtoMsg> queue;
  for (auto _ : state) {
    state.PauseTiming();
    queue.clear();
    for (int i = 1; i <= 10000; ++i) queue.emplace_back(i, 7, body);
    state.ResumeTiming();
    // The least the same work can do: move every message once, erase half.
    std::deque<shell::SendProtoMsg> fresh;
    // Moving hands over each message's contents instead of copying the body. After the swap, fresh
    // holds the emptied messages, and destroying them at the end of the pass is timed too.
    for (auto& m : queue) fresh.push_back(std::move(m));
    queue.swap(fresh);
    queue.erase(queue.begin(), queue.begin() + 5000);
    benchmark::DoNotOptimize(queue.size());
  }
}
BENCHMARK(BM_PlainQueueRebuild10000);
RT_BENCH_PAIR(socket_revise_clean, "BM_ReviseAndClean10000", "BM_PlainQueueRebuild10000");

// A namespace-scope initialiser runs before main, so log echo is already off when the first
// benchmark starts and printing does not disturb the timings.
const bool kQuietLog = [] {
  engine::Log::SetEcho(false);
  return true;
}();

}  // namespace
