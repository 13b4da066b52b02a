#pragma once
// A recording fake of the SDK layer for tests. It plays a configurable SDK
// layer: classes with static fields that hold objects, and methods (static or
// on objects of a class) that answer with a fixed value or a handler. Every
// call is recorded as one line of text, arguments with their types:
//   SdkHost.AfSdk_Event(string "Logout")
//   NotificationManager.AddNotification(int32 7, int64 1501, string "t", string "c")
// A field or method that was not configured fails as on the real bridge.
#include "engine/platform/Bridge.h"

#include <functional>
#include <map>
#include <mutex>

namespace engine::platform {

class FakeBridge : public Bridge {
 public:
  using Handler = std::function<Value(std::span<const Value> args)>;

  // Makes cls.field hold a new object of class objectClass and returns it.
  ObjectRef AddStaticObject(const std::string& cls, const std::string& field, const std::string& objectClass);
  // A method of class cls (called statically on cls, or on an object of cls).
  void On(const std::string& cls, const std::string& method, Handler handler);
  void Returns(const std::string& cls, const std::string& method, Value result);

  // The calls so far (static fields read are not calls), and taking them.
  std::vector<std::string> Calls() const;
  std::vector<std::string> TakeCalls();

  ObjectRef GetStaticField(std::string_view cls, std::string_view field) override;
  Value CallStatic(std::string_view cls, std::string_view method, std::span<const Value> args) override;
  Value Call(const ObjectRef& object, std::string_view method, std::span<const Value> args) override;

 private:
  Value Dispatch(const std::string& cls, std::string_view method, std::span<const Value> args);

  mutable std::mutex mutex_;
  std::map<std::string, ObjectRef> fields_;  // "cls.field"
  std::map<std::string, Handler> methods_;   // "cls.method"
  std::vector<std::string> calls_;
  std::uint64_t nextId_ = 1;
};

}  // namespace engine::platform
