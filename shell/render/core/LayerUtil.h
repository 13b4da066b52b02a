#pragma once
// Scene layer numbers; scene files use the same numbers.
#include <cstdint>

namespace Glazier {

struct LayerUtil {
  static constexpr std::int32_t Default = 0, TransparentFX = 1, IgnoreRaycast = 2, Water = 4, UI = 5, ShadowObject = 11,
                                Role = 12, Trigger = 13, Vegetation = 14, Destruction = 15, Scene = 16, Distort = 25,
                                Displacement = 26, Reflect = 27, UnderWater = 29, T4M = 30, Hide = 31;
  // 1 shifted left by (layer AND 31); bit 31 gives the lowest int32.
  static constexpr std::int32_t GetMask(std::int32_t layer) {
    return static_cast<std::int32_t>(std::uint32_t{1} << (static_cast<std::uint32_t>(layer) & 31u));
  }
  static constexpr bool Contains(std::int32_t mask, std::int32_t layer) { return (mask & GetMask(layer)) != 0; }
};

}  // namespace Glazier
