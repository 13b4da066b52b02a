/*
 * Turns a time of day and an optional weekday into the next moment to fire. The time is checked
 * first, then placed on today's local date, moved to tomorrow if already past, and finally moved
 * on to the weekday asked for.
 */
#include "shell/launch/Notifications.h"

#include <charconv>
#include <ctime>

namespace shell {
namespace {
int ParsePiece(std::string_view piece, int max, const std::string& time) {
  while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
  while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
  int v = -1;
  auto r = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  // The number must fill the whole piece: "7x" stops before the end and is refused.
  if (piece.empty() || r.ec != std::errc() || r.ptr != piece.data() + piece.size() || v < 0 || v > max)
    throw std::invalid_argument("notification time '" + time + "' is not a time of day (H:M)");
  return v;
}
}  // namespace

NotificationDate ComputeNotificationDate(std::chrono::system_clock::time_point now, int week, const std::string& time) {
  if (week < -1 || week > 6)
    throw std::invalid_argument("notification week " + std::to_string(week) + " is not -1 (daily) or 0..6");
  auto colon = time.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("notification time '" + time + "' has no ':'");
  std::string_view rest = std::string_view(time).substr(colon + 1);
  rest = rest.substr(0, rest.find(':'));  // "20:30:15" is 20:30
  int hour = ParsePiece(std::string_view(time).substr(0, colon), 23, time);
  int minute = ParsePiece(rest, 59, time);

  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = 0;
  // -1 lets mktime decide whether daylight saving applies on that date.
  local.tm_isdst = -1;
  std::time_t candidate = std::mktime(&local);
  if (std::chrono::system_clock::from_time_t(candidate) < now) {
    local.tm_mday += 1;
    // Set again because mktime may have shifted the hour if today's clock change skips it.
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    candidate = std::mktime(&local);
  }
  NotificationDate out;
  if (week == -1) {
    out.isRepeatDay = true;
  } else {
    // Counts from the day already chosen. On Wednesday at 21:00, "20:30" with week 3 has moved to
    // Thursday (4), so (3 - 4 + 7) % 7 = 6 days lead to next Wednesday.
    int move = (week - local.tm_wday + 7) % 7;
    if (move) {
      local.tm_mday += move;
      local.tm_hour = hour;
      local.tm_min = minute;
      local.tm_isdst = -1;
      candidate = std::mktime(&local);
    }
  }
  out.date = std::chrono::system_clock::from_time_t(candidate);
  return out;
}

}  // namespace shell
