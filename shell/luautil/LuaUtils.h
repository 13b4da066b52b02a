#pragma once
// The LuaUtils script utilities: layer masks, notifications, the device
// folder; the physics, navigation and image operations are in LuaUtils*.cpp
// next to this file. All static, main thread.
#include <cstdint>
#include <span>
#include <string>

namespace shell::luautil {

class LuaUtils {
 public:
  // Bitwise OR of 1 << (layer & 31); an empty list is refused.
  static std::int32_t LeftOperation(std::span<const std::int32_t> layers);
  // layers[0] with the bit of every following layer (& 31) cleared.
  static std::int32_t RLeftOperation(std::span<const std::int32_t> layers);
  // Forwards to the host's AddNotificationMessage.
  static void AddNotificationMessage(int id, int week, const std::string& time, const std::string& title,
                                     const std::string& content);
  // Android only; elsewhere a script error.
  static std::string GetAndroidExternalStoragePath(const std::string& type);
};

}  // namespace shell::luautil
