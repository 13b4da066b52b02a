// The client against the real game server: delivery, sending, events and
// every way the server misbehaves.
#include "SocketTestSupport.h"

#include "engine/core/Config.h"
#include "shell/launch/ServerConfig.h"

#include <dirent.h>

#include <future>
#include <random>

namespace sockettest {
namespace {

using rttest::GameScenario;
using rttest::GameServer;
using rttest::GameServerOptions;
using shell::ClientSocket;

// What count and body mean depends on the scenario: Burst with 3 and 0 yields three frames with
// empty bodies, while CloseAfter with 2 closes once two messages were handled.
GameServerOptions Scenario(GameScenario scenario, int count = 10, std::size_t body = 16) {
  GameServerOptions o;
  o.scenario = scenario;
  o.count = count;
  o.bodySize = body;
  return o;
}

// Connects and runs frames until event 0 reached the scripts.
void ConnectAndWait(ClientSocket& c, Scripts& s) {
  // Counting from the present size lets one client and one Scripts go through this helper
  // repeatedly, as the descriptor test does thirty times. A failed ASSERT in here leaves only the
  // helper, and the calling test goes on.
  const std::size_t before = s.events.size();
  c.Connect();
  ASSERT_TRUE(PumpUntil(c, [&] { return s.events.size() > before; })) << "no event after Connect";
  ASSERT_EQ(s.events[before], ClientSocket::kEventConnected);
}

bool HasEvent(const Scripts& s, int code) {
  return std::find(s.events.begin(), s.events.end(), code) != s.events.end();
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds, so a result
// is only good for comparing with another result of this function. It is 0 if the directory can't
// be opened.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

TEST_F(SocketTest, EchoDeliversInOrderAndEventsComeEveryThirdFrame) {
  GameServer server(Scenario(GameScenario::Echo));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  c.Connect();
  ASSERT_TRUE(PumpUntil(c, [&] { return !s.events.empty(); }));
  EXPECT_EQ(s.events, std::vector<int>{ClientSocket::kEventConnected});

  for (int i = 1; i <= 3; ++i) c.Send(i, 100 + i, Bytes("m" + std::to_string(i)));
  c.Send(0, 200, {});  // empty body: a frame of length 10
  ASSERT_TRUE(PumpUntil(c, [&] { return s.messages.size() == 4; }));
  // Index i holds message i + 1: for i = 0 that is serial 1, id 101 and body "m1".
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.messages[i].serial, i + 1);
    EXPECT_EQ(s.messages[i].id, 101 + i);
    EXPECT_EQ(s.messages[i].body, Bytes("m" + std::to_string(i + 1)));
  }
  EXPECT_EQ(s.messages[3].id, 200);
  EXPECT_TRUE(s.messages[3].body.empty());
}

TEST_F(SocketTest, ConnectGoesToTheServerConfiguration) {
  GameServer server(Scenario(GameScenario::Echo));
  // A client built without options takes its address from this static configuration, so the test
  // has to reset it at the end for the tests that follow.
  shell::ServerConfig::ChangeServerInfo("127.0.0.1", server.port());
  ClientSocket c;
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  // The client may see the connection before the server's accept loop counts it.
  EXPECT_TRUE(PumpUntil(c, [&] { return server.Connections() == 1; }));
  shell::ServerConfig::ResetForTests();
}

TEST_F(SocketTest, EventsReachTheScriptsOnlyOnEveryThirdRun) {
  GameServer server(Scenario(GameScenario::Echo));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  c.Connect();
  // Polls without running a frame. Pumping here would use up some of the three runs that are
  // counted below, and the event could be delivered too early.
  for (int i = 0; i < 5000 && c.QueuedEvents().empty(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(c.QueuedEvents(), std::vector<int>{0});
  Frame(c);
  Frame(c);
  EXPECT_TRUE(s.events.empty());
  Frame(c);
  EXPECT_EQ(s.events, std::vector<int>{0});
}

TEST_F(SocketTest, NormalSendsLeaveFiftyPerFrame) {
  GameServer server(Scenario(GameScenario::Echo));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);

  // With 50 sends per run, 120 messages need three runs: the index goes 50, 100, 120, and the
  // fourth run finds nothing left to send.
  for (int i = 1; i <= 120; ++i) c.Send(i, 1, {});
  std::vector<std::int32_t> indexes;
  for (int f = 0; f < 4; ++f) {
    c.Run();
    indexes.push_back(c.SendMsgIndex());
  }
  EXPECT_EQ(indexes, (std::vector<std::int32_t>{50, 100, 120, 120}));
  EXPECT_EQ(c.QueuedSerials().size(), 120u);  // numbered: kept until acknowledged

  // Empties the numbered queue. If its 120 entries had stayed, the sizes below would read 190,
  // 140, 120 instead of 70, 20, 0.
  c.ProtoClean(0);
  for (int i = 0; i < 120; ++i) c.Send(0, 2, {});
  std::vector<std::size_t> left;
  for (int f = 0; f < 3; ++f) {
    // Unnumbered messages leave the queue as they are sent, so here the queue size shows the
    // progress and not the send index.
    c.Run();
    left.push_back(c.QueuedSerials().size());
  }
  EXPECT_EQ(left, (std::vector<std::size_t>{70, 20, 0}));

  // 120 numbered and 120 unnumbered messages make 240. The numbered ones went first, so the first
  // 120 received must carry serials 1 to 120.
  ASSERT_TRUE(server.WaitReceived(240, 10s));
  const auto got = server.Received();
  for (int i = 0; i < 120; ++i) EXPECT_EQ(got[i].serial, i + 1) << "out of order at " << i;
}

TEST_F(SocketTest, UnnumberedMessagesGoOnceAndSuspendHoldsOnlyTheNormalQueue) {
  GameServer server(Scenario(GameScenario::Echo));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);

  // Serial 0 marks a message as unnumbered: it is dropped once sent. Of these four only 5 and 6
  // stay, and the index of 2 says that both have gone out.
  for (std::int64_t ul : {0, 5, 0, 6}) c.Send(ul, 1, {});
  c.Run();
  EXPECT_EQ(c.QueuedSerials(), (std::vector<std::int64_t>{5, 6}));
  EXPECT_EQ(c.SendMsgIndex(), 2);
  ASSERT_TRUE(server.WaitReceived(4, 5s));

  // While suspended, message 7 waits in the normal queue and the index stays at 2, but the
  // priority message still leaves. The server therefore has 4 + 1 = 5 messages before the
  // suspension ends and 6 after it.
  c.IsSuspendSend(true);
  c.Send(7, 1, {});
  c.SendPriority(0, 77, {});
  Pump(c, 3);
  EXPECT_EQ(c.PriorityCount(), 0u);
  EXPECT_EQ(c.SendMsgIndex(), 2);
  ASSERT_TRUE(server.WaitReceived(5, 5s));
  c.IsSuspendSend(false);
  c.Run();
  ASSERT_TRUE(server.WaitReceived(6, 5s));
  const auto got = server.Received();
  EXPECT_EQ(got[4].id, 77);
  EXPECT_EQ(got[5].serial, 7);
  // Gives a repeated message time to arrive; without the pause the size check could pass before a
  // duplicate showed up.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server.Received().size(), 6u) << "a sent message went again";
}

TEST_F(SocketTest, AcknowledgedMessagesLeaveTheQueue) {
  GameServer server(Scenario(GameScenario::Ack));
  ClientSocket c(To(server.port()));
  Scripts s;
  // The script acknowledges from inside the message callback, so the queue shrinks while the
  // client is still delivering.
  s.onMessage = [&](const Message& m) { c.ProtoClean(m.serial); };
  s.Attach(c);
  ConnectAndWait(c, s);
  for (int i = 1; i <= 5; ++i) c.Send(i, 3, Bytes("x"));
  ASSERT_TRUE(PumpUntil(c, [&] { return s.messages.size() == 5; }));
  EXPECT_TRUE(c.QueuedSerials().empty());
  // The index counts entries at the front of the queue that were already sent, so it has to fall
  // back from 5 to 0 as those entries are removed.
  EXPECT_EQ(c.SendMsgIndex(), 0);
}

TEST_F(SocketTest, FramesArriveWholeHoweverTheStreamIsCut) {
  struct Case {
    GameScenario scenario;
    int frames;
    std::size_t body;
  };
  const Case cases[] = {
      {GameScenario::Split, 3, 5},                                        // one byte per segment
      {GameScenario::Coalesce, 300, 20},                                  // many frames in one write
      {GameScenario::Burst, 2000, 100},     {GameScenario::Burst, 3, 0},  // length 10: empty bodies
      {GameScenario::Burst, 4, 300 * 1024},                               // frames larger than a read
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(rttest::GameScenarioName(k.scenario));
    GameServer server(Scenario(k.scenario, k.frames, k.body));
    ClientSocket c(To(server.port()));
    Scripts s;
    s.Attach(c);
    c.Connect();
    // Waits for at least the expected number and then asserts the exact one, so a surplus frame
    // delivered by then fails the test rather than stalling the wait.
    ASSERT_TRUE(PumpUntil(c, [&] { return s.messages.size() >= static_cast<std::size_t>(k.frames); }));
    ASSERT_EQ(s.messages.size(), static_cast<std::size_t>(k.frames));
    for (int i = 0; i < k.frames; ++i) {
      const auto& m = s.messages[i];
      ASSERT_EQ(m.serial, i + 1);
      ASSERT_EQ(m.id, 7);
      ASSERT_EQ(m.body.size(), k.body);
      // The server fills byte j of frame i with i + 1 + j, cut to eight bits: frame 0 starts 1, 2,
      // 3, and a sum of 256 wraps to 0. A byte lost or doubled at a segment border shifts the
      // pattern and is caught.
      for (std::size_t j = 0; j < k.body; ++j) ASSERT_EQ(m.body[j], static_cast<std::uint8_t>(i + 1 + j));
    }
  }
}

TEST_F(SocketTest, ABadFrameLengthClosesTheConnectionWithOneEvent) {
  struct Case {
    GameServerOptions server;
    const char* logged;
    // Largest frame length to configure for the case; 0 leaves the setting alone.
    int cap;
  };
  GameServerOptions nine = Scenario(GameScenario::ShortLength);
  GameServerOptions zero = Scenario(GameScenario::ShortLength);
  zero.badLength = 0;
  // A body of 200 plus 10 bytes of serial and id gives the length 210, well formed but above the
  // cap of 100 set for this case.
  GameServerOptions overCap = Scenario(GameScenario::Burst, 1, 200);
  const Case cases[] = {
      {nine, "invalid frame length 9", 0},
      {zero, "invalid frame length 0", 0},
      {Scenario(GameScenario::HugeLength), "invalid frame length 4294967295", 0},
      {overCap, "invalid frame length 210", 100},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.logged);
    // Set before the client is built and removed at the end of the round, so that the cap applies
    // to this case only.
    if (k.cap) engine::Config::Set(ClientSocket::kMaxFrameSetting, std::to_string(k.cap));
    GameServer server(k.server);
    ClientSocket c(To(server.port()));
    Scripts s;
    s.Attach(c);
    ConnectAndWait(c, s);
    ASSERT_TRUE(PumpUntil(c, [&] { return HasEvent(s, ClientSocket::kEventSocketError); }));
    // Events come on every third run, so six more frames hold two deliveries, enough for a second
    // error event to show up if one was raised.
    Pump(c, 6);
    EXPECT_EQ(s.events, (std::vector<int>{0, 2}));
    EXPECT_TRUE(s.messages.empty());
    EXPECT_EQ(log_.Count(k.logged), 1);
    engine::Config::Unset(ClientSocket::kMaxFrameSetting);
  }
}

