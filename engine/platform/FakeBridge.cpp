/*
 * Answers bridge calls from two maps keyed by "class.name", one for static fields and one for
 * methods. Static and object calls both end in Dispatch, which writes the call down, looks up its
 * handler and runs it. One mutex guards the maps, the log and the id counter.
 */
#include "engine/platform/FakeBridge.h"

#include <utility>

namespace engine::platform {

ObjectRef FakeBridge::AddStaticObject(const std::string& cls, const std::string& field,
                                      const std::string& objectClass) {
  std::lock_guard lock(mutex_);
  auto object = std::make_shared<BridgeObject>(BridgeObject{objectClass, nextId_++});
  fields_[cls + "." + field] = object;
  return object;
}

void FakeBridge::On(const std::string& cls, const std::string& method, Handler handler) {
  std::lock_guard lock(mutex_);
  methods_[cls + "." + method] = std::move(handler);
}

// The handler owns a copy of the result, so the same value answers each call, whatever the
// arguments.
void FakeBridge::Returns(const std::string& cls, const std::string& method, Value result) {
  On(cls, method, [result](std::span<const Value>) { return result; });
}

std::vector<std::string> FakeBridge::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeBridge::TakeCalls() {
  std::lock_guard lock(mutex_);
  return std::exchange(calls_, {});
}

ObjectRef FakeBridge::GetStaticField(std::string_view cls, std::string_view field) {
  std::lock_guard lock(mutex_);
  std::string key = std::string(cls) + "." + std::string(field);
  auto it = fields_.find(key);
  if (it == fields_.end()) throw BridgeError("no static field " + key);
  return it->second;
}

// The call is logged before the lookup, so a call of an unconfigured method still shows in
// Calls(). The handler is copied out under the lock, so that On() may replace the map's entry
// while the copy runs.
Value FakeBridge::Dispatch(const std::string& cls, std::string_view method, std::span<const Value> args) {
  std::string key = cls + "." + std::string(method);
  std::string line = key + "(";
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + Describe(args[i]);
  line += ")";
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(line);
    auto it = methods_.find(key);
    if (it == methods_.end()) throw BridgeError("no method " + line);
    handler = it->second;
  }
  return handler(args);  // outside the lock: a handler may call back into the fake
}

Value FakeBridge::CallStatic(std::string_view cls, std::string_view method, std::span<const Value> args) {
  return Dispatch(std::string(cls), method, args);
}

Value FakeBridge::Call(const ObjectRef& object, std::string_view method, std::span<const Value> args) {
  if (!object) throw BridgeError("call of " + std::string(method) + " on a null object");
  // Methods are found by the object's class, not its id, so two objects of one class share their
  // handlers.
  return Dispatch(object->className, method, args);
}

}  // namespace engine::platform
