/*
 * Turns a date into a delay from now and hands the notification to static methods of the manager
 * class over the bridge. It keeps no list of what it scheduled, and a BridgeError passes through
 * to the caller.
 */
#include "engine/platform/NotificationScheduler.h"

namespace engine::platform {

NotificationScheduler::NotificationScheduler(Bridge& bridge, std::string managerClass, Clock now)
    : bridge_(bridge), class_(std::move(managerClass)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

std::optional<std::int64_t> NotificationScheduler::DelayMillis(std::chrono::system_clock::time_point now,
                                                               std::chrono::system_clock::time_point date) {
  if (date <= now) return std::nullopt;
  // Rounds up so the delay never ends before the date: 1500.2 ms becomes 1501, and a future date
  // never gives 0.
  return std::chrono::ceil<std::chrono::milliseconds>(date - now).count();
}

bool NotificationScheduler::Schedule(std::int32_t id, const std::string& title, const std::string& content,
                                     std::chrono::system_clock::time_point date, bool repeatDaily) {
  auto delay = DelayMillis(now_(), date);
  if (!delay) return false;
  // Both times are passed as int64, since an int32 would name a different method signature.
  if (repeatDaily)
    bridge_.CallStaticAs(class_, "AddRepeatingNotification", id, std::int64_t{*delay}, title, content,
                         std::int64_t{kDayMillis});
  else
    bridge_.CallStaticAs(class_, "AddNotification", id, std::int64_t{*delay}, title, content);
  return true;
}

void NotificationScheduler::CancelAll() { bridge_.CallStaticAs(class_, "CancelNotifications"); }

}  // namespace engine::platform