TEST_F(SocketTest, AnOrderlyCloseByTheServerRaisesEventTwo) {
  GameServer server(Scenario(GameScenario::CloseAfter, 2));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  c.Send(1, 1, Bytes("a"));
  c.Send(2, 1, Bytes("b"));
  ASSERT_TRUE(PumpUntil(c, [&] { return HasEvent(s, ClientSocket::kEventSocketError); }));
  EXPECT_EQ(s.messages.size(), 2u) << "frames before the close are delivered";
  EXPECT_EQ(log_.Count("ClientSocket.ReceiveSorket: the server closed the connection"), 1);
  EXPECT_TRUE(c.IsConnected()) << "only Closed clears the connected state";
}

TEST_F(SocketTest, AResetIsLoggedStoredInSocketCodeAndRaisedOnce) {
  // Fifty entries already stored: the oldest one makes room.
  std::string stored;
  // Stores the entries old0 to old49 in the same layout the client writes, since the entries are
  // counted by that marker below.
  for (int i = 0; i < 50; ++i) stored += "\n             Socket链接错误Code码 :1   触发时间:old" + std::to_string(i);
  engine::io::Settings::Default().SetString("SocketCode", stored);

  GameServer server(Scenario(GameScenario::Reset, 1));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  c.Send(1, 1, {});
  // Sends after the reset fail too: still one event.
  ASSERT_TRUE(PumpUntil(c, [&] { return !c.QueuedEvents().empty() || HasEvent(s, 2); }));
  c.Send(2, 1, {});
  c.Send(3, 1, {});
  Pump(c, 6);
  EXPECT_EQ(s.events, (std::vector<int>{0, 2}));
  EXPECT_EQ(log_.Count("ClientSocket.ReceiveSorket: Connection reset by peer"), 1);
  const std::string code = engine::io::Settings::Default().GetString("SocketCode");
  const std::string marker = "\n             Socket链接错误Code码 :";
  int entries = 0;
  for (auto at = code.find(marker); at != std::string::npos; at = code.find(marker, at + 1)) ++entries;
  // Fifty stored entries plus the new one would be 51; dropping old0 brings the count back to 50.
  EXPECT_EQ(entries, 50);
  EXPECT_EQ(code.find("old0"), std::string::npos);
  EXPECT_NE(code.find("old1"), std::string::npos);
  const auto last = code.rfind(marker);
  // 104 is ECONNRESET on Linux. The six characters compared are its three digits and the three
  // spaces that follow.
  EXPECT_EQ(code.substr(last + marker.size(), 3 + 3), "104   ");
  // Searching from the last marker onward keeps the check to the newest entry.
  EXPECT_NE(code.find("触发时间:20", last), std::string::npos);
}

