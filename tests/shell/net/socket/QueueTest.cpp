// Acknowledgement, renumbering and the client's single instance, without a server.
#include "SocketTestSupport.h"

namespace sockettest {
namespace {

using shell::ClientSocket;

// Queues messages that differ only in their serial, with id 1 and an empty body.
void Queue(ClientSocket& c, std::initializer_list<std::int64_t> serials) {
  for (auto s : serials) c.Send(s, 1, {});
}

TEST_F(SocketTest, ReconnectionReviseRenumbersWhatTheServerHasNotSeen) {
  struct Case {
    std::vector<std::int64_t> queue, excluded;
    std::int64_t ul;
    std::vector<std::int64_t> after;
    std::int64_t returned;
  };
  // With {3, 6, 0, 8} and a server at 5, serial 3 is dropped as already seen and 0 as unnumbered,
  // then 6 and 8 become 6 and 7, and 7 is returned. Excluding 6 leaves just the old 8, which
  // becomes 6. Duplicates such as 7, 7 get a number each. When nothing is left, the server's own
  // serial comes back.
  const Case cases[] = {
      {{3, 6, 0, 8}, {}, 5, {6, 7}, 7},   {{3, 6, 0, 8}, {6}, 5, {6}, 6}, {{7, 7, 9}, {}, 5, {6, 7, 8}, 8},
      {{10, 7, 11}, {}, 5, {6, 7, 8}, 8}, {{1, 2}, {}, 9, {}, 9},
  };
  for (const auto& k : cases) {
    ClientSocket c(To(1));
    for (auto s : k.queue) c.Send(s, 1, {});
    c.ProtoCount(k.queue.back());  // moves the index; revise must reset it
    c.ReconnectionReviseProto(k.excluded);
    EXPECT_EQ(c.ReconnectionRevise(k.ul), k.returned);
    EXPECT_EQ(c.QueuedSerials(), k.after);
    EXPECT_EQ(c.SendMsgIndex(), 0);
  }
}

// The index is the number of queued messages counted as sent. ProtoCount(5) finds 5 in third place
// and sets it to 3. A serial that isn't queued leaves the index alone and is logged.
TEST_F(SocketTest, ProtoCountAndProtoCleanMoveTheIndexNeverBelowZero) {
  ClientSocket c(To(1));
  Queue(c, {3, 4, 5});
  c.ProtoCount(5);
  EXPECT_EQ(c.SendMsgIndex(), 3);
  c.ProtoCount(4);
  EXPECT_EQ(c.SendMsgIndex(), 2);  // 5 goes again
  c.ProtoCount(9);
  EXPECT_EQ(c.SendMsgIndex(), 2);
  EXPECT_EQ(log_.Count("ProtoCount 9"), 1);
  EXPECT_EQ(log_.Count("ProtoCount 4"), 1);

  c.ProtoCount(5);
  c.ProtoClean(9);  // not queued: nothing removed
  EXPECT_EQ(c.QueuedSerials(), (std::vector<std::int64_t>{3, 4, 5}));
  // Removes 3 and 4, so the index falls by the two removed messages, from 3 to 1, and still stands
  // just past 5.
  c.ProtoClean(4);
  EXPECT_EQ(c.QueuedSerials(), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(c.SendMsgIndex(), 1);

  c.ProtoClean(0);
  Queue(c, {6, 7});  // queued, index 0: the acknowledgement covers unsent messages
  c.ProtoClean(7);
  EXPECT_TRUE(c.QueuedSerials().empty());
  EXPECT_EQ(c.SendMsgIndex(), 0);

  Queue(c, {6, 7, 8});
  c.ProtoCount(6);
  // The index is 1 and two messages are removed. It stops at 0 instead of going to -1.
  c.ProtoClean(7);
  EXPECT_EQ(c.QueuedSerials(), (std::vector<std::int64_t>{8}));
  EXPECT_EQ(c.SendMsgIndex(), 0);
  // Serial 0 is never looked up in the queue: it clears the whole queue.
  c.ProtoClean(0);
  EXPECT_TRUE(c.QueuedSerials().empty());
}

// The constructor throws while another client is alive, and the first one remains the instance. A
// test therefore has to let one client go before it makes the next.
TEST_F(SocketTest, OneLiveInstance) {
  ClientSocket a(To(1));
  EXPECT_EQ(&ClientSocket::GetInstance(), &a);
  try {
    ClientSocket b(To(1));
    ADD_FAILURE() << "a second instance was made";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "单件实例错误");
  }
}

// There is no separator, so 1, 20 and 255 give "120255". An empty input still writes a line.
TEST_F(SocketTest, LogBytesWritesDecimalBytesRunTogether) {
  const std::uint8_t bytes[] = {1, 20, 255};
  ClientSocket::LogBytes(bytes);
  ClientSocket::LogBytes({});
  const auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "120255");
  EXPECT_EQ(lines[1], "");
}

// Before any connection, priority messages wait like the others. This differs from a connection
// that was lost, where Run drops them.
TEST_F(SocketTest, NothingIsSentOrDeliveredWhileNeverConnected) {
  ClientSocket c(To(1));
  Scripts s;
  s.Attach(c);
  Queue(c, {1, 0, 2});
  c.SendPriority(0, 9, {});
  Pump(c, 6);
  EXPECT_EQ(c.QueuedSerials(), (std::vector<std::int64_t>{1, 0, 2}));
  EXPECT_EQ(c.PriorityCount(), 1u);  // kept for the next connection
  EXPECT_TRUE(s.events.empty());
}

}  // namespace
}  // namespace sockettest
