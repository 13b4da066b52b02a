// A frame of an unchanged 2,000-element UI (nothing dirty, no input),
// counting heap allocations per frame, against a plain walk of the same tree
// touching every component once.
#include "bench/common/BenchPair.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The counting operator new below pairs with these deletes; GCC cannot see
// that through the replacement and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
constexpr int kElements = 2000;

struct UiScene {
  engine::World world;
  engine::SyntheticInput input;
  engine::Canvas* canvas;
  UiScene() {
    world.time().fixedDeltaTime = 0;
    auto* es = world.CreateGameObject("es")->AddComponent<engine::EventSystem>();
    es->input = &input;
    auto* cgo = world.CreateGameObject("canvas");
    cgo->AddComponent<engine::RectTransform>();
    canvas = cgo->AddComponent<engine::Canvas>();
    canvas->FitToScreen({1280, 720});
    engine::Transform* row = nullptr;
    for (int i = 0; i < kElements; ++i) {
      // Rows of ten: a two-level tree, as lists and panels are.
      if (i % 10 == 0) {
        auto* r = world.CreateGameObject("row", cgo->transform());
        r->AddComponent<engine::RectTransform>()->set_sizeDelta({1200, 40});
        row = r->transform();
      }
      auto* go = world.CreateGameObject("item", row);
      auto* rt = go->AddComponent<engine::RectTransform>();
      rt->set_sizeDelta({100, 30});
      go->AddComponent<engine::Image>();
    }
    for (int i = 0; i < 3; ++i) world.Step(0.016);  // starts and first rebuilds
  }
};

void BM_UnchangedUiFrame(benchmark::State& state) {
  UiScene s;
  long long before = g_allocations.load();
  for (auto _ : state) s.world.Step(0.016);
  // Counted over the whole loop, the benchmark library's own bookkeeping included.
  state.counters["allocs"] = static_cast<double>(g_allocations.load() - before);
  state.counters["allocs_per_frame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UnchangedUiFrame);

int Walk(const engine::Transform* t) {
  int n = 0;
  for (auto& c : t->gameObject()->components()) n += c->TypeName()[0] != 0;
  for (auto* child : t->children()) n += Walk(child);
  return n;
}

void BM_PlainTreeWalk(benchmark::State& state) {
  UiScene s;
  for (auto _ : state) benchmark::DoNotOptimize(Walk(s.canvas->transform()));
}
BENCHMARK(BM_PlainTreeWalk);

RT_BENCH_PAIR(ui_unchanged_frame_2000, "BM_UnchangedUiFrame", "BM_PlainTreeWalk");
}  // namespace
