/*
 * Checks how log lines, posted work and frame hooks are held back and then run at a defined moment
 * on the calling thread. Each test constructs a Runtime first. Log lines written on other threads
 * wait for Log::DeliverQueued and posted functions wait for MainThread::Drain. Frame hooks run
 * when RunFrameHooks is called for their phase.
 */
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace engine;

namespace {
RuntimeOptions Quiet() {
  RuntimeOptions o;
  o.echo = false;
  return o;
}
}  // namespace

TEST(LogTest, LinesFromEightThreadsReachTheMainThreadHandlerInOrderPerThread) {
  Runtime runtime(Quiet());
  std::map<int, std::vector<int>> seen;
  std::thread::id handlerThread;
  Log::AddHandler([&](const LogMessage& m) {
    handlerThread = std::this_thread::get_id();
    int t = 0, n = 0;
    // Lines that do not parse into both numbers are ignored. The map needs no lock, since the
    // handler runs on the thread that owns it.
    if (std::sscanf(m.text.c_str(), "t%d n%d", &t, &n) == 2) seen[t].push_back(n);
  });
  constexpr int kThreads = 8, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int n = 0; n < kLines; ++n) Log::Error("t" + std::to_string(t) + " n" + std::to_string(n));
    });
  // Joining first means that all 4000 lines have been logged before the checks, so an empty map
  // cannot be a matter of timing.
  for (auto& th : threads) th.join();
  EXPECT_TRUE(seen.empty());  // nothing is handed over before the main thread asks
  Log::DeliverQueued();
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  ASSERT_EQ(seen.size(), size_t(kThreads));
  // Order is checked within each thread; how the threads' lines interleave is left open.
  for (auto& [t, lines] : seen) {
    ASSERT_EQ(lines.size(), size_t(kLines)) << "thread " << t;
    for (int n = 0; n < kLines; ++n) EXPECT_EQ(lines[n], n) << "thread " << t;
  }
}

TEST(LogTest, AHandlerThatLogsDoesNotReenterAndAThrowingHandlerIsContained) {
  Runtime runtime(Quiet());
  int depth = 0, maxDepth = 0, calls = 0;
  Log::AddHandler([&](const LogMessage& m) {
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    ++calls;
    // The first four calls each log one more line and the fifth does not, so the chain ends at
    // five. If the handler were re-entered, depth would reach 2.
    if (calls < 5) Log::Error("again " + m.text);
    --depth;
    // Thrown after depth has been lowered, so the counter stays balanced.
    if (m.text == "throw") throw std::runtime_error("handler broke");
  });
  Log::Error("first");
  // The nested line is queued, not handled inside the outer call, so the count is still 1.
  EXPECT_EQ(calls, 1);
  for (int frame = 0; frame < 10; ++frame) Log::DeliverQueued();  // one nested report per frame
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(maxDepth, 1);
  EXPECT_NO_THROW(Log::Error("throw"));
}

TEST(LogTest, CrossThreadWorkRunsOnTheMainThreadAtDrain) {
  Runtime runtime(Quiet());
  std::vector<int> order;
  std::thread([&] {
    for (int i = 0; i < 3; ++i) MainThread::Post([&order, i] { order.push_back(i); });
  }).join();
  EXPECT_TRUE(order.empty());
  // Drain returns how many functions it ran, and they ran in the order they were posted.
  EXPECT_EQ(MainThread::Drain(), 3);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

#include "engine/core/FrameHooks.h"

TEST(FrameHooksTest, HooksAddedOrRemovedWhileRunningTakeEffectAtTheNextPass) {
  Runtime runtime;
  std::vector<std::string> ran;
  // Zero stands for "not added yet"; the first hook uses it to choose between adding and removing.
  int second = 0;
  int first = engine::AddFrameHook(engine::FramePhase::AfterUpdate, [&] {
    ran.push_back("first");
    if (!second)
      second = engine::AddFrameHook(engine::FramePhase::AfterUpdate, [&] { ran.push_back("second"); });
    else
      engine::RemoveFrameHook(second);
  });
  engine::AddFrameHook(engine::FramePhase::EndOfFrame, [&] { ran.push_back("other phase"); });
  engine::RunFrameHooks(engine::FramePhase::AfterUpdate);
  // The hook added during this pass is not run in it.
  EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
  ran.clear();
  engine::RunFrameHooks(engine::FramePhase::AfterUpdate);  // "second" was removed before its turn
  EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
  ran.clear();
  // With both hooks gone the AfterUpdate pass adds nothing to the list, which leaves the entry
  // from the other phase.
  engine::RemoveFrameHook(first);
  engine::RunFrameHooks(engine::FramePhase::AfterUpdate);
  engine::RunFrameHooks(engine::FramePhase::EndOfFrame);
  EXPECT_EQ(ran, (std::vector<std::string>{"other phase"}));
}

TEST(FrameHooksTest, AHookAddedOnceIsAddedOncePerRuntimeAndAgainAfterItsRemoval) {
  // The address serves as the key, so its value does not matter; being static, it is the same for
  // both runtimes.
  static const char key = 0;
  int runs = 0;
  Runtime outer;
  int id = engine::AddFrameHookOnce(&key, engine::FramePhase::Early, [&] { ++runs; });
  // The second call returns the existing id and its function is dropped, otherwise the pass below
  // would add 100.
  EXPECT_EQ(engine::AddFrameHookOnce(&key, engine::FramePhase::Early, [&] { runs += 100; }), id);
  engine::RunFrameHooks(engine::FramePhase::Early);
  EXPECT_EQ(runs, 1);
  {
    Runtime inner;  // fresh hooks: the keyed hook is added to it as well
    engine::AddFrameHookOnce(&key, engine::FramePhase::Early, [&] { runs += 10; });
    engine::RunFrameHooks(engine::FramePhase::Early);
    // 1 + 10: the pass runs the inner runtime's hook and leaves the outer one alone.
    EXPECT_EQ(runs, 11);
  }
  // The inner runtime has ended, so this acts on the outer one again. Removal frees the key, and
  // the new function brings the total to 11 + 1000.
  engine::RemoveFrameHook(id);
  engine::AddFrameHookOnce(&key, engine::FramePhase::Early, [&] { runs += 1000; });
  engine::RunFrameHooks(engine::FramePhase::Early);
  EXPECT_EQ(runs, 1011);
}
