#pragma once
// Graphics quality: the scripts' one entry point (GraphicsSetup), the detail
// level it sets (GraphicsDetails) and the four area tiers the detail level
// drives. A tier acts only when its value changes. The state belongs to the
// current runtime.
#include <cstdint>
#include <vector>

namespace engine {
class Behaviour;
}

namespace Glazier {

// Implemented by the post-effect proxies; called on every one in the loaded
// scenes (inactive objects included) when the post-effect tier changes.
class PostEffectQualityListener {
 public:
  virtual ~PostEffectQualityListener() = default;
  virtual void OnChangeQualityLevel() = 0;
};

// The vegetation set-up object: shows or hides the combined grass.
class VegetationTarget {
 public:
  virtual ~VegetationTarget() = default;
  virtual void SetQualityLevel(int level) = 0;
};

// A water surface: its mode follows the water tier.
class WaterTarget {
 public:
  virtual ~WaterTarget() = default;
  virtual void SetWaterMode(int mode) = 0;  // WaterQuality::Low / High
  virtual void UpdateKeywords() = 0;
};

struct GraphicsDetails {
  enum Quality : std::int32_t { Low = 0, Medium = 1, High = 2, None = 3 };
  static Quality QualityLevel();
  static void SetQualityLevel(Quality q);
};

struct ShaderQuality {
  enum Quality : std::int32_t { Low = 0, Medium = 1, High = 2, None = 3 };
  static Quality QualityLevel();
  static void SetQualityLevel(Quality q);
};

struct PostEffectsQuality {
  enum Quality : std::int32_t { Low = 0, Medium = 1, High = 2, Highest = 3 };
  static Quality QualityLevel();
  static void SetQualityLevel(Quality q);
};

struct VegetationQuality {
  enum Quality : std::int32_t { Low = 0, High = 1 };
  static Quality QualityLevel();
  static void SetQualityLevel(Quality q);
  // The set-up object (null: none); read as none once destroyed.
  static void SetInstance(VegetationTarget* target, const engine::Behaviour* owner);
};

struct WaterQuality {
  enum Quality : std::int32_t { Low = 0, High = 1 };
  static Quality QualityLevel();
  static void SetQualityLevel(Quality q);
  static void RegisterWaterObject(WaterTarget* water);
  static void UnregisterWaterObject(WaterTarget* water);
  static void ChangeWaterQualityLevel(WaterTarget* water);
  static std::vector<WaterTarget*> waterObjects();
};

struct GraphicsSetup {
  // Reads 0..2; writes count from 1 (1 low, 2 medium, 3 high), clamped.
  // Reading then writing back the same number lowers the level by one.
  static std::int32_t QualityLevel();
  static void SetQualityLevel(std::int32_t value);
};

}  // namespace Glazier
