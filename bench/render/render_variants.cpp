// A frame that switches between 50 already-compiled variants of one shader
// (50 small draws, each looked up by its keyword set) compiles nothing, and
// costs next to the same draws with their programs prepared beforehand.
#include "bench/common/BenchPair.h"
#include "engine/render/gl/GlDevice.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {
using namespace engine::render;

// Five A keywords times ten B keywords give 50 variants, but the code tests only A1 and B3. The
// set-up's white _Color therefore comes out as (0.5, 0.5, 1, 1) for A1 with B3, and unchanged for
// a pair such as A0 B0.
constexpr const char* kShader =
    "@shader \"Bench/Variants\"\n@keywords A0 A1 A2 A3 A4\n@keywords B0 B1 B2 B3 B4 B5 B6 B7 B8 B9\n"
    "@property _Color color 1 1 1 1\n@common\nuniform vec4 _Color;\n@pass\n@cull off\n@ztest off\n"
    "@vertex\nvoid main() { gl_Position = vec4(in_Position, 1.0); }\n"
    "@fragment\nlayout(location = 0) out vec4 o;\nvoid main() {\n  vec4 c = _Color;\n"
    "#ifdef A1\n  c.r *= 0.5;\n#endif\n#ifdef B3\n  c.g *= 0.5;\n#endif\n  o = c;\n}\n";

// A null device is the sign that no context could be made; the benchmarks must test it before they
// touch the other fields. Keys and handles are filled side by side, so the same index names the
// same variant in both.
struct Setup {
  std::unique_ptr<GlDevice> device;
  MeshHandle quad;
  std::vector<ProgramKey> keys;
  std::vector<ProgramHandle> handles;
  UniformSet uniforms;
  Setup() {
    try {
      device = GlDevice::CreateHeadless(64, 64);
    } catch (const GlUnavailable& e) {
      std::fprintf(stderr, "render benchmarks: %s\n", e.what());
      return;
    }
    device->AddShaderSource(ParseShaderSource(kShader, "variants.shader"));
    MeshData m;
    m.positions = {{-0.1f, -0.1f, 0}, {-0.1f, 0.1f, 0}, {0.1f, 0.1f, 0}, {0.1f, -0.1f, 0}};
    m.submeshes = {{0, 1, 2, 2, 3, 0}};
    quad = device->CreateMesh(m);
    for (int a = 0; a < 5; ++a) {
      for (int b = 0; b < 10; ++b) {
        // The pair a = 2, b = 7 lands at index 2 * 10 + 7 = 27 with the set {"B7", "A2"}. B comes
        // before A, the reverse of the shader's own order, so a lookup can't rely on keywords
        // arriving as declared.
        keys.push_back({"Bench/Variants", 0, 0, {"B" + std::to_string(b), "A" + std::to_string(a)}});
        handles.push_back(device->Program(keys.back()));
      }
    }
    uniforms.Set("_Color", engine::Vector4{1, 1, 1, 1});
    // The driver finishes a program at its first draw: do that here.
    for (const auto& h : handles) device->Draw({quad, 0, 0, 0, h, &uniforms});
    // Reading a pixel back waits for the draws above, so their one-time cost does not run into the
    // first timed frame.
    device->ReadPixels({}, RectInt{0, 0, 1, 1});
  }
};

// Built on the first call and shared by both benchmarks, so the 50 compilations happen once,
// outside the timed loops.
Setup& S() {
  static Setup s;
  return s;
}

void BM_FiftyVariantsLookedUp(benchmark::State& state) {
  Setup& s = S();
  if (!s.device) return state.SkipWithError("no OpenGL 4.5 context");
  // Taken after S() has returned, because the counter already includes the programs compiled
  // during set-up.
  const std::uint64_t before = s.device->Stats().programsCompiled;
  for (auto _ : state) {
    for (const auto& k : s.keys) s.device->Draw({s.quad, 0, 0, 0, s.device->Program(k), &s.uniforms});
    // The read ends the frame: without it the loop could time only the queuing of draws, not their
    // execution.
    benchmark::DoNotOptimize(s.device->ReadPixels({}, RectInt{0, 0, 1, 1}));
  }
  state.counters["compiles_per_frame"] =
      static_cast<double>(s.device->Stats().programsCompiled - before) / static_cast<double>(state.iterations());
  state.counters["variants"] = static_cast<double>(s.keys.size());
}
BENCHMARK(BM_FiftyVariantsLookedUp);

void BM_FiftyVariantsPrepared(benchmark::State& state) {
  Setup& s = S();
  if (!s.device) return state.SkipWithError("no OpenGL 4.5 context");
  for (auto _ : state) {
    // Same draws and same final read as the looked-up case, so the difference between the two is
    // the 50 Program calls.
    for (const auto& h : s.handles) s.device->Draw({s.quad, 0, 0, 0, h, &s.uniforms});
    benchmark::DoNotOptimize(s.device->ReadPixels({}, RectInt{0, 0, 1, 1}));
  }
}
BENCHMARK(BM_FiftyVariantsPrepared);

RT_BENCH_PAIR(variant_switch_50, "BM_FiftyVariantsLookedUp", "BM_FiftyVariantsPrepared");

}  // namespace