TEST_F(SocketTest, AReceiveTimeOutIsStoredAsCode110) {
  GameServer server(Scenario(GameScenario::Echo));
  // The echo server answers only what it is sent, and this test sends nothing, so the receive side
  // stays idle until the 150 ms run out. The stored code 110 is ETIMEDOUT on Linux.
  ClientSocket c(To(server.port(), 150ms));
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  ASSERT_TRUE(PumpUntil(c, [&] { return HasEvent(s, ClientSocket::kEventSocketError); }));
  EXPECT_NE(engine::io::Settings::Default().GetString("SocketCode").find("Code码 :110   "), std::string::npos);
  EXPECT_EQ(log_.Count("ClientSocket.ReceiveSorket: Connection timed out"), 1);
}

TEST_F(SocketTest, AServerThatStopsReadingTimesTheSendOut) {
  GameServerOptions o = Scenario(GameScenario::StopReading);
  o.heartbeat = 20ms;  // the receive side stays busy: only the send can time out
  GameServer server(o);
  ClientSocket c(To(server.port(), 1000ms));
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  // 48 MiB: far beyond the socket buffers, and below the send bound (64 MiB),
  // so only the time-out can end the connection.
  for (int i = 1; i <= 48; ++i) c.Send(i, 1, shell::ByteArray(1 << 20, 0x5a));
  Pump(c, 2);  // Run still returns
  ASSERT_TRUE(PumpUntil(
      c, [&] { return HasEvent(s, ClientSocket::kEventSocketError); }, 20s));
  // The two log checks together tell which side gave up: one time-out logged by the send callback,
  // and nothing by the receive side.
  EXPECT_EQ(log_.Count("ClientSocket.SendCallback: Connection timed out"), 1);
  EXPECT_EQ(log_.Count("ClientSocket.ReceiveSorket"), 0);
  EXPECT_GT(s.messages.size(), 0u) << "heartbeats were delivered meanwhile";
}

