#pragma once
// When a local notification fires: "HH:MM" local time, daily (week -1) or on
// one weekday (0 = Sunday .. 6 = Saturday).
#include <chrono>
#include <stdexcept>
#include <string>

namespace shell {

struct NotificationStruct {
  int ID = 0;
  int Week = -1;
  std::string Time;
  std::string Title;
  std::string Content;
};

struct NotificationDate {
  std::chrono::system_clock::time_point date;
  bool isRepeatDay = false;
};

// The first trigger at or after now, by calendar days in local time (so a
// daylight-saving change keeps the wall-clock time). Throws
// std::invalid_argument naming the value for a time that is not "H:M" with
// hours 0-23 and minutes 0-59, or a week outside -1..6.
NotificationDate ComputeNotificationDate(std::chrono::system_clock::time_point now, int week, const std::string& time);

}  // namespace shell
