// Quality tiers, the shader registry, layers and the material switch.
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/render/RenderState.h"
#include "shell/render/core/GraphicsManager.h"
#include "shell/render/core/GraphicsQuality.h"
#include "shell/render/core/LayerUtil.h"
#include "shell/render/core/MaterialUtil.h"
#include "shell/render/core/ShaderCache.h"
#include "shell/render/core/ShaderID.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace Glazier;
using engine::RenderState;

// Collects delivered log texts in errors and gives the tests a compact way to read the quality
// keywords.
class QualityTest : public rttest::FreshRuntime {
 protected:
  QualityTest() {
    engine::Log::AddHandler([this](const engine::LogMessage& m) { errors.push_back(m.text); });
  }
  // One digit each for low, medium and high, so a single comparison also catches two keywords
  // being on at once: "001" means high alone.
  std::string Keywords() const {
    std::string s;
    for (const char* k : {"SHADER_QUALITY_LOW", "SHADER_QUALITY_MEDIUM", "SHADER_QUALITY_HIGH"})
      s += RenderState::Current().IsKeywordEnabled(k) ? "1" : "0";
    return s;
  }
  std::vector<std::string> errors;
};

// Counts tier change notices; calls has to be set before the first change, as it is written
// through.
class Proxy : public engine::Behaviour, public PostEffectQualityListener {
 public:
  int* calls = nullptr;
  void OnChangeQualityLevel() override { ++*calls; }
};

class Water : public WaterTarget {
 public:
  // Starts at -1, which none of the tiers uses, so a mode that was not applied shows up.
  int mode = -1, keywordUpdates = 0;
  void SetWaterMode(int m) override { mode = m; }
  void UpdateKeywords() override { ++keywordUpdates; }
};

TEST_F(QualityTest, QualityLevelWriteClampsIn64Bits) {
  struct Case {
    std::int32_t write;
    std::int32_t read;
    GraphicsDetails::Quality details;
  };
  // A write stores the value less one, held between 0 and 2: 2 reads back as 1, and 5 gives 4, cut
  // to 2. INT32_MIN - 1 does not fit in 32 bits, so the subtraction is done in 64 before the
  // limits apply.
  const Case cases[] = {
      {INT32_MIN, 0, GraphicsDetails::Low}, {-5, 0, GraphicsDetails::Low},         {0, 0, GraphicsDetails::Low},
      {1, 0, GraphicsDetails::Low},         {2, 1, GraphicsDetails::Medium},       {3, 2, GraphicsDetails::High},
      {5, 2, GraphicsDetails::High},        {INT32_MAX, 2, GraphicsDetails::High},
  };
  for (auto& c : cases) {
    GraphicsSetup::SetQualityLevel(c.write);
    EXPECT_EQ(GraphicsSetup::QualityLevel(), c.read) << c.write;
    EXPECT_EQ(GraphicsDetails::QualityLevel(), c.details) << c.write;
  }
  // Reading then writing back lowers the level by one.
  GraphicsSetup::SetQualityLevel(GraphicsSetup::QualityLevel());
  // The last case left the level at 2; writing 2 stores 1, which is Medium.
  EXPECT_EQ(GraphicsDetails::QualityLevel(), GraphicsDetails::Medium);
}

