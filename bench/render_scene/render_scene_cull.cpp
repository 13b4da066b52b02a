// One camera render of 10,000 visible renderers (cull, will-render, queue,
// draw calls to a device that does nothing), counting heap allocations per
// frame, against a plain loop doing the same bounds tests on precomputed
// boxes and a sorted insert of each into a draw list.
#include "bench/common/BenchPair.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/World.h"
#include "engine/render/RenderLoop.h"
#include "engine/render/RenderState.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>

// The counting operator new below pairs with these deletes; GCC cannot see
// that through the replacement and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Operator new can run on several threads, so the count is atomic. Relaxed order is enough because
// no other data is published through it.
std::atomic<long long> g_allocations{0};
}  // namespace

// Replaces the global operator new for the whole program, so library and engine allocations that
// go through it are counted too. A request for zero bytes becomes one byte, since malloc(0) may
// return null and would then be mistaken for running out of memory.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form must be replaced as well, so that either way of deleting ends in free, matching
// the malloc above.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace engine;
constexpr int kRenderers = 10000;

// Accepts every call and draws nothing: the cost measured is the renderer's.
class NullDevice final : public render::GraphicsDevice {
 public:
  const render::DeviceCaps& Caps() const override { return caps_; }
  bool SupportsFormat(render::TextureFormat) const override { return true; }
  void SetScreenSize(int, int) override {}
  int ScreenWidth() const override { return 1280; }
  int ScreenHeight() const override { return 720; }
  // Textures, render targets and meshes draw their ids from one counter, incremented before use:
  // the first is 1, and the kinds do not share numbers.
  render::TextureHandle CreateTexture(const render::TextureDesc&, std::span<const std::uint8_t>) override { return {++next_}; }
  void UpdateTexture(render::TextureHandle, render::RectInt, std::span<const std::uint8_t>) override {}
  void SetSampler(render::TextureHandle, const render::SamplerState&) override {}
  void DestroyTexture(render::TextureHandle) override {}
  bool IsAlive(render::TextureHandle) const override { return true; }
  render::RenderTargetHandle CreateRenderTarget(const render::RenderTargetDesc&) override { return {++next_}; }
  void DestroyRenderTarget(render::RenderTargetHandle) override {}
  render::TextureHandle ColorTexture(render::RenderTargetHandle) const override { return {1}; }
  render::TextureHandle DepthTexture(render::RenderTargetHandle) const override { return {}; }
  bool IsAlive(render::RenderTargetHandle) const override { return true; }
  render::MeshHandle CreateMesh(const render::MeshData&, bool) override { return {++next_}; }
  void UpdateMesh(render::MeshHandle, const render::MeshData&) override {}
  void DestroyMesh(render::MeshHandle) override {}
  // emplace keeps the source already stored under a name, so adding a second one with the same
  // name changes nothing.
  void AddShaderSource(const render::ShaderSource& s) override { sources_.emplace(s.name, s); }
  // The returned pointer stays good while the device lives, because map nodes do not move when
  // others are added. The map is keyed by std::string, so each lookup builds one, and a long name
  // may add to the allocation count.
  const render::ShaderSource* FindShaderSource(std::string_view name) const override {
    auto it = sources_.find(std::string(name));
    return it == sources_.end() ? nullptr : &it->second;
  }
  // Each key gets the same handle, so program lookup here costs no compilation.
  render::ProgramHandle Program(const render::ProgramKey&) override { return {1}; }
  const std::string& LastError() const override { return error_; }
  void SetRenderTarget(render::RenderTargetHandle) override {}
  void SetViewport(render::RectInt) override {}
  void SetScissor(std::optional<render::RectInt>) override {}
  void SetRenderState(const render::RenderState& s) override { benchmark::DoNotOptimize(&s); }
  void Clear(bool, bool, bool, Color, float, int) override {}
  void Draw(const render::DrawCall& d) override {
    // Counted so that the benchmark can report how many draws a frame really submitted; a frame
    // that culled everything would otherwise just look fast.
    ++draws;
    benchmark::DoNotOptimize(d.uniforms);
  }
  render::Image ReadPixels(render::RenderTargetHandle, std::optional<render::RectInt>) override { return {}; }
  long long draws = 0;