TEST_F(SocketTest, MessagesSentBeforeADelayedAcceptArriveInOrder) {
  GameServerOptions o = Scenario(GameScenario::DelayedAccept);
  o.acceptDelay = 150ms;
  GameServer server(o);
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  // The operating system completes a TCP connect while it waits in the listen queue, so event 0
  // can arrive before the server accepts. The messages below may thus be sent to a server that
  // isn't reading yet.
  ConnectAndWait(c, s);
  for (int i = 1; i <= 10; ++i) c.Send(i, 1, Bytes(std::to_string(i)));
  ASSERT_TRUE(PumpUntil(c, [&] { return s.messages.size() == 10; }));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.messages[i].serial, i + 1);
}

TEST_F(SocketTest, ARefusedFirstAttemptIsOnlyLoggedALaterOneRaisesEventOne) {
  const std::uint16_t refused = GameServer::RefusedPort();
  {
    ClientSocket c(To(refused));
    Scripts s;
    s.Attach(c);
    c.Connect();
    ASSERT_TRUE(PumpUntil(c, [&] { return log_.Count("ConnectCallback:") == 1; }));
    // Two event deliveries pass, so the empty list means that the failure raised nothing, not that
    // an event is still waiting.
    Pump(c, 6);
    EXPECT_TRUE(s.events.empty());
    EXPECT_FALSE(c.IsConnected());
    EXPECT_EQ(log_.Count("ConnectCallback:Connection refused"), 1);
  }
  GameServer server(Scenario(GameScenario::Reset, 1));
  std::uint16_t port = server.port();
  ClientSocket::Options o = To(0);
  // The hook supplies the address in place of the port 0 given above. It captures the port by
  // reference, so changing the variable redirects the next Connect; the variable must therefore
  // outlive the client.
  o.endpoint = [&port] { return ClientSocket::Endpoint{"127.0.0.1", port}; };
  ClientSocket c(o);
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  c.Send(1, 1, {});  // the server resets on it
  ASSERT_TRUE(PumpUntil(c, [&] { return HasEvent(s, ClientSocket::kEventSocketError); }));
  // Event 2 does not clear the connected state, which only Closed does. That is what makes this
  // refusal raise event 1, where the same refusal on a new client was only logged.
  port = refused;
  c.Connect();  // still counted connected: the failure is an event
  ASSERT_TRUE(PumpUntil(c, [&] { return HasEvent(s, ClientSocket::kEventConnectFailed); }));
  EXPECT_EQ(s.events, (std::vector<int>{0, 2, 1}));
}

