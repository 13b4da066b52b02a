/*
 * Turns future fire times into whole-millisecond delays and then into calls on a platform bridge.
 * The delay rule is checked first on its own, then through a scheduler whose clock is fixed. The
 * bridge replies are registered before the scheduler uses them, and the recorded calls are
 * compared at the end.
 */
#include "engine/platform/FakeBridge.h"
#include "engine/platform/NotificationScheduler.h"

#include <gtest/gtest.h>

using namespace engine::platform;
using namespace std::chrono;

namespace {

TEST(NotificationSchedulerTest, DelaysAreWholeMillisecondsRoundedUpFromOneNow) {
  const system_clock::time_point now = system_clock::time_point(seconds(1'700'000'000));
  // An empty delay means nothing is to be scheduled. 1,500,200 µs is 1500.2 ms and rounds up to
  // 1501, while exactly 1500 ms stays 1500.
  struct Row {
    system_clock::duration ahead;
    std::optional<std::int64_t> delay;
  } rows[] = {
      {duration_cast<system_clock::duration>(microseconds(1'500'200)), 1501},
      {milliseconds(1500), 1500},
      {nanoseconds(1), 1},
      {hours(24 * 30), std::int64_t{30} * 86400000},
      {nanoseconds(0), std::nullopt},
      {-milliseconds(5), std::nullopt},
  };
  for (auto& r : rows) EXPECT_EQ(NotificationScheduler::DelayMillis(now, now + r.ahead), r.delay);
}

TEST(NotificationSchedulerTest, CallsTheManagerWithTypedArguments) {
  FakeBridge fake;
  for (const char* m : {"AddRepeatingNotification", "AddNotification", "CancelNotifications"})
    fake.Returns("Notes", m, std::monostate{});
  const auto now = system_clock::time_point(seconds(1'700'000'000));
  NotificationScheduler scheduler(fake, "Notes", [now] { return now; });
  auto soon = now + duration_cast<system_clock::duration>(microseconds(1'500'200));
  EXPECT_TRUE(scheduler.Schedule(7, "t", "c", soon, true));
  EXPECT_TRUE(scheduler.Schedule(7, "t", "c", soon, false));
  // A fire time equal to now counts as past, so ids 8 and 9 must be missing from the recorded
  // calls.
  EXPECT_FALSE(scheduler.Schedule(8, "t", "c", now, false));
  EXPECT_FALSE(scheduler.Schedule(9, "t", "c", now - seconds(1), true));
  scheduler.CancelAll();
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{
                              "Notes.AddRepeatingNotification(int32 7, int64 1501, string \"t\", string \"c\", "
                              "int64 86400000)",
                              "Notes.AddNotification(int32 7, int64 1501, string \"t\", string \"c\")",
                              "Notes.CancelNotifications()",
                          }));
}

}  // namespace
