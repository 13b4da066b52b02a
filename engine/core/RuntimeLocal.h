#pragma once
// State that belongs to a runtime (the UI's canvases and queues, the live
// tweens, the rendering library's state): each runtime gets its own on first
// use, held by a service that goes when the runtime stops, so a fresh runtime
// starts clean. With no runtime one process-wide copy serves. Main thread only.
#include "engine/core/ObjectTable.h"
#include "engine/core/Runtime.h"

#include <memory>
#include <stdexcept>

namespace engine {

// One T per runtime, found through a one-entry cache keyed by the current
// object table (one compare on the way in; a switch of runtimes takes the
// slow path once). Make it once and never destroy it:
//   static auto* state = new RuntimeLocal<MyState>("my.state");
// T may have `void Started()`, called once its runtime (or the process-wide
// copy) takes it, and `void Stopping() noexcept`, called when its runtime
// stops services (the world is gone by then; services started earlier still
// run). The copy handed out while a runtime stops gets neither.
template <class T>
class RuntimeLocal {
 public:
  explicit RuntimeLocal(const char* serviceName) : name_(serviceName) {}
  RuntimeLocal(const RuntimeLocal&) = delete;
  RuntimeLocal& operator=(const RuntimeLocal&) = delete;

  T& Get() {
    const void* key = &ObjectIdTable();
    if (key == key_) [[likely]]
      return *state_;
    return Find(key);
  }

 private:
  struct Service final : RuntimeService {
    explicit Service(RuntimeLocal* o) : owner(o) {}
    ~Service() override {
      if (owner->state_ == &state) owner->key_ = nullptr, owner->state_ = nullptr;
    }
    const char* Name() const override { return owner->name_; }
    void Start() override {
      if constexpr (requires(T & t) { t.Started(); }) state.Started();
    }
    void Stop() noexcept override {
      if constexpr (requires(T & t) { t.Stopping(); }) state.Stopping();
    }
    RuntimeLocal* owner;
    T state;
  };

  T& Find(const void* key) {
    Runtime* rt = Runtime::Serving();
    T* s = &processWide_;
    if (!rt && !processWideStarted_) {
      processWideStarted_ = true;
      if constexpr (requires(T & t) { t.Started(); }) processWide_.Started();
    }
    if (rt) {
      auto* service = static_cast<Service*>(rt->FindService(name_));
      if (!service) {
        if (rt->Stopped()) return afterStop_;  // objects that outlive a stopping runtime
        try {
          service = static_cast<Service*>(&rt->AddService(std::make_unique<Service>(this)));
        } catch (const std::logic_error&) {
          return afterStop_;
        }
      }
      s = &service->state;
    }
    key_ = key;
    state_ = s;
    return *s;
  }

  const char* name_;
  const void* key_ = nullptr;
  T* state_ = nullptr;
  T processWide_;
  T afterStop_;
  bool processWideStarted_ = false;
};

}  // namespace engine
