// PNG decoding of a 2048 x 2048 image through the scripts' LoadImage (header
// check, decode, texture) against libpng's own simplified reader.
#include <benchmark/benchmark.h>
#include <png.h>

#include <vector>

#include "bench/common/BenchPair.h"
#include "shell/luautil/Images.h"

namespace {

// Decodes one generated PNG through LoadImage and through libpng. Image() fills the pixels and
// encodes them with GetPngByte once, and both benchmarks fetch the result before their loops, so
// they read identical bytes and encoding is never timed.
const std::vector<std::uint8_t>& Image() {
  static std::vector<std::uint8_t> png = [] {
    const int n = 2048;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(n) * n * 4);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * n + x) * 4];
        p[0] = static_cast<std::uint8_t>(x);
        p[1] = static_cast<std::uint8_t>(y);
        p[2] = static_cast<std::uint8_t>((x * y) >> 6);
        p[3] = 255;
      }
    shell::luautil::ScriptTexture t(n, n, std::move(rgba), true);
    return shell::luautil::GetPngByte(t);
  }();
  return png;
}

void BM_OurLoadImage(benchmark::State& state) {
  const auto& png = Image();
  for (auto _ : state) benchmark::DoNotOptimize(shell::luautil::LoadImage(png, 2, 2));
}

void BM_LibpngDecode(benchmark::State& state) {
  const auto& png = Image();
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png.data(), png.size());
    // Set between the two calls because the first one writes the file's own format here. The size
    // macro and the final read then use RGBA, giving 2048 * 2048 * 4 = 16,777,216 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    // A row stride of 0 tells libpng that the rows are tightly packed.
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_OurLoadImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngDecode)->Unit(benchmark::kMillisecond);
RT_BENCH_PAIR(png_decode_2048, "BM_OurLoadImage", "BM_LibpngDecode");

}  // namespace
