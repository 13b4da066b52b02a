/*
 * Finds the rendering state for the calling code and turns texture references into device handles.
 * Current looks up a service of the current runtime, adds it on first request, and falls back to
 * static states when there is no runtime or it has stopped. Callers then read the device, globals
 * and textures from that state. Destroying the service tears its state down.
 */
#include "engine/render/RenderState.h"

#include "engine/assets/Asset.h"
#include "engine/core/Runtime.h"

#include <stdexcept>

namespace engine {

namespace {

constexpr const char* kServiceName = "engine.render";

class RenderService final : public RuntimeService {
 public:
  ~RenderService() override;
  const char* Name() const override { return kServiceName; }
  RenderState state;
};

Runtime* g_cachedRuntime = nullptr;  // main thread only
RenderState* g_cachedState = nullptr;

RenderService::~RenderService() {
  // Textures and meshes reach the state while they go.
  state.Teardown();
  // Without this, a later runtime allocated at the same address would match the cached pointer and
  // get a destroyed state.
  if (g_cachedState == &state) {
    g_cachedRuntime = nullptr;
    g_cachedState = nullptr;
  }
}

}  // namespace

RenderState& RenderState::Current() {
  Runtime* rt = Runtime::Current();
  if (!rt) {
    static RenderState processWide;  // code that makes no runtime
    return processWide;
  }
  if (rt == g_cachedRuntime) return *g_cachedState;
  // The cast is unchecked, so no other service type may be registered under this name.
  auto* service = static_cast<RenderService*>(rt->FindService(kServiceName));
  if (!service) {
    static RenderState afterStop;  // objects that outlive a stopping runtime
    if (rt->Stopped()) return afterStop;
    try {
      service = static_cast<RenderService*>(&rt->AddService(std::make_unique<RenderService>()));
    } catch (const std::logic_error&) {
      return afterStop;
    }
  }
  g_cachedRuntime = rt;
  g_cachedState = &service->state;
  return service->state;
}

void RenderState::Teardown() {
  pool_ = RenderTexturePool();
  loop_.reset();
  images_.clear();
  globals_.Clear();
  // Cleared last: pooled textures destroyed above ask the current state for its device to free
  // their targets.
  device_ = nullptr;
}

render::GraphicsDevice& RenderState::RequireDevice() const {
  if (!device_) throw std::runtime_error("no graphics device: the renderer has none set");
  return *device_;
}

Vector4 RenderState::GetGlobalVector(int id) const {
  auto* v = globals_.Find(id);
  return v ? v->vector : Vector4{};
}

TextureRef RenderState::GetGlobalTexture(int id) const {
  auto* v = globals_.Find(id);
  return v ? v->texture : TextureRef{};
}

render::TextureHandle RenderState::TextureOf(const TextureRef& t) {
  if (auto* rt = t.renderTexture()) return rt->SampleTexture();
  auto image = t.imageShared();
  // An empty reference gives the null handle before a device is demanded, so it does not throw
  // when none is set.
  if (!image) return {};
  auto& dev = RequireDevice();
  auto it = images_.find(image.get());
  // The key is an address, which a new image may reuse once the old one is freed; the expired
  // weak_ptr exposes that case. A handle the device no longer knows also leads to a fresh upload.
  if (it != images_.end() && !it->second.first.expired() && dev.IsAlive(it->second.second)) return it->second.second;
  render::TextureDesc d;
  d.width = image->width();
  d.height = image->height();
  d.name = image->name();
  d.sampler.anisotropic = anisotropicFiltering;
  // Bundle images are stored top row first; the device takes rows bottom-up.
  std::vector<std::uint8_t> rows(image->rgba().size());
  const std::size_t stride = static_cast<std::size_t>(d.width) * 4;
  // With height 4, source row 0 is copied to row 3 and source row 3 to row 0.
  for (int y = 0; y < d.height; ++y)
    std::copy_n(image->rgba().begin() + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(y)), stride,
                rows.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<std::size_t>(d.height - 1 - y)));
  auto h = dev.CreateTexture(d, rows);
  images_[image.get()] = {std::weak_ptr<const void>(image), h};
  return h;
}

}  // namespace engine
