// Numbered messages survive a server that drops the connection at random
// points: after each reconnection the scripts renumber from the server's last
// serial, and the server takes every message exactly once.
#include "SocketTestSupport.h"

#include <set>

namespace sockettest {
namespace {

using rttest::GameScenario;
using rttest::GameServer;
using shell::ClientSocket;

TEST_F(SocketTest, ReconnectionResendLosesAndDuplicatesNothing) {
  constexpr int kMessages = 10000;
  rttest::GameServerOptions o;
  o.scenario = GameScenario::Resume;
  o.dropMin = 1;
  o.dropMax = 400;
  o.seed = 7;
  GameServer server(o);
  ClientSocket c(To(server.port()));

  // The scripts' side: number every message, clean on acknowledgement,
  // hold sends until the server says where it stands, then renumber.
  std::int64_t last = 0;  // last serial handed out
  int queued = 0;         // logical messages queued so far
  int reconnects = 0;
  Scripts s;
  s.onMessage = [&](const Message& m) {
    if (m.id == rttest::kGameHelloId) {
      last = c.ReconnectionRevise(m.serial);
      c.IsSuspendSend(false);
    } else {
      c.ProtoClean(m.serial);
    }
  };
  s.onEvent = [&](int code) {
    if (code == ClientSocket::kEventSocketError || code == ClientSocket::kEventConnectFailed) {
      c.IsSuspendSend(true);
      c.Closed();
      ++reconnects;
      c.Connect();
    }
  };
  s.Attach(c);
  c.IsSuspendSend(true);
  c.Connect();

  const bool done = PumpUntil(
      c,
      [&] {
        for (int i = 0; i < 40 && queued < kMessages; ++i, ++queued) {
          const std::string body = std::to_string(queued);
          c.Send(++last, 5, Bytes(body));
        }
        return server.Received().size() >= static_cast<std::size_t>(kMessages);
      },
      120s);
  ASSERT_TRUE(done) << server.Received().size() << " of " << kMessages << " taken after " << reconnects
                    << " reconnections";
  EXPECT_GT(reconnects, 5) << "the server should have dropped the connection several times";
  EXPECT_EQ(server.Duplicates(), 0);
  EXPECT_EQ(server.Gaps(), 0);
  const auto got = server.Received();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kMessages));
  std::set<int> seen;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].serial, static_cast<std::int64_t>(i + 1));
    const int n = std::stoi(std::string(got[i].body.begin(), got[i].body.end()));
    EXPECT_EQ(n, static_cast<int>(i)) << "messages must keep their order";
    seen.insert(n);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kMessages));
}

}  // namespace
}  // namespace sockettest
