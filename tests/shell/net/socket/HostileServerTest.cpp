// Servers that misbehave on purpose: bad lengths after good frames, a peer
// that stops reading, one that sends faster than the scripts take, and
// scripts that connect again and again without closing.
#include "SocketTestSupport.h"

#include "engine/core/Config.h"
#include "shell/net/FrameReader.h"
#include "shell/net/NetworkThread.h"

#include <dirent.h>

namespace sockettest {
namespace {

using rttest::GameScenario;
using rttest::GameServer;
using rttest::GameServerOptions;
using shell::ClientSocket;

GameServerOptions Scenario(GameScenario scenario, int count = 10, std::size_t body = 16) {
  GameServerOptions o;
  o.scenario = scenario;
  o.count = count;
  o.bodySize = body;
  return o;
}

bool HasEvent(const Scripts& s, int code) {
  return std::find(s.events.begin(), s.events.end(), code) != s.events.end();
}

// Waits for any new event, a failed connect included, so callers check the code themselves where
// it matters. Counting from the events already recorded lets one recorder serve several connects.
// The ASSERT leaves only this helper, so after a timeout the calling test still runs on.
void ConnectAndWait(ClientSocket& c, Scripts& s) {
  const std::size_t before = s.events.size();
  c.Connect();
  ASSERT_TRUE(PumpUntil(c, [&] { return s.events.size() > before; })) << "no event after Connect";
}

// Counts what readdir returns, "." and ".." included, and gives 0 for a folder that can't be
// opened. The tests therefore compare two counts of /proc/self/task, which has one entry per
// thread, and don't read one count as a number of threads.
int Entries(const char* folder) {
  int n = 0;
  if (DIR* d = opendir(folder)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Holds a setting for one scope. The destructor unsets the key and doesn't bring back an earlier
// value, so guards for the same key must not be nested. Declared ahead of the client, a guard
// outlives it.
struct SettingGuard {
  std::string key;
  SettingGuard(std::string_view k, const std::string& value) : key(k) { engine::Config::Set(key, value); }
  ~SettingGuard() { engine::Config::Unset(key); }
};

TEST_F(SocketTest, FramesReadWithABadLengthAreDeliveredBeforeTheConnectionFails) {
  GameServer server(Scenario(GameScenario::CoalesceBadLength, 2, 5));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  ASSERT_TRUE(PumpUntil(c, [&] { return HasEvent(s, ClientSocket::kEventSocketError); }));
  // Extra frames give a late message or a second error event the chance to show up before the
  // exact comparisons below.
  Pump(c, 3);
  ASSERT_EQ(s.messages.size(), 2u);
  EXPECT_EQ(s.messages[0].serial, 1);
  EXPECT_EQ(s.messages[1].serial, 2);
  EXPECT_EQ(s.events, (std::vector<int>{0, 2}));
  EXPECT_EQ(log_.Count("invalid frame length 4294967295"), 1);
}

// The length that is checked covers the body plus 10 bytes. With a cap of 210, a body of 200 gives
// 210 and passes, while 201 gives 211, which is refused and logged under that number.
TEST_F(SocketTest, AFrameOfExactlyTheLengthLimitIsDelivered) {
  struct Case {
    int cap;
    std::size_t body;
    bool delivered;
  };
  const Case cases[] = {
      {210, 200, true},
      {210, 201, false},
      {ClientSocket::kDefaultMaxFrameBytes, ClientSocket::kDefaultMaxFrameBytes - 10, true},  // read in place
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    SettingGuard cap(ClientSocket::kMaxFrameSetting, std::to_string(k.cap));
    GameServer server(Scenario(GameScenario::Burst, 1, k.body));
    ClientSocket c(To(server.port()));
    Scripts s;
    s.Attach(c);
    ConnectAndWait(c, s);
    ASSERT_TRUE(PumpUntil(c, [&] { return !s.messages.empty() || HasEvent(s, ClientSocket::kEventSocketError); }));
    if (k.delivered) {
      ASSERT_EQ(s.messages.size(), 1u);
      ASSERT_EQ(s.messages[0].body.size(), k.body);
      // The expected byte is the serial plus the byte's position, cut to 8 bits. For serial 1 and
      // a body of 200 the last byte is 1 + 199 = 200. Checking the end of the body shows that the
      // whole frame arrived in place.
      EXPECT_EQ(s.messages[0].body[k.body - 1], static_cast<std::uint8_t>(1 + k.body - 1));
      EXPECT_FALSE(HasEvent(s, ClientSocket::kEventSocketError));
    } else {
      EXPECT_TRUE(s.messages.empty());
      EXPECT_EQ(log_.Count("invalid frame length " + std::to_string(k.body + 10)), 1);
    }
  }
}

TEST_F(SocketTest, PriorityMessagesQueuedWhileTheConnectionIsDownAreDroppedAndCounted) {
  GameServer reset(Scenario(GameScenario::Reset, 1));
  GameServer echo(Scenario(GameScenario::Echo));
  std::uint16_t port = reset.port();
  ClientSocket::Options o = To(0);
  // The endpoint reads port through a reference at the time it is called, so assigning port later
  // sends the same client to the other server. The variable must outlive the client.
  o.endpoint = [&port] { return ClientSocket::Endpoint{"127.0.0.1", port}; };
  ClientSocket c(o);
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  c.Send(0, 1, {});  // the server resets on it
  ASSERT_TRUE(PumpUntil(c, [&] { return HasEvent(s, ClientSocket::kEventSocketError); }));
  // Both are queued after the error event and before the connection is made again. The next Run
  // empties the priority queue and logs one line with the count, not one line per message.
  c.SendPriority(0, 50, {});
  c.SendPriority(0, 51, {});
  c.Run();
  EXPECT_EQ(c.PriorityCount(), 0u);
  EXPECT_EQ(log_.Count("ClientSocket.Run: 2 priority messages dropped"), 1);

  port = echo.port();
  c.Closed();
  ConnectAndWait(c, s);
  c.Send(0, 1001, Bytes("login"));
  ASSERT_TRUE(PumpUntil(c, [&] { return s.messages.size() == 1; }));
  // The echo server sees the second connection only, so its list would also hold 50 and 51 if they
  // had survived the drop.
  const auto got = echo.Received();
  ASSERT_EQ(got.size(), 1u) << "a dropped priority message went out on the next connection";
  EXPECT_EQ(got[0].id, 1001);
}

TEST_F(SocketTest, BytesWaitingToBeSentAreBoundedAndPastTheBoundTheSendFails) {
  SettingGuard bound(ClientSocket::kMaxSendSetting, "1048576");
  GameServerOptions o = Scenario(GameScenario::StopReading);
  GameServer server(o);
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  // 100 bodies of 65,536 bytes make 6,553,600 bytes against a bound of 1,048,576. The surplus
  // matters because the system's socket buffers take some bytes even when the peer reads nothing.
  for (int i = 1; i <= 100; ++i) c.Send(i, 1, shell::ByteArray(64 * 1024, 0x5a));
  ASSERT_TRUE(PumpUntil(c, [&] { return HasEvent(s, ClientSocket::kEventSocketError); }));
  EXPECT_EQ(log_.Count("ClientSocket.SendCallback: more than 1048576 bytes waiting to be sent"), 1);
  EXPECT_EQ(c.QueuedSerials().size(), 100u) << "numbered messages stay for the resend";
}

// The burst is 40 × 65,536 = 2,621,440 body bytes, far past the bound of 200,000, so the client
// can't take it all in before frames are delivered. The serial check at the end shows that the
// pause neither lost nor reordered a frame.
TEST_F(SocketTest, PastTheReceiveBoundReadingWaitsForDeliveryAndLosesNothing) {
  SettingGuard bound(ClientSocket::kMaxReceiveSetting, "200000");
  constexpr int kFrames = 40;
  constexpr std::size_t kBody = 64 * 1024;
  GameServer server(Scenario(GameScenario::Burst, kFrames, kBody));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  // The scripts take nothing for a while: the receive thread stops at the bound.
  std::this_thread::sleep_for(300ms);
  const std::size_t held = c.PendingMessages();
  EXPECT_GT(held, 0u);
  // The bound, plus what one read can complete past it.
  EXPECT_LE(held * (kBody + 14), 200000u + shell::FrameReader::kChunkBytes + kBody) << held << " frames held";
  ASSERT_TRUE(PumpUntil(
      c, [&] { return s.messages.size() >= kFrames; }, 20s));
  ASSERT_EQ(s.messages.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(s.messages[i].serial, i + 1);
    EXPECT_EQ(s.messages[i].body.size(), kBody);
  }
  EXPECT_FALSE(HasEvent(s, ClientSocket::kEventSocketError));
}

// Six connects leave one current connection and five superseded ones, one more than the four that
// may stay. Just the sixth connect therefore closes a connection and logs the line.
TEST_F(SocketTest, SupersededConnectionsAreKeptUpToTheSettingAndTheOldestIsClosed) {
  GameServer server(Scenario(GameScenario::Echo));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  for (int i = 0; i < 6; ++i) {
    c.Connect();
    // Connected on both ends (the client's connect event delivered), so it counts as superseded next round.
    ASSERT_TRUE(PumpUntil(
        c, [&] { return server.Connections() == i + 1 && s.events.size() == static_cast<std::size_t>(i + 1); }));
  }
  // The current one and four superseded ones stay; the oldest was closed.
  EXPECT_EQ(c.OpenConnections(), 5u);
  EXPECT_EQ(log_.Count("ClientSocket.Connect: more than 4 superseded connections are open; closing the oldest"), 1);
  // The server notices the close some time after the client has made it, so its count is polled
  // while the client's own count is checked at once.
  EXPECT_TRUE(PumpUntil(c, [&] { return server.OpenConnections() == 5; }));
}

TEST_F(SocketTest, ASupersededConnectionThatFailsRaisesNoEvent) {
  auto first = std::make_unique<GameServer>(Scenario(GameScenario::Echo));
  GameServer second(Scenario(GameScenario::Echo));
  std::uint16_t port = first->port();
  ClientSocket::Options o = To(0);
  o.endpoint = [&port] { return ClientSocket::Endpoint{"127.0.0.1", port}; };
  ClientSocket c(o);
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  port = second.port();
  c.Connect();
  // The second server must have accepted and the connect event must have been taken before the
  // first one stops. Otherwise the failure could hit a connection that is still the current one.
  ASSERT_TRUE(PumpUntil(c, [&] { return second.Connections() == 1 && c.QueuedEvents().empty(); }));
  Pump(c, 3);
  first->Stop();  // the superseded connection fails (a close or a reset, as the server's stop goes)
  // The log line proves that the old connection's failure was noticed. Without this wait, the lack
  // of an error event could just mean that nothing had happened yet.
  ASSERT_TRUE(PumpUntil(c, [&] { return log_.Count("ClientSocket.ReceiveSorket: ") == 1; }));
  Pump(c, 6);
  // Two connect events and no error. The echo that follows shows that the old failure didn't take
  // the current connection down with it.
  EXPECT_EQ(s.events, (std::vector<int>{0, 0}));
  c.Send(1, 1, Bytes("still here"));
  ASSERT_TRUE(PumpUntil(c, [&] { return s.messages.size() == 1; }));
  EXPECT_EQ(s.messages[0].body, Bytes("still here"));
}

TEST_F(SocketTest, ANetworkThreadOfItsOwnStopsJoinsAndStartsAgain) {
  GameServer server(Scenario(GameScenario::Echo));
  // Taken with the server already running and before the client or the network thread has started
  // anything, so what exceeds it later belongs to the connection under test.
  const int baseline = Entries("/proc/self/task");
  shell::NetworkThread net;
  // Install is given the address of a local, so the pointer is taken back with Install(nullptr)
  // after the last round, before net goes out of scope. The client sits in an inner block because
  // it must be gone before net.Stop().
  shell::NetworkThread::Install(&net);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      ClientSocket c(To(server.port()));
      Scripts s;
      s.Attach(c);
      ConnectAndWait(c, s);
      EXPECT_TRUE(net.IsRunning());
      c.Send(1, 1, Bytes("x"));
      ASSERT_TRUE(PumpUntil(c, [&] { return s.messages.size() == 1; }));
    }  // OnDestroy: closed, its receive thread joined
    net.Stop();
    EXPECT_FALSE(net.IsRunning());
    // The server's thread for the connection ends once it sees the close.
    for (int i = 0; i < 2000 && Entries("/proc/self/task") > baseline; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(Entries("/proc/self/task"), baseline) << "a thread outlived the stop";
  }
  shell::NetworkThread::Install(nullptr);
}

// The runtime's service: connections made while it runs use its thread; at the
// runtime's stop a client still connected is shut down before the thread is
// stopped and joined.
TEST_F(SocketTest, AsARuntimeServiceTheNetworkThreadShutsTheClientDownThenStops) {
  GameServer server(Scenario(GameScenario::Echo));
  const int baseline = Entries("/proc/self/task");
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  {
    engine::RuntimeOptions o;
    o.services.push_back(shell::MakeNetworkThreadService());
    // Leaving this block destroys the runtime, which stops its services while the client, declared
    // outside, is still alive and connected.
    engine::Runtime inner(std::move(o));
    ASSERT_NE(inner.FindService("network thread"), nullptr);
    EXPECT_EQ(Entries("/proc/self/task"), baseline + 1) << "started with the runtime";
    ConnectAndWait(c, s);
    c.Send(1, 1, Bytes("x"));
    ASSERT_TRUE(PumpUntil(c, [&] { return s.messages.size() == 1; }));
  }
  EXPECT_FALSE(c.IsConnected());
  EXPECT_EQ(c.OpenConnections(), 0u);
  // Message 1 was echoed but never acknowledged with ProtoClean, so it would still be queued if
  // the shutdown hadn't emptied the queue.
  EXPECT_TRUE(c.QueuedSerials().empty()) << "shut down as OnDestroy does";
  for (int i = 0; i < 2000 && Entries("/proc/self/task") > baseline; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(Entries("/proc/self/task"), baseline) << "a thread outlived the stop";
}

}  // namespace
}  // namespace sockettest
