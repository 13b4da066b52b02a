// 1,000 running position tweens for one frame, against a plain loop doing
// the same eased interpolations and writes on the same transforms. Ours are
// the runtime's own tweens, as scripts make them.
#include "bench/common/BenchPair.h"
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/tween/Tween.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {
constexpr int kTweens = 1000;
constexpr float kDuration = 1e9f;  // never completes while measured
constexpr float kDt = 1.0f / 30;

engine::RuntimeOptions Quiet() {
  engine::RuntimeOptions o;
  o.echo = false;
  return o;
}

std::vector<engine::Transform*> Targets(engine::World& world) {
  std::vector<engine::Transform*> out;
  for (int i = 0; i < kTweens; ++i) out.push_back(world.CreateGameObject("t")->transform());
  return out;
}

void BM_TweenUpdate(benchmark::State& state) {
  engine::Runtime runtime(Quiet());
  engine::TweenManager& tweens = engine::Tweens();
  auto targets = Targets(runtime.world());
  for (int i = 0; i < kTweens; ++i)
    tweens.LocalPosition(targets[i], {float(i), 1, 2}, kDuration).SetEase(engine::Ease::OutQuad);
  tweens.Update(kDt);  // start: read the start values
  for (auto _ : state) {
    tweens.Update(kDt);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_TweenUpdate);

void BM_PlainEasedLoop(benchmark::State& state) {
  engine::Runtime runtime(Quiet());
  auto targets = Targets(runtime.world());
  struct Plain {
    engine::Vector3 start, change;
    float elapsed;
  };
  std::vector<Plain> plain;
  for (int i = 0; i < kTweens; ++i) plain.push_back({targets[i]->localPosition(), {float(i), 1, 2}, 0});
  for (auto _ : state) {
    for (int i = 0; i < kTweens; ++i) {
      Plain& p = plain[i];
      p.elapsed += kDt;
      float e = engine::Evaluate(engine::Ease::OutQuad, p.elapsed / kDuration);
      targets[i]->set_localPosition(p.start + p.change * e);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTweens);
}
BENCHMARK(BM_PlainEasedLoop);

RT_BENCH_PAIR(tweens_1000_per_frame, "BM_TweenUpdate", "BM_PlainEasedLoop");
}  // namespace