 private:
  render::DeviceCaps caps_;
  std::uint32_t next_ = 0;
  std::map<std::string, render::ShaderSource> sources_;
  std::string error_;
};

// The device is declared after the runtime, so it is destroyed first. The global render state
// holds its address, which is why the destructor clears that before the members go.
struct Scene {
  Runtime runtime{[] {
    RuntimeOptions o;
    o.echo = false;
    return o;
  }()};
  NullDevice device;
  Camera* camera;
  std::vector<Bounds> boxes;  // the peer's precomputed world boxes
  Scene() {
    RenderState::Current().SetDevice(&device);
    auto* cam = runtime.world().CreateGameObject("cam");
    camera = cam->AddComponent<Camera>();
    // The objects are placed at depths from 60 to 96, so this far plane leaves ample room behind
    // them.
    camera->farClipPlane = 1000;
    auto mesh = std::make_shared<Mesh>();
    auto& d = mesh->Edit();
    d.positions = {{-0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0.5f, -0.5f, 0}};
    d.submeshes = {{0, 1, 2}};
    auto material = std::make_shared<Material>(Shader::Find("Glazier/Diffuse"));
    for (int i = 0; i < kRenderers; ++i) {
      auto* go = runtime.world().CreateGameObject("r");
      // A grid of 100 by 50, gone through twice. For i = 1234, x is 34 - 50 = -16, y is 12 - 25 =
      // -13 and z is 60 + 13 = 73. Objects i and i + 5000 share x and y but differ in depth, as
      // 5000 % 37 is 5.
      go->transform()->set_position({static_cast<float>(i % 100) - 50, static_cast<float>(i / 100 % 50) - 25,
                                     60.0f + static_cast<float>(i % 37)});
      go->AddComponent<MeshFilter>()->set_sharedMesh(mesh);
      go->AddComponent<MeshRenderer>()->set_sharedMaterial(material);
      // Read after position and mesh are set, since the world box depends on both.
      boxes.push_back(go->GetComponent<MeshRenderer>()->bounds());
    }
    // Allocations made only in the first frames must not be charged to the measured ones.
    for (int i = 0; i < 3; ++i) RenderLoop::RenderCamera(*camera);  // caches and scratch warmed
  }
  ~Scene() { RenderState::Current().SetDevice(nullptr); }
};

void BM_RenderVisible(benchmark::State& state) {
  Scene s;
  // Both starting values are read after the scene is built and warmed, so the counters cover only
  // the loop.
  long long before = g_allocations.load();
  long long drawsBefore = s.device.draws;
  for (auto _ : state) RenderLoop::RenderCamera(*s.camera);
  // An average over all iterations: a single allocation in 1,000 frames shows as 0.001, not as
  // zero.
  state.counters["allocs_per_frame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  state.counters["draws_per_frame"] =
      static_cast<double>(s.device.draws - drawsBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderVisible)->Unit(benchmark::kMicrosecond);

// Builds the same scene but uses only its boxes and camera. Frustum and eye are worked out once
// before the loop, which is right only while the camera stays still.
void BM_PlainBoundsAndSortedInsert(benchmark::State& state) {
  Scene s;
  auto frustum = RenderLoop::Frustum::FromMatrix(s.camera->cullingMatrix());
  Vector3 eye = s.camera->transform()->position();
  // The pointer refers into the scene's boxes, which must not grow or move while the list is in
  // use. The squared distance is enough, because it sorts in the same order as the distance
  // itself.
  struct Item {
    const Bounds* b;
    float d;
  };
  std::vector<Item> list;
  // Room for the case where each box is visible; clear keeps that capacity, so push_back does not
  // allocate inside the loop.
  list.reserve(kRenderers);
  for (auto _ : state) {
    list.clear();
    for (auto& b : s.boxes)
      if (frustum.Intersects(b)) list.push_back({&b, (b.center - eye).SqrMagnitude()});
    // Nearest first; boxes at equal distance keep the order in which they were tested.
    std::stable_sort(list.begin(), list.end(), [](const Item& a, const Item& b) { return a.d < b.d; });
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_PlainBoundsAndSortedInsert)->Unit(benchmark::kMicrosecond);

RT_BENCH_PAIR(render_visible_10000, "BM_RenderVisible", "BM_PlainBoundsAndSortedInsert");

}  // namespace
