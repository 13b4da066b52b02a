#include "shell/render/core/GlazierState.h"

#include "engine/core/Runtime.h"

#include <stdexcept>

namespace Glazier {

namespace {

constexpr const char* kServiceName = "glazier.state";

class StateService final : public engine::RuntimeService {
 public:
  ~StateService() override;
  const char* Name() const override { return kServiceName; }
  GlazierState state;
};

engine::Runtime* g_cachedRuntime = nullptr;  // main thread only
GlazierState* g_cachedState = nullptr;

StateService::~StateService() {
  if (g_cachedState == &state) {
    g_cachedRuntime = nullptr;
    g_cachedState = nullptr;
  }
}

}  // namespace

GlazierState& GlazierState::Current() {
  engine::Runtime* rt = engine::Runtime::Current();
  if (!rt) {
    static GlazierState processWide;
    return processWide;
  }
  if (rt == g_cachedRuntime) return *g_cachedState;
  auto* s = static_cast<StateService*>(rt->FindService(kServiceName));
  if (!s) {
    static GlazierState afterStop;  // objects that outlive a stopping runtime
    if (rt->Stopped()) return afterStop;
    try {
      s = static_cast<StateService*>(&rt->AddService(std::make_unique<StateService>()));
    } catch (const std::logic_error&) {
      return afterStop;
    }
  }
  g_cachedRuntime = rt;
  g_cachedState = &s->state;
  return s->state;
}

}  // namespace Glazier
