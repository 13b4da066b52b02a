// Writes seed bundles for the fuzzer: every asset type, plain and compressed.
#include "engine/assets/BundleWriter.h"
#include "engine/assets/Manifest.h"
#include "engine/assets/Template.h"
#include "engine/io/Files.h"

#include <png.h>

#include <filesystem>

namespace ea = engine::assets;

// Encodes a w by h RGBA picture with every channel at 200 as a PNG in memory. The cast comes first
// so that the product is computed in size_t: 3 by 2 pixels give 24 bytes.
static std::vector<std::uint8_t> Png(int w, int h) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 200);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // libpng's simplified API is called twice: with no buffer it only reports the bytes needed in
  // size, then it fills the buffer. A row stride of 0 means tightly packed rows.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// Each pass writes one whole bundle with no selector byte in front, because the bundle-opening
// fuzzer takes its entire input as the bundle.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (bool compress : {false, true}) {
    ea::BundleWriter w("seed");
    w.Add("Assets/a.bytes", ea::AssetType::Text, std::vector<std::uint8_t>(300, 'a'), compress);
    w.Add("Assets/t.png", ea::AssetType::Texture, Png(3, 2), compress);
    w.Add("Assets/s.png", ea::AssetType::Sprite, ea::EncodeSpritePayload({"s", {0, 0, 2, 2}, {0.5f, 0.5f}}, Png(2, 2)),
          compress);
    // Two entries, x and y, share one 2 by 1 image, so the seed covers a list with more than one
    // element.
    w.Add("Assets/at.png", ea::AssetType::Atlas,
          ea::EncodeAtlasPayload({{"x", {0, 0, 1, 1}, {0, 0}}, {"y", {1, 0, 1, 1}, {1, 1}}}, Png(2, 1)), compress);
    // The dependency graph is a on b and b on nothing, so the manifest holds both a filled and an
    // empty list.
    w.Add(ea::kManifestAssetPath, ea::AssetType::Manifest,
          ea::EncodeManifestPayload(ea::ResolveDependencies({{"a", {"b"}}, {"b", {}}})), compress);
    w.Add("Assets/w.prefab", ea::AssetType::Template,
          ea::EncodeTemplatePayload(ea::ParseTemplateText("object W\n object C\n end\nend\n", "seed")), compress);
    engine::io::WriteFile(dir / (compress ? "seed-zstd.bin" : "seed-plain.bin"), w.Build());
  }
  return 0;
}
