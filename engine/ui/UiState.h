#pragma once
// UI state that belongs to a runtime: the canvases, the event systems, the
// graphic rebuild and layout queues (and, in engine/ui/text, the default
// glyph atlas). Each runtime gets its own on first use, held by a service
// that goes when the runtime stops, so a fresh runtime starts with a clean
// UI. With no runtime one process-wide copy serves. Main thread only.
#include "engine/core/Object.h"
#include "engine/core/ObjectTable.h"
#include "engine/core/Runtime.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace engine {

class Canvas;
class EventSystem;
class Graphic;
class RectTransform;

// One T per runtime, found through a one-entry cache keyed by the current
// object table (one compare on the way in; a switch of runtimes takes the
// slow path once). Make it once and never destroy it:
//   static auto* state = new RuntimeLocal<MyState>("my.state");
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
    RuntimeLocal* owner;
    T state;
  };

  T& Find(const void* key) {
    Runtime* rt = Runtime::Serving();
    T* s = &processWide_;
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
};

struct UiState {
  std::vector<Canvas*> canvases;  // enabled ones, in enabling order
  std::vector<EventSystem*> eventSystems;
  std::vector<Handle<Graphic>> rebuildQueue;
  std::vector<Handle<RectTransform>> layoutQueue, layoutRunning;
  bool inLayoutPass = false;
};

// The current runtime's UI state.
UiState& CurrentUiState();

}  // namespace engine
