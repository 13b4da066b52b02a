/*
 * Checks how the next trigger time of a notification is computed from the current time, a weekday
 * and an hour:minute text. Times are built in a fixed time zone, so the results do not depend on
 * the machine's own.
 */
#include "shell/launch/Notifications.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace shell;
using namespace std::chrono;

namespace {
// Central European time without tzdata: CET, CEST from the last Sunday of
// March 02:00 to the last Sunday of October 03:00.
struct BerlinTime {
  BerlinTime() {
    const char* old = std::getenv("TZ");
    // The old text is copied, since setenv may invalidate the pointer from getenv; had tells an
    // unset variable from an empty one.
    saved = old ? old : "";
    had = old != nullptr;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  ~BerlinTime() {
    if (had)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved;
  bool had;
};

system_clock::time_point Local(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // -1 lets mktime decide whether summer time applies on that date.
  t.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&t)) + milliseconds(ms);
}

TEST(NotificationsTest, TriggerDatesInLocalCalendarDays) {
  // Must come before the rows, because Local already converts with the current TZ.
  BerlinTime tz;
  // Week -1 means daily and sets the repeat flag; 0 is Sunday. Wednesday 21:00 is past 20:30, so
  // the date moves on a week: 7 days less 30 minutes, or 603000000 ms. Spaces around the numbers
  // are accepted, and seconds are ignored: 20:30:15 is 8.5 h from noon, or 30600000 ms.
  struct Row {
    system_clock::time_point now;
    const char* time;
    int week;
    long long delayMs;
    bool repeat;
  } rows[] = {
      {Local(2025, 3, 29, 9, 0), "08:00", -1, 79200000, true},    // across the spring change: 22 h
      {Local(2025, 10, 25, 23, 0), "08:00", -1, 36000000, true},  // across the autumn change: 10 h
      {Local(2025, 1, 6, 9, 0, 0, 250), "08:00", -1, 82799750, true},
      {Local(2025, 1, 3, 9, 0), "20:30", 3, 473400000, false},  // Friday -> Wednesday
      {Local(2025, 1, 8, 21, 0), "20:30", 3, 603000000, false},
      {Local(2025, 1, 8, 20, 0), "20:30", 3, 1800000, false},
      {Local(2025, 1, 4, 12, 0), "08:00", 0, 72000000, false},
      {Local(2025, 1, 4, 12, 0), " 8 : 5 ", -1, 72300000, true},
      {Local(2025, 1, 4, 12, 0), "20:30:15", -1, 30600000, true},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.time);
    NotificationDate d = ComputeNotificationDate(r.now, r.week, r.time);
    EXPECT_EQ(duration_cast<milliseconds>(d.date - r.now).count(), r.delayMs);
    EXPECT_EQ(d.isRepeatDay, r.repeat);
  }
}

TEST(NotificationsTest, BadTimesAndWeeksAreErrors) {
  BerlinTime tz;
  auto now = Local(2025, 1, 4, 12, 0);
  for (const char* bad : {"2030", "a:b", "25:00", "12:60", ":30", "12:", "-1:00", "1x:00"})
    EXPECT_THROW(ComputeNotificationDate(now, -1, bad), std::invalid_argument) << bad;
  // -2 and 7 lie just beyond the two ends of the week range.
  EXPECT_THROW(ComputeNotificationDate(now, -2, "08:00"), std::invalid_argument);
  EXPECT_THROW(ComputeNotificationDate(now, 7, "08:00"), std::invalid_argument);
}
}  // namespace
