// Any bytes opened as a bundle and loaded in full must end in success or a
// BundleError, never a crash, a hang or an unbounded allocation.
#include "engine/assets/Bundle.h"
#include "engine/core/Log.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool quiet = [] {
    engine::Log::SetEcho(false);
    return true;
  }();
  (void)quiet;
  std::shared_ptr<engine::assets::Bundle> bundle;
  try {
    bundle = engine::assets::Bundle::OpenMemory(std::vector<std::uint8_t>(data, data + size), "fuzz");
  } catch (const engine::assets::BundleError&) {
    return 0;
  }
  for (const auto& name : bundle->AllAssetNames()) {
    try {
      bundle->LoadAsset(name);
    } catch (const engine::assets::BundleError&) {
    }
  }
  bundle->Unload(true);
  return 0;
}
