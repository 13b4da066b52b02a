#pragma once
// The typed callbacks the shell and the scripts pass each other. An unset
// callback does nothing where the shell defines a default.
#include "engine/math/Vector.h"

#include <cstdint>
#include <functional>
#include <string>

namespace engine {
class Component;
}

namespace shell::EventUtils {
using Event = std::function<void()>;
using EventWithFloat = std::function<void(float f)>;
using EventWithInt = std::function<void(int i)>;
using EventWithByte = std::function<void(const std::string& bytes)>;
using EventWithString = std::function<void(const std::string& str)>;
using EventWithBool = std::function<void(bool b)>;
using EventWithVector2 = std::function<void(engine::Vector2 v2)>;
using SocketDispatchEvent = std::function<void(std::int64_t ul, int protoId, const std::string& bytes)>;
using LinkTexthEvent = std::function<std::string(const std::string& data)>;
}  // namespace shell::EventUtils
