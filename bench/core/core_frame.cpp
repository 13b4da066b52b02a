// The frame loop's cost per behaviour and frame, against a plain loop making
// the same virtual calls on the same objects.
#include "bench/common/BenchPair.h"
#include "engine/core/World.h"

#include <benchmark/benchmark.h>

namespace {
constexpr int kBehaviours = 10000;

struct Spinner : engine::Behaviour {
  float angle = 0;
  void Update() override { angle += 0.5f; }
  void LateUpdate() override { angle *= 0.999f; }
};

void BM_FrameLoop(benchmark::State& state) {
  engine::World world;
  world.time().fixedDeltaTime = 0;
  for (int i = 0; i < kBehaviours; ++i) world.CreateGameObject("s")->AddComponent<Spinner>();
  world.Step(0.016);  // Start pass
  for (auto _ : state) world.Step(0.016);
  state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(BM_FrameLoop);

void BM_PlainVirtualLoop(benchmark::State& state) {
  engine::World world;
  std::vector<engine::Behaviour*> all;
  for (int i = 0; i < kBehaviours; ++i) all.push_back(world.CreateGameObject("s")->AddComponent<Spinner>());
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