TEST_F(SocketTest, AnUnusableServerAddressFailsTheAttempt) {
  // A port ends at 65535. The value is checked when the attempt is made, and as this is a first
  // attempt, the failure is logged without an event.
  shell::ServerConfig::Port = 70000;
  ClientSocket c;
  Scripts s;
  s.Attach(c);
  c.Connect();
  Pump(c, 6);
  EXPECT_EQ(log_.Count("ConnectCallback:ServerConfig.Port out of range: 70000"), 1);
  EXPECT_TRUE(s.events.empty());
  shell::ServerConfig::ResetForTests();
}

TEST_F(SocketTest, EachEventIsDeliveredOnceEvenWhenTheCallbackThrows) {
  GameServer server(Scenario(GameScenario::Reset, 1));
  std::uint16_t port = server.port();
  ClientSocket::Options o = To(0);
  o.endpoint = [&port] { return ClientSocket::Endpoint{"127.0.0.1", port}; };
  ClientSocket c(o);
  Scripts s;
  // The event is recorded even though the script throws, so the list below still contains the 2. A
  // second delivery of it would show there as another 2.
  s.onEvent = [](int code) {
    if (code == 2) throw std::runtime_error("script failed on 2");
  };
  s.Attach(c);
  c.Connect();
  // Sleeps instead of pumping so that no frame is counted yet. Events 0 and 2 have to be queued
  // together before the third run, or they would not form the one batch this test is about.
  for (int i = 0; i < 5000 && c.QueuedEvents().empty(); ++i) std::this_thread::sleep_for(1ms);
  c.Send(1, 1, {});  // the server resets on it
  c.Run();           // first frame: sends, delivers no event yet
  for (int i = 0; i < 5000 && c.QueuedEvents().size() < 2; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(c.QueuedEvents(), (std::vector<int>{0, 2}));
  Pump(c, 2);  // third frame: one batch [0, 2]
  port = GameServer::RefusedPort();
  c.Connect();
  for (int i = 0; i < 5000 && c.QueuedEvents().empty(); ++i) std::this_thread::sleep_for(1ms);
  // Three more frames reach the next delivery, which must hold event 1 alone: neither the failed 2
  // nor the 0 before it comes back.
  Pump(c, 3);
  EXPECT_EQ(s.events, (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(log_.Count("script failed on 2"), 1);
}

TEST_F(SocketTest, AFailingMessageCallbackDoesNotStopTheOthers) {
  GameServer server(Scenario(GameScenario::Burst, 5, 1));
  ClientSocket c(To(server.port()));
  Scripts s;
  // Message 2 fails in the middle of the burst, so messages 3 to 5 arriving shows that the failure
  // is contained to one callback. The failing message is counted among the five as well.
  s.onMessage = [](const Message& m) {
    if (m.serial == 2) throw std::runtime_error("bad message");
  };
  s.Attach(c);
  c.Connect();
  ASSERT_TRUE(PumpUntil(c, [&] { return s.messages.size() == 5; }));
  EXPECT_EQ(log_.Count("bad message"), 1);
}

TEST_F(SocketTest, RunCalledFromACallbackIsIgnored) {
  GameServer server(Scenario(GameScenario::Burst, 3, 1));
  ClientSocket c(To(server.port()));
  Scripts s;
  // Each of the three messages makes a nested call, yet the expected log count is 1: the refusal
  // is not logged every time.
  s.onMessage = [&](const Message&) { c.Run(); };
  s.Attach(c);
  c.Connect();
  ASSERT_TRUE(PumpUntil(c, [&] { return s.messages.size() == 3; }));
  EXPECT_EQ(log_.Count("ClientSocket.Run: called from inside a callback"), 1);
}

TEST_F(SocketTest, ConnectsOverIpv6ThroughTheAddressHook) {
  GameServer server(Scenario(GameScenario::Echo));
  if (!server.hasIpv6()) GTEST_SKIP() << "no IPv6 loopback";
  ClientSocket::Options o = To(server.port());
  o.endpoint = [&] { return ClientSocket::Endpoint{"game.invalid", server.port()}; };
  // The hook answers with an address and its family joined by "&&". Names under .invalid are
  // reserved not to resolve, so the connect can succeed only through the address returned here.
  o.ipv6 = [](const std::string&, const std::string&) { return std::string("::1&&ipv6"); };
  ClientSocket c(o);
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  c.Send(1, 1, Bytes("v6"));
  ASSERT_TRUE(PumpUntil(c, [&] { return s.messages.size() == 1; }));
  EXPECT_EQ(s.messages[0].body, Bytes("v6"));
}

TEST_F(SocketTest, ClosedStopsSendingAndASupersededSocketStillDelivers) {
  GameServer server(Scenario(GameScenario::Echo));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  c.Send(1, 1, Bytes("one"));
  // Send only queues; it is Run that hands the message to a socket. Without this frame the message
  // would still be waiting when the second Connect replaces the connection, and no echo would come
  // from the first.
  c.Run();      // sent on the first connection
  c.Connect();  // the first one keeps delivering its echo
  // Two events are expected because either Connect raises its own event 0, while the echo comes
  // once.
  ASSERT_TRUE(PumpUntil(c, [&] { return s.messages.size() == 1 && s.events.size() == 2; }));
  EXPECT_EQ(s.messages[0].body, Bytes("one"));
  c.Closed();
  EXPECT_FALSE(c.IsConnected());
  c.Send(2, 1, {});
  Pump(c, 6);
  // Message 1 was sent and is kept, so the index is 1. Message 2 joins the queue behind it, but
  // the index doesn't move past it.
  EXPECT_EQ(c.SendMsgIndex(), 1) << "nothing is sent after Closed";
  EXPECT_EQ(s.events, (std::vector<int>{0, 0})) << "a client-side close raises nothing";
}

TEST_F(SocketTest, OnDestroyWithAConnectionUpForgetsEverything) {
  GameServer server(Scenario(GameScenario::Echo));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);
  c.Send(1, 1, Bytes("x"));
  c.Run();
  ASSERT_TRUE(server.WaitReceived(1, 5s));
  // Waits without running a frame, so the echo stays in the pending list. OnDestroy then has
  // something to drop there as well as in the normal and priority queues filled next.
  for (int i = 0; i < 2000 && c.PendingMessages() == 0; ++i) std::this_thread::sleep_for(1ms);
  c.Send(2, 1, {});
  c.SendPriority(0, 1, {});
  c.OnDestroy();
  EXPECT_FALSE(c.IsConnected());
  EXPECT_TRUE(c.QueuedSerials().empty());
  EXPECT_EQ(c.PriorityCount(), 0u);
  EXPECT_EQ(c.PendingMessages(), 0u);
  Pump(c, 6);
  EXPECT_TRUE(s.messages.empty()) << "callbacks are forgotten";
  EXPECT_EQ(s.events, std::vector<int>{0});
}

TEST_F(SocketTest, RepeatedConnectsDoNotLeakDescriptors) {
  {
    ClientSocket c(To(GameServer::RefusedPort()));
    // The network thread's own descriptors are made on first use.
    c.Connect();
    ASSERT_TRUE(PumpUntil(c, [&] { return log_.Count("ConnectCallback:") == 1; }));
    // Taken after one complete failed attempt, so descriptors that the network thread keeps for
    // good are part of the baseline and not mistaken for a leak.
    const int before = OpenDescriptors();
    for (int i = 0; i < 300; ++i) {
      c.Connect();
      c.Run();
    }
    // Sockets are not necessarily closed by the time Connect returns, hence polling until the
    // count is back at the baseline instead of checking it once.
    EXPECT_TRUE(PumpUntil(c, [&] { return OpenDescriptors() <= before; }))
        << OpenDescriptors() - before << " descriptors left after failed connects";
  }
  GameServer server(Scenario(GameScenario::Echo));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  // The second half repeats the check with connects that succeed. The baseline is taken before the
  // first of them, so whatever the thirty rounds leave open stands out.
  const int serverBase = OpenDescriptors();
  for (int i = 0; i < 30; ++i) {
    ConnectAndWait(c, s);
    c.Closed();
  }
  EXPECT_TRUE(PumpUntil(c, [&] { return OpenDescriptors() <= serverBase; }))
      << OpenDescriptors() - serverBase << " descriptors left after Connect/Closed";
}

TEST_F(SocketTest, ConnectAndClosedInQuickSuccessionLeaveNothingBehind) {
  GameServer server(Scenario(GameScenario::Burst, 20, 64));
  ClientSocket c(To(server.port()));
  Scripts s;
  s.Attach(c);
  ConnectAndWait(c, s);  // the network thread's descriptors exist from here on
  c.Closed();
  // The first connection must be gone on the server side before the baseline is taken, or its
  // descriptors could raise the baseline and hide a leak.
  ASSERT_TRUE(PumpUntil(c, [&] { return server.OpenConnections() == 0; }));
  const int base = OpenDescriptors();
  // A fixed seed gives the same waits on every run. They range from 0 to 1999 microseconds, so
  // that Closed falls at different stages of the connect, the receive and the delivery.
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    c.Connect();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 2000);
    while (std::chrono::steady_clock::now() < until) Frame(c);
    c.Send(round + 1, 1, {});
    c.Closed();
    EXPECT_FALSE(c.IsConnected());
  }
  // No completion may count a closed connection as connected afterwards.
  Pump(c, 20);
  // Lets late completions from the network thread arrive, and the frames after it give them a
  // chance to take effect before the state is checked.
  std::this_thread::sleep_for(30ms);
  Pump(c, 3);
  EXPECT_FALSE(c.IsConnected());
  EXPECT_TRUE(PumpUntil(c, [&] { return OpenDescriptors() <= base; }))
      << OpenDescriptors() - base << " descriptors left";
}

