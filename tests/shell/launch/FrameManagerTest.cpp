/*
 * Checks frame-counted timers: FrameTick::Create registers a callback with the shared
 * FrameManager, and each Update is one pass that lowers the counts and fires those that run out.
 * Fired names are collected in the fixture, so order and repeats show up in one vector.
 */
#include "shell/launch/FrameManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shell;

namespace {
class FrameManagerTest : public ::testing::Test {
 protected:
  // The callbacks from Fire hold a pointer to the fixture, so the manager is reset while the
  // fixture is still alive.
  void TearDown() override { FrameManager::ResetForTests(); }
  std::vector<std::string> fired;
  EventUtils::Event Fire(std::string name) {
    return [this, name] { fired.push_back(name); };
  }
};

TEST_F(FrameManagerTest, CountsDownInPasses) {
  auto one = FrameTick::Create(1, Fire("one"));
  auto three = FrameTick::Create(3, Fire("three"));
  auto none = FrameTick::Create(2, nullptr);
  EXPECT_EQ(FrameManager::GetInstance().Count(), 3u);
  FrameManager::GetInstance().Update();
  EXPECT_EQ(fired, (std::vector<std::string>{"one"}));
  EXPECT_TRUE(one->IsDestroyed());
  FrameManager::GetInstance().Update();
  FrameManager::GetInstance().Update();
  FrameManager::GetInstance().Update();
  EXPECT_EQ(fired, (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(FrameManager::GetInstance().Count(), 0u);
}

TEST_F(FrameManagerTest, NonPositiveCountsFireAtOnceAndAreNeverListed) {
  for (int n : {0, -5}) {
    auto t = FrameTick::Create(n, Fire("now" + std::to_string(n)));
    EXPECT_TRUE(t->IsDestroyed());
    // Destroying a timer that has already fired is allowed and does not fire it again.
    t->Destroy();
  }
  EXPECT_EQ(fired, (std::vector<std::string>{"now0", "now-5"}));
  EXPECT_EQ(FrameManager::GetInstance().Count(), 0u);
}

TEST_F(FrameManagerTest, TimersAddedDuringAPassWaitAndCancelledOnesNeverFire) {
  std::shared_ptr<FrameTick> b, late;
  // b is captured by reference because it is created after a; it is set by the time Update runs
  // the callback.
  auto a = FrameTick::Create(1, [&] {
    fired.push_back("a");
    b->Destroy();                               // cancels a timer later in the same pass
    late = FrameTick::Create(1, Fire("late"));  // waits for the next pass
  });
  b = FrameTick::Create(1, Fire("b"));
  FrameManager::GetInstance().Update();
  EXPECT_EQ(fired, (std::vector<std::string>{"a"}));
  FrameManager::GetInstance().Update();
  EXPECT_EQ(fired, (std::vector<std::string>{"a", "late"}));
}

TEST_F(FrameManagerTest, AThrowingCallbackFiresOnceOnly) {
  int calls = 0;
  // The returned pointer is dropped, so the manager's own reference has to keep the timer alive
  // until its pass.
  FrameTick::Create(1, [&] {
    ++calls;
    throw std::runtime_error("script error");
  });
  EXPECT_THROW(FrameManager::GetInstance().Update(), std::runtime_error);
  FrameManager::GetInstance().Update();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(FrameManager::GetInstance().Count(), 0u);
}

TEST_F(FrameManagerTest, OneInstanceOnly) {
  FrameManager::GetInstance();
  EXPECT_THROW({ FrameManager second; }, std::logic_error);
}
}  // namespace
