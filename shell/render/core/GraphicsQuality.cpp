/*
 * Turns one quality number into settings for shaders, post effects, vegetation and water.
 * GraphicsSetup clamps the number and passes it to GraphicsDetails, whose OnDetails sets the four
 * tiers; each tier stores its value and then tells its own targets. All values live in
 * GlazierState, and a setter given the value already stored returns without telling anyone. The
 * tiers can also be set one by one, and the detail level does not follow such a change.
 */
#include "shell/render/core/GraphicsQuality.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/render/RenderState.h"
#include "shell/render/core/GlazierState.h"

#include <algorithm>

namespace Glazier {

namespace {

GlazierState& S() { return GlazierState::Current(); }

// Low, Medium and High each leave exactly one of the three global keywords on, so a new tier must
// also be switched off in the other cases. None leaves the keywords as they are.
void OnShaderTier(ShaderQuality::Quality q) {
  auto& r = engine::RenderState::Current();
  switch (q) {
    case ShaderQuality::Low:
      r.EnableKeyword("SHADER_QUALITY_LOW");
      r.DisableKeyword("SHADER_QUALITY_HIGH");
      r.DisableKeyword("SHADER_QUALITY_MEDIUM");
      break;
    case ShaderQuality::Medium:
      r.EnableKeyword("SHADER_QUALITY_MEDIUM");
      r.DisableKeyword("SHADER_QUALITY_HIGH");
      r.DisableKeyword("SHADER_QUALITY_LOW");
      break;
    case ShaderQuality::High:
      r.EnableKeyword("SHADER_QUALITY_HIGH");
      r.DisableKeyword("SHADER_QUALITY_MEDIUM");
      r.DisableKeyword("SHADER_QUALITY_LOW");
      break;
    case ShaderQuality::None:
      break;
  }
}

void OnPostTier() {
  engine::World* w = engine::World::CurrentOrNull();
  if (!w) return;
  // Every listener in the loaded scenes, inactive objects included: a proxy
  // reads the tier only at creation and on change.
  std::vector<engine::Handle<engine::Behaviour>> found;
  // Gathers handles first and calls nobody yet, so a listener that creates or destroys objects
  // does not disturb the walk through the scene.
  auto collect = [&](engine::Scene& scene) {
    for (auto* root : scene.GetRootGameObjects())
      for (auto* b : root->GetComponentsInChildren<engine::Behaviour>(true))
        if (dynamic_cast<PostEffectQualityListener*>(b)) found.emplace_back(b);
  };
  collect(w->activeScene());
  // The two scenes can be the same one; collecting it twice would call each listener twice.
  if (&w->dontDestroyScene() != &w->activeScene()) collect(w->dontDestroyScene());
  // Each handle is read again just before its call, because an earlier listener may have destroyed
  // this one.
  for (auto& h : found)
    if (auto* b = h.Get()) dynamic_cast<PostEffectQualityListener*>(b)->OnChangeQualityLevel();
}

void OnDetails(GraphicsDetails::Quality q) {
  auto& r = engine::RenderState::Current();
  switch (q) {
    case GraphicsDetails::Low:
      ShaderQuality::SetQualityLevel(ShaderQuality::Low);
      PostEffectsQuality::SetQualityLevel(PostEffectsQuality::Low);
      VegetationQuality::SetQualityLevel(VegetationQuality::Low);
      WaterQuality::SetQualityLevel(WaterQuality::Low);
      r.anisotropicFiltering = false;
      break;
    case GraphicsDetails::Medium:
      // Medium detail takes the High shader, vegetation and water tiers, so it differs from High
      // detail only in post effects: Medium instead of Highest.
      ShaderQuality::SetQualityLevel(ShaderQuality::High);
      PostEffectsQuality::SetQualityLevel(PostEffectsQuality::Medium);
      VegetationQuality::SetQualityLevel(VegetationQuality::High);
      WaterQuality::SetQualityLevel(WaterQuality::High);
      r.anisotropicFiltering = false;
      break;
    case GraphicsDetails::High:
      ShaderQuality::SetQualityLevel(ShaderQuality::High);
      // Highest is also the starting value, so choosing High detail on a fresh state calls no
      // post-effect listener.
      PostEffectsQuality::SetQualityLevel(PostEffectsQuality::Highest);
      VegetationQuality::SetQualityLevel(VegetationQuality::High);
      WaterQuality::SetQualityLevel(WaterQuality::High);
      r.anisotropicFiltering = false;
      break;
    case GraphicsDetails::None:
      break;
  }
}

}  // namespace

GraphicsDetails::Quality GraphicsDetails::QualityLevel() { return S().details; }
void GraphicsDetails::SetQualityLevel(Quality q) {
  // The state starts at None, so the first Low, Medium or High passes this check and reaches the
  // tiers.
  if (S().details == q) return;
  S().details = q;
  OnDetails(q);
}

ShaderQuality::Quality ShaderQuality::QualityLevel() { return S().shader; }
void ShaderQuality::SetQualityLevel(Quality q) {
  if (S().shader == q) return;
  S().shader = q;
  OnShaderTier(q);
}

PostEffectsQuality::Quality PostEffectsQuality::QualityLevel() { return S().post; }
void PostEffectsQuality::SetQualityLevel(Quality q) {
  if (S().post == q) return;
  // Stored before the listeners run: OnChangeQualityLevel carries no argument, so a listener that
  // asks QualityLevel() must already see the new tier.
  S().post = q;
  OnPostTier();
}

VegetationQuality::Quality VegetationQuality::QualityLevel() { return S().vegetation; }
void VegetationQuality::SetQualityLevel(Quality q) {
  if (S().vegetation == q) return;
  S().vegetation = q;
  // The raw target pointer is used only while the owner's handle is live. The tier is stored
  // either way.
  if (S().vegetationTarget && S().vegetationOwner) S().vegetationTarget->SetQualityLevel(q);
}
// Only stores the pair; the target is not called here, so it hears of a tier at the next change.
void VegetationQuality::SetInstance(VegetationTarget* target, const engine::Behaviour* owner) {
  S().vegetationTarget = target;
  S().vegetationOwner = owner;
}

WaterQuality::Quality WaterQuality::QualityLevel() { return S().water; }
void WaterQuality::SetQualityLevel(Quality q) {
  if (S().water == q) return;
  S().water = q;
  if (!S().waterObjects) return;
  auto list = *S().waterObjects;  // a water object may unregister while switching
  for (auto* w : list) ChangeWaterQualityLevel(w);
}
void WaterQuality::RegisterWaterObject(WaterTarget* water) {
  if (!water) return;
  // The newcomer takes the current tier at once, without waiting for a change. The list is not
  // checked for duplicates, so an object registered twice is switched twice per change.
  ChangeWaterQualityLevel(water);
  if (!S().waterObjects) S().waterObjects.emplace();
  S().waterObjects->push_back(water);
}
void WaterQuality::UnregisterWaterObject(WaterTarget* water) {
  if (!S().waterObjects) return;
  auto& l = *S().waterObjects;
  // Removes every copy of the pointer, so one call also undoes a repeated registration; an unknown
  // pointer changes nothing.
  l.erase(std::remove(l.begin(), l.end(), water), l.end());
}
void WaterQuality::ChangeWaterQualityLevel(WaterTarget* water) {
  if (!water) return;
  Quality q = S().water;
  // The enum can hold other numbers through a cast; such a value is stored as the tier but never
  // reaches a water object.
  if (q != Low && q != High) return;
  water->SetWaterMode(q);
  water->UpdateKeywords();
}
std::vector<WaterTarget*> WaterQuality::waterObjects() {
  return S().waterObjects.value_or(std::vector<WaterTarget*>{});
}

std::int32_t GraphicsSetup::QualityLevel() { return S().qualityLevel; }
void GraphicsSetup::SetQualityLevel(std::int32_t value) {
  // In 64 bits: value - 1 must not overflow for the lowest int32.
  std::int64_t level = std::clamp<std::int64_t>(static_cast<std::int64_t>(value) - 1, 0, 2);
  // Writing 3 stores 2, writing 1 stores 0, and 0 or any negative number also stores 0.
  S().qualityLevel = static_cast<std::int32_t>(level);
  // The cast relies on Low, Medium and High being 0, 1 and 2; the clamp keeps None (3) out. The
  // number starts at 2 but the detail level at None, so a first write of 3 still applies High.
  GraphicsDetails::SetQualityLevel(static_cast<GraphicsDetails::Quality>(level));
}

}  // namespace Glazier