TEST_F(SocketTest, AConnectCompletingAfterClosedIsDropped) {
  GameServer server(Scenario(GameScenario::Echo));
  std::promise<void> entered, release;
  // The hook is kept as a copyable callable, and a plain future can't be copied; the shared one
  // can.
  auto released = release.get_future().share();
  ClientSocket::Options o = To(server.port());
  // Holds the client between a successful connect and its own handling of it, which makes the race
  // repeatable. The promise can be set only once, so the test must connect only once.
  o.onConnectCompleted = [&entered, released] {
    entered.set_value();
    released.wait();
  };
  ClientSocket c(o);
  Scripts s;
  s.Attach(c);
  c.Connect();
  entered.get_future().wait();  // the connect succeeded; the client has not acted on it yet
  c.Closed();
  // Must come after Closed, because the completion has to find the client already closed. Without
  // the release the hook would wait for good.
  release.set_value();
  // No connection is open before the server accepts either, so the first condition is needed to
  // tell a connection that was closed from one that hasn't arrived yet.
  EXPECT_TRUE(PumpUntil(c, [&] { return server.Connections() == 1 && server.OpenConnections() == 0; }))
      << "the dropped connection was not closed";
  Pump(c, 6);
  EXPECT_FALSE(c.IsConnected());
  EXPECT_TRUE(s.events.empty()) << "no event 0 after Closed";
}

}  // namespace
}  // namespace sockettest
