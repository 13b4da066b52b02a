/*
 * Checks that a pool refuses to take an element back twice, hands out emptied lists and keeps its
 * active and inactive counts right through Recycle and Clear.
 */
#include "shell/ui/UiCollections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UiCollectionsTest, DoubleRecycleIsRefusedAndThePoolStaysSound) {
  std::vector<std::string> logged;
  engine::Log::SetSink([&](const engine::LogMessage& m) { logged.push_back(m.text); });
  int recycled = 0;
  shell::Pool<std::vector<int>> pool(nullptr, [&](std::vector<int>& l) {
    l.clear();
    ++recycled;
  });
  auto a = pool.Get();
  auto b = pool.Get();
  a->push_back(1);
  EXPECT_TRUE(pool.Recycle(a));
  EXPECT_TRUE(pool.Recycle(b));
  // b was recycled after a, so a check of the most recently freed element alone would miss this
  // one.
  EXPECT_FALSE(pool.Recycle(a)) << "a is already free, though not on top";
  EXPECT_FALSE(pool.Recycle(b));
  EXPECT_FALSE(pool.Recycle(nullptr));
  engine::Log::SetSink({});
  // Three recycles were refused but two lines are logged: null is turned down silently.
  EXPECT_EQ(logged, (std::vector<std::string>(
                        2, "Internal error. Trying to destroy object that is already released to pool.")));
  EXPECT_EQ(recycled, 2) << "a refused element is not recycled again";
  EXPECT_EQ(pool.inactiveCount(), 2);
  EXPECT_EQ(pool.activeCount(), 0);

  // Two takers get two different lists, emptied.
  auto x = pool.Get(), y = pool.Get();
  EXPECT_NE(x, y);
  EXPECT_TRUE(x->empty() && y->empty());
  auto z = pool.Get();
  // x and y reuse the two pooled lists, so z is the third ever made.
  EXPECT_EQ(pool.countAll(), 3);
  EXPECT_EQ(pool.activeCount(), 3);

  // Clearing while lists are out keeps the count of those out.
  pool.Recycle(z);
  pool.Clear();
  EXPECT_EQ(pool.activeCount(), 2);
  EXPECT_EQ(pool.inactiveCount(), 0);

  auto l = shell::ListPool<float>::Get();
  l->push_back(2);
  EXPECT_TRUE(shell::ListPool<float>::Recycle(l));
  EXPECT_TRUE(l->empty());
  EXPECT_EQ(shell::ListPool<float>::Get(), l);
}

}  // namespace