TEST_F(QualityTest, DetailLevelDrivesKeywordsAndTiers) {
  int proxyCalls = 0;
  auto* cam = world.CreateGameObject("cam");
  cam->SetActive(false);  // inactive proxies hear tier changes too
  cam->AddComponent<Proxy>()->calls = &proxyCalls;
  Water water;
  WaterQuality::RegisterWaterObject(&water);
  EXPECT_EQ(water.mode, WaterQuality::High);  // applied before it joins the list

  EXPECT_EQ(Keywords(), "000");  // no tier until the scripts set a level
  EXPECT_EQ(PostEffectsQuality::QualityLevel(), PostEffectsQuality::Highest);
  struct Step {
    std::int32_t write;
    const char* keywords;  // low, medium, high
    PostEffectsQuality::Quality post;
    VegetationQuality::Quality vegetation;
    WaterQuality::Quality water;
    int proxyCalls;
  };
  // Vegetation and water have no middle step here: level 2 already gives them High along with the
  // high keyword, and only the post effects tell 2 from 3. The repeated 3 checks that listeners
  // are called on a change, not on each write.
  const Step steps[] = {
      {1, "100", PostEffectsQuality::Low, VegetationQuality::Low, WaterQuality::Low, 1},
      {2, "001", PostEffectsQuality::Medium, VegetationQuality::High, WaterQuality::High, 2},
      {3, "001", PostEffectsQuality::Highest, VegetationQuality::High, WaterQuality::High, 3},
      {3, "001", PostEffectsQuality::Highest, VegetationQuality::High, WaterQuality::High, 3},  // no change: no calls
  };
  for (auto& s : steps) {
    GraphicsSetup::SetQualityLevel(s.write);
    EXPECT_EQ(Keywords(), s.keywords) << s.write;
    EXPECT_EQ(PostEffectsQuality::QualityLevel(), s.post) << s.write;
    EXPECT_EQ(VegetationQuality::QualityLevel(), s.vegetation) << s.write;
    EXPECT_EQ(WaterQuality::QualityLevel(), s.water) << s.write;
    // The registered object must have been handed the new tier, not just the global value changed.
    EXPECT_EQ(static_cast<int>(water.mode), static_cast<int>(s.water)) << s.write;
    EXPECT_EQ(proxyCalls, s.proxyCalls) << s.write;
  }
  EXPECT_FALSE(RenderState::Current().anisotropicFiltering);
  GraphicsDetails::SetQualityLevel(GraphicsDetails::None);  // changes nothing
  EXPECT_EQ(Keywords(), "001");
  EXPECT_EQ(PostEffectsQuality::QualityLevel(), PostEffectsQuality::Highest);

  // An object registered after the change gets the current tier at once, without waiting for the
  // next one.
  GraphicsSetup::SetQualityLevel(1);
  Water late;
  WaterQuality::RegisterWaterObject(&late);
  EXPECT_EQ(late.mode, WaterQuality::Low);
  // Both objects live on this function's stack and were registered by address, so they are taken
  // off the list before they go out of scope.
  WaterQuality::UnregisterWaterObject(&late);
  WaterQuality::UnregisterWaterObject(&water);
}

TEST_F(QualityTest, ShaderRegistryPrefersAddedShadersAndFallsBackToBuiltIns) {
  auto source = [](const char* text) {
    return std::make_shared<engine::Shader>(engine::render::ParseShaderSource(text, "test"));
  };
  // Two shaders with the same name: the one added later replaces the earlier, whether added singly
  // or in a vector.
  auto a1 = source("@shader \"A\"\n@pass \"P\"\n@vertex\nvoid main(){}\n@fragment\nvoid main(){}\n");
  auto a2 = source("@shader \"A\"\n@tags Queue=3000\n@pass \"P\"\n@vertex\nvoid main(){}\n@fragment\nvoid main(){}\n");
  ShaderCache::Add(a1);
  ShaderCache::Add(std::vector{a2});
  EXPECT_EQ(ShaderCache::Find("A"), a2);

  auto diffuse = ShaderCache::Find("Glazier/Diffuse");
  ASSERT_TRUE(diffuse);
  // An added shader also takes the place of a built-in one with the same name, until Clear.
  ShaderCache::Add(
      source("@shader \"Glazier/Diffuse\"\n@pass \"P\"\n@vertex\nvoid main(){}\n@fragment\nvoid main(){}\n"));
  EXPECT_NE(ShaderCache::Find("Glazier/Diffuse"), diffuse);
  ShaderCache::Clear();
  // Clear drops the added shaders; the built-in lookup then returns the very same object as
  // before, not a newly made one.
  EXPECT_EQ(ShaderCache::Find("Glazier/Diffuse"), diffuse);  // built in, not stored
  EXPECT_EQ(ShaderCache::Find("Glazier/Diffuse"), diffuse);
  EXPECT_EQ(ShaderCache::Find("A"), nullptr);
  // The failed lookup of "A" is not what is being checked, so earlier messages are dropped. Queued
  // messages must be delivered before errors is compared.
  errors.clear();
  EXPECT_EQ(ShaderCache::Find("Nope"), nullptr);
  engine::Log::DeliverQueued();
  EXPECT_EQ(errors, std::vector<std::string>{"Can't find shader: Nope"});
}

