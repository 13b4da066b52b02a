#pragma once
// Local notifications through the SDK layer's notification manager class.
// A date becomes a delay in whole milliseconds from one reading of now,
// rounded up; a date that is not after now schedules nothing. Daily ones
// repeat every 86,400,000 ms. The manager's static methods:
//   AddRepeatingNotification(int32 id, int64 delay, string title, string content, int64 interval)
//   AddNotification(int32 id, int64 delay, string title, string content)
//   CancelNotifications()
#include "engine/platform/Bridge.h"

#include <chrono>
#include <functional>
#include <optional>

namespace engine::platform {

class NotificationScheduler {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::int64_t kDayMillis = 86400000;

  NotificationScheduler(Bridge& bridge, std::string managerClass, Clock now = {});

  // Whether a notification was scheduled. Bridge failures throw BridgeError.
  bool Schedule(std::int32_t id, const std::string& title, const std::string& content,
                std::chrono::system_clock::time_point date, bool repeatDaily);
  void CancelAll();

  // The delay from now to date in milliseconds, rounded up; none when date
  // is not after now.
  static std::optional<std::int64_t> DelayMillis(std::chrono::system_clock::time_point now,
                                                 std::chrono::system_clock::time_point date);

 private:
  Bridge& bridge_;
  std::string class_;
  Clock now_;
};

}  // namespace engine::platform
