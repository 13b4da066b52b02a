// The frame loop's cost per behaviour and frame, against a plain loop making
// the same virtual calls on the same objects (one world serves both sides, so
// their memory layout is the same).
#include "bench/common/BenchPair.h"
#include "engine/core/Runtime.h"
#include "engine/core/World.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
constexpr int kBehaviours = 10000;

struct Spinner : engine::Behaviour {
  float angle = 0;
  void Update() override { angle += 0.5f; }
  void LateUpdate() override { angle *= 0.999f; }
};

struct Scene {
  engine::Runtime runtime;
  std::vector<engine::Behaviour*> all;
  Scene() {
    engine::World& world = runtime.world();
    world.time().fixedDeltaTime = 0;
    for (int i = 0; i < kBehaviours; ++i) all.push_back(world.CreateGameObject("s")->AddComponent<Spinner>());
    world.Step(0.016);  // Start pass
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene;  // kept for the process: both sides use it
  return *scene;
}

void BM_FrameLoop(benchmark::State& state) {
  engine::World& world = TheScene().runtime.world();
  for (auto _ : state) world.Step(0.016);
  state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(BM_FrameLoop);

void BM_PlainVirtualLoop(benchmark::State& state) {
  const auto& all = TheScene().all;
  for (auto _ : state) {
    for (auto* b : all) b->Update();
    for (auto* b : all) b->LateUpdate();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(BM_PlainVirtualLoop);

RT_BENCH_PAIR(frame_loop_per_behaviour, "BM_FrameLoop", "BM_PlainVirtualLoop");
}  // namespace
