// An event raycast through 2,000 graphics on one canvas, against a plain
// loop doing the same 2,000 rectangle tests on precomputed screen rects.
#include "bench/common/BenchPair.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
constexpr int kGraphics = 2000;

// Built outside the timed loops; the fixed position formula gives both benchmarks the same layout.
struct Scene {
  engine::World world;
  engine::EventSystem* es;
  std::vector<engine::Rect> screenRects;
  Scene() {
    es = world.CreateGameObject("es")->AddComponent<engine::EventSystem>();
    auto* cgo = world.CreateGameObject("canvas");
    cgo->AddComponent<engine::RectTransform>();
    cgo->AddComponent<engine::Canvas>()->FitToScreen({1280, 720});
    for (int i = 0; i < kGraphics; ++i) {
      auto* go = world.CreateGameObject("g", cgo->transform());
      auto* rt = go->AddComponent<engine::RectTransform>();
      rt->set_sizeDelta({40, 40});
      // The remainders keep centres within x -600..599 and y -340..339, so the squares stay inside
      // 1280x720. For i = 100: 3700 % 1200 - 600 = -500 and 5300 % 680 - 340 = 200.
      float x = static_cast<float>((i * 37) % 1200) - 600, y = static_cast<float>((i * 53) % 680) - 340;
      rt->set_anchoredPosition({x, y});
      go->AddComponent<engine::Graphic>();
      // Adding 640 and 360 moves the origin from the screen's centre to its corner, and taking off
      // 20 goes from the square's centre to its corner: (-500, 200) gives (120, 540).
      screenRects.push_back({x + 640 - 20, y + 360 - 20, 40, 40});
    }
    world.Step(0.016);
  }
};

void BM_EventRaycast(benchmark::State& state) {
  Scene s;
  std::vector<engine::RaycastResult> hits;
  for (auto _ : state) {
    s.es->RaycastAll({640, 360}, hits);
    benchmark::DoNotOptimize(hits.data());
  }
  // One raycast counts as 2,000 items, so the rate is per graphic.
  state.SetItemsProcessed(state.iterations() * kGraphics);
}
BENCHMARK(BM_EventRaycast);

void BM_PlainRectLoop(benchmark::State& state) {
  Scene s;
  std::vector<int> hits;
  for (auto _ : state) {
    // clear() keeps the capacity, so passes after the first need no allocation here.
    hits.clear();
    for (int i = 0; i < kGraphics; ++i)
      if (s.screenRects[i].Contains({640, 360})) hits.push_back(i);
    benchmark::DoNotOptimize(hits.data());
  }
  state.SetItemsProcessed(state.iterations() * kGraphics);
}
BENCHMARK(BM_PlainRectLoop);

RT_BENCH_PAIR(ui_raycast_2000, "BM_EventRaycast", "BM_PlainRectLoop");
}  // namespace