TEST_F(QualityTest, MaterialSwitchBetweenOpaqueAndTransparent) {
  auto make = [](const char* shader) { return std::make_shared<engine::Material>(ShaderCache::Find(shader)); };
  // Character shaders: queue and blending.
  struct RoleCase {
    int mode;
    int queueAfterRevert;
  };
  // Reverting picks the queue from the material's _Mode at that moment, which is set after the
  // switch: 0 gives -1, 1 gives 2450, 2 gives 3000. The blend factors go back to 1 and 0 in each
  // case.
  for (RoleCase c : {RoleCase{0, -1}, RoleCase{1, 2450}, RoleCase{2, 3000}}) {
    auto m = make("Glazier/Role/Mount");
    MaterialUtil::SetAsTransparant(m.get());
    EXPECT_EQ(m->rawRenderQueue(), 3000);
    EXPECT_EQ(m->GetInt("_SrcBlend"), 5);
    EXPECT_EQ(m->GetInt("_DstBlend"), 10);
    m->SetInt("_Mode", c.mode);
    MaterialUtil::RevertTransparant(m.get());
    EXPECT_EQ(m->rawRenderQueue(), c.queueAfterRevert) << c.mode;
    EXPECT_EQ(m->GetInt("_SrcBlend"), 1);
    EXPECT_EQ(m->GetInt("_DstBlend"), 0);
  }
  struct SwapCase {
    const char* from;
    const char* transparent;
    const char* back;
  };
  // The way back is not always the way in: the normal-mapped shader shares its transparent form
  // with plain Diffuse, so reverting lands on plain Diffuse.
  const SwapCase swaps[] = {
      {"Glazier/Diffuse", "Hidden/Glazier/Transparent/Diffuse", "Glazier/Diffuse"},
      {"Glazier/Normalmap/Diffuse", "Hidden/Glazier/Transparent/Diffuse", "Glazier/Diffuse"},
      {"Glazier/Transparent/Cutout/Diffuse", "Hidden/Glazier/Transparent/Transparent Cutout",
       "Glazier/Transparent/Cutout/Diffuse"},
      {"Glazier/Self-Illumin/Diffuse", "Hidden/Glazier/Transparent/Illumin-Diffuse", "Glazier/Self-Illumin/Diffuse"},
      {"Glazier/Self-Illumin/Transparent Cutout", "Hidden/Glazier/Transparent/Illumin-AlphaTest",
       "Glazier/Self-Illumin/Transparent Cutout"},
      {"UI/Default", "UI/Default", "UI/Default"},  // neither: unchanged
  };
  for (auto& c : swaps) {
    auto m = make(c.from);
    m->SetColor("_Color", {1, 0, 0, 0.5f});
    MaterialUtil::SetAsTransparant(m.get());
    EXPECT_EQ(m->shader()->name(), c.transparent);
    // Swapped materials move to queue 3000; one that was left alone keeps the queue of its shader.
    EXPECT_EQ(m->renderQueue(),
              std::string_view(c.transparent).starts_with("Hidden/") ? 3000 : m->shader()->renderQueue());
    MaterialUtil::RevertTransparant(m.get());
    EXPECT_EQ(m->shader()->name(), c.back);
    EXPECT_EQ(m->GetColor(ShaderID::Color).a, 0.5f);  // values survive the swaps
  }
}

TEST_F(QualityTest, LayerMasks) {
  // The layer is taken modulo 32: 32 wraps to bit 0 and -1 to bit 31, whose mask is INT32_MIN as a
  // signed value.
  const std::pair<int, std::int32_t> cases[] = {{0, 1},          {11, 2048}, {27, 134217728},
                                                {31, INT32_MIN}, {32, 1},    {-1, INT32_MIN}};
  for (auto [layer, mask] : cases) EXPECT_EQ(LayerUtil::GetMask(layer), mask) << layer;
  // Bits 0, 16 and 27: 1 + 65536 + 134217728 = 134283265. The Contains checks below probe the same
  // mask at 16, which is set, and 15, which is not.
  EXPECT_EQ(LayerUtil::GetMask(0) | LayerUtil::GetMask(16) | LayerUtil::GetMask(27), 134283265);
  EXPECT_EQ(-1 & ~LayerUtil::GetMask(LayerUtil::Displacement), -67108865);
  EXPECT_TRUE(LayerUtil::Contains(134283265, 16));
  EXPECT_FALSE(LayerUtil::Contains(134283265, 15));
}

TEST_F(QualityTest, GraphicsManagerNeedsTheHostAndPublishesRolePosition) {
  // Without an object named "TotalManager" Init leaves Instance null, and it can be called again
  // once the host exists. A further call keeps the instance already there.
  GraphicsManager::Init();
  EXPECT_EQ(GraphicsManager::Instance(), nullptr);
  world.CreateGameObject("TotalManager");
  GraphicsManager::Init();
  ASSERT_NE(GraphicsManager::Instance(), nullptr);
  auto* first = GraphicsManager::Instance();
  GraphicsManager::Init();
  EXPECT_EQ(GraphicsManager::Instance(), first);
  int steps = 0;
  // The callback runs once per world step, so two steps give a count of 2.
  GraphicsManager::SetFrameWork([&] { ++steps; });
  world.Step(0.1);
  world.Step(0.1);
  EXPECT_EQ(steps, 2);
  GraphicsManager::SetRolePosition({1, 2, 3});
  // The position is published straight away, with no step in between, and w is filled with 0.
  EXPECT_EQ(RenderState::Current().GetGlobalVector(ShaderID::RolePos), (engine::Vector4{1, 2, 3, 0}));
}

}  // namespace
