#pragma once
// The host-platform bridge: the platform's SDK layer, reached by class and
// method name with typed arguments and typed results. It has the shape of a
// Java bridge, so int32 and int64 are different argument types (they are
// different method signatures there).
//
// Backends: "none" (the Linux desktop: there is no SDK layer, and asking for
// the bridge fails with a message so that callers take their defaults) and
// the recording FakeBridge of tests. The setting "platform.bridge" names the
// backend; a test installs its own bridge with InstallBridge.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine::platform {

// Everything that fails on the bridge: no SDK layer, an unknown class, field
// or method, a result of another type than asked for.
class BridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An object of the SDK layer (a Java object on Android).
struct BridgeObject {
  std::string className;
  std::uint64_t id = 0;
};
using ObjectRef = std::shared_ptr<const BridgeObject>;

// One argument or result; std::monostate is "no value" (a void method).
using Value = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, ObjectRef>;

// "void", "bool", "int32", "int64", "double", "string", "object".
const char* TypeName(const Value& v);
// The value with its type, as the fake records it: int64 1501, string "t".
std::string Describe(const Value& v);

template <class T>
constexpr const char* TypeNameOf() {
  if constexpr (std::is_void_v<T>)
    return "void";
  else if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "int32";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "int64";
  else if constexpr (std::is_same_v<T, double>)
    return "double";
  else if constexpr (std::is_same_v<T, std::string>)
    return "string";
  else
    return "object";
}

// A result as type R; another type is a BridgeError naming `what`.
template <class R>
R ResultAs(Value v, std::string_view what) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else {
    if (auto* r = std::get_if<R>(&v)) return std::move(*r);
    throw BridgeError(std::string(what) + " returned " + TypeName(v) + ", " + TypeNameOf<R>() + " expected");
  }
}

// Arguments keep their C++ width: an int32_t is int32, an int64_t is int64.
inline Value Arg(bool v) { return v; }
inline Value Arg(std::int32_t v) { return v; }
inline Value Arg(std::int64_t v) { return v; }
inline Value Arg(double v) { return v; }
inline Value Arg(std::string v) { return v; }
inline Value Arg(const char* v) { return std::string(v); }
inline Value Arg(ObjectRef v) { return v; }

class Bridge {
 public:
  virtual ~Bridge() = default;
  // The object in a static field of a class ("the activity's SdkActivity").
  virtual ObjectRef GetStaticField(std::string_view cls, std::string_view field) = 0;
  virtual Value CallStatic(std::string_view cls, std::string_view method, std::span<const Value> args) = 0;
  virtual Value Call(const ObjectRef& object, std::string_view method, std::span<const Value> args) = 0;

  template <class R = void, class... A>
  R CallStaticAs(std::string_view cls, std::string_view method, A&&... args) {
    std::vector<Value> values{Arg(std::forward<A>(args))...};
    return ResultAs<R>(CallStatic(cls, method, values), std::string(cls) + "." + std::string(method));
  }
  template <class R = void, class... A>
  R CallAs(const ObjectRef& object, std::string_view method, A&&... args) {
    std::vector<Value> values{Arg(std::forward<A>(args))...};
    return ResultAs<R>(Call(object, method, values),
                       (object ? object->className : std::string("null")) + "." + std::string(method));
  }
};

// The bridge of this process: the installed one, else a new one of the
// backend the setting "platform.bridge" names ("none" unless set). Throws
// BridgeError with the reason when there is none.
Bridge& CurrentBridge();
// Installs a bridge (tests: a FakeBridge); null returns to the setting.
void InstallBridge(std::shared_ptr<Bridge> bridge);
// A bridge of the named backend: "fake" is an empty FakeBridge; "none" and
// unknown names throw BridgeError.
std::shared_ptr<Bridge> MakeBridge(std::string_view backend);

}  // namespace engine::platform
