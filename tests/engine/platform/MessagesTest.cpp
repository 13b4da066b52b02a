/*
 * Tests the queue that carries platform messages, sent from any thread, to receivers on the main
 * thread. SendMessage only queues; world.Step delivers what was waiting at the start of the frame,
 * in sending order, to the receiver registered for that object and method. Missing receivers and
 * exceptions become log entries, which the fixture collects.
 */
#include "engine/platform/Messages.h"

#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <thread>

using namespace engine::platform;

namespace {
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps warnings and errors only, so ordinary log lines do not upset the counts.
    engine::Log::AddHandler([this](const engine::LogMessage& m) {
      if (m.type != engine::LogType::Log) logged.push_back(m.text);
    });
  }
  // The queue is reached through a global function, so receivers holding references to a finished
  // test's locals must not stay in it. An id may already be gone, as when a receiver has
  // unregistered itself.
  void TearDown() override {
    for (int id : ids) Messages().Unregister(id);
  }
  int Receive(const std::string& object, const std::string& method, MessageQueue::Receiver r) {
    ids.push_back(Messages().Register(object, method, std::move(r)));
    return ids.back();
  }
  // Before the runtime: its log handler and world go first.
  std::vector<std::string> logged;
  std::vector<int> ids;
  engine::Runtime runtime{rttest::QuietOptions(false)};  // log, main thread, object table
  engine::World world;
};

TEST_F(MessagesTest, TenThousandFromAnotherThreadArriveInOrderInOneFrame) {
  std::vector<std::string> got;
  std::vector<bool> onMain;
  Receive("SDKManager", "JavaEvent", [&](const std::string& text) {
    got.push_back(text);
    onMain.push_back(engine::MainThread::IsCurrent());
  });
  std::thread sender([] {
    for (int i = 0; i < 10000; ++i) SendMessage("SDKManager", "JavaEvent", "m" + std::to_string(i));
  });
  // Joining first makes the next check meaningful: all the messages are queued by then, and still
  // none has been delivered.
  sender.join();
  EXPECT_TRUE(got.empty());  // nothing before the frame starts
  world.Step(0.02);
  ASSERT_EQ(got.size(), 10000u);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(got[i], "m" + std::to_string(i));
  EXPECT_EQ(std::count(onMain.begin(), onMain.end(), false), 0);
  world.Step(0.02);
  EXPECT_EQ(got.size(), 10000u);
}

TEST_F(MessagesTest, ReceiversAreFoundByObjectAndMethod) {
  std::vector<std::string> got;
  Receive("A", "M", [&](const std::string& t) { got.push_back("A.M " + t); });
  Receive("A", "N", [&](const std::string& t) { got.push_back("A.N " + t); });
  Receive("B", "M", [&](const std::string& t) { got.push_back("B.M " + t); });
  SendMessage("A", "M", "1");
  SendMessage("B", "M", "2");
  SendMessage("A", "N", "3");
  SendMessage("A", "M", "4");
  SendMessage("C", "M", "5");
  world.Step(0.02);
  // Delivery follows the order of sending across receivers; it is not grouped by receiver.
  EXPECT_EQ(got, (std::vector<std::string>{"A.M 1", "B.M 2", "A.N 3", "A.M 4"}));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], "platform message for C.M: no such receiver; dropped");
}

TEST_F(MessagesTest, AReceiverThatFailsSendsOrLeavesDoesNotDisturbTheOthers) {
  std::vector<std::string> got;
  int self = 0;
  // The lambda holds self by reference and reads it only during delivery, when Register's id has
  // already been stored.
  self = Receive("R", "M", [&](const std::string& t) {
    got.push_back(t);
    if (t == "boom") throw std::runtime_error("bad text");
    if (t == "again") SendMessage("R", "M", "later");
    if (t == "leave") Messages().Unregister(self);
  });
  for (const char* t : {"a", "boom", "b", "again", "leave", "after-leave"}) SendMessage("R", "M", t);
  world.Step(0.02);
  // The throw after "boom" does not stop "b", and leaving takes effect at once, so "after-leave"
  // finds no receiver in the same frame.
  EXPECT_EQ(got, (std::vector<std::string>{"a", "boom", "b", "again", "leave"}));
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], "platform message for R.M: bad text");
  EXPECT_EQ(logged[1], "platform message for R.M: no such receiver; dropped");
  // "later" was sent while delivering and waits for the next frame, which
  // finds no receiver any more.
  world.Step(0.02);
  EXPECT_EQ(got.size(), 5u);
  EXPECT_EQ(logged.size(), 3u);
}

}  // namespace
