// Layout and mesh of a 200-code-point rich text with a warm glyph cache,
// against HarfBuzz shaping the same characters (markup removed) alone.
#include "bench/common/BenchPair.h"
#include "engine/ui/text/RichText.h"
#include "engine/ui/text/TextGenerator.h"

#include <benchmark/benchmark.h>
#include <hb.h>

#include <string>

namespace {
using namespace engine::text;

// Built on the first call and returned by reference, so the timed loop constructs no string.
const std::string& Markup() {
  static const std::string text = [] {
    std::string t =
        "<color=#ffcc00>Quest complete:</color> you found the <b>old lantern</b> in the ruins. "
        "<i>Return it</i> to the keeper at <size=24>Riverside</size> before nightfall, and mind the "
        "<color=red>wolves</color> on the northern road. Reward: 120 gold, 3 potions and a map. Go, hero";
    return t;
  }();
  return text;
}

TextGenerationSettings Settings() {
  TextGenerationSettings s;
  s.font = DefaultFont();
  s.fontSize = 20;
  s.generationExtents = {400, 400};
  return s;
}

void BM_TextLayoutAndMesh(benchmark::State& state) {
  TextGenerator g;
  const auto s = Settings();
  g.Populate(Markup(), s);  // warms the glyph cache
  for (auto _ : state) {
    g.Populate(Markup(), s);
    benchmark::DoNotOptimize(g.verts().data());
  }
  state.counters["codepoints"] = static_cast<double>(g.characterCount());
}
BENCHMARK(BM_TextLayoutAndMesh);

void BM_HarfBuzzShapeOnly(benchmark::State& state) {
  // Tags are stripped before the loop, so this side times shaping alone, while Populate gets the
  // tagged string on each pass.
  const std::string plain = StripTags(Markup());
  auto font = DefaultFont();
  // HarfBuzz positions are integers in scale units: 20 * 64 = 1280 per em is 26.6 fixed point at
  // the fontSize of 20 in Settings(), so change both together.
  hb_font_set_scale(font->hb(), 20 * 64, 20 * 64);
  hb_buffer_t* buf = hb_buffer_create();
  for (auto _ : state) {
    // Shaping turns the buffer's characters into glyphs, so each pass must empty and refill it.
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, plain.data(), static_cast<int>(plain.size()), 0, static_cast<int>(plain.size()));
    // Clearing also drops direction, script and language; guessing reads the script from the text,
    // so it must follow the add.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font->hb(), buf, nullptr, 0);
    benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buf, nullptr));
  }
  hb_buffer_destroy(buf);
}
BENCHMARK(BM_HarfBuzzShapeOnly);

RT_BENCH_PAIR(text_layout_200, "BM_TextLayoutAndMesh", "BM_HarfBuzzShapeOnly");
}  // namespace
