// Payload decoders behind the reader's CRC check: the first byte picks the
// asset type, the rest is the payload. Success or AssetFormatError only.
#include "engine/assets/Asset.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto type = static_cast<engine::assets::AssetType>(1 + data[0] % 6);
  try {
    engine::assets::DecodeAsset(type, "Assets/fuzz", "fuzz", std::vector<std::uint8_t>(data + 1, data + size), "fuzz");
  } catch (const engine::assets::AssetFormatError&) {
  }
  return 0;
}
