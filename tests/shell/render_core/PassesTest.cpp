// The render manager's passes, distance culling and lightmaps on the
// recording device.
#include "engine/core/GameObject.h"
#include "engine/render/RecordingDevice.h"
#include "engine/render/RenderState.h"
#include "shell/render/core/GlazierComponents.h"
#include "shell/render/core/GraphicsQuality.h"
#include "shell/render/core/Lightmaps.h"
#include "shell/render/core/RenderManager.h"
#include "shell/render/core/ShaderCache.h"
#include "shell/render/core/ShaderID.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

namespace {

using namespace Glazier;
using engine::RenderState;
using engine::Vector3;
namespace rec = engine::render::rec;

// Builds one triangle whose submeshes all index the same three vertices, so the submesh count
// changes the number of draws but not the shape.
std::shared_ptr<engine::Mesh> Tri(int submeshes = 1) {
  auto m = std::make_shared<engine::Mesh>();
  auto& d = m->Edit();
  d.positions = {{-0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0.5f, -0.5f, 0}};
  for (int i = 0; i < submeshes; ++i) d.submeshes.push_back({0, 1, 2});
  return m;
}

// Sets up one camera with a RenderManager on a 1920x1080 recording device. Tests place objects,
// run a frame and read back the recorded commands, the global render state or the manager's
// passes.
class PassesTest : public rttest::FreshRuntime {
 protected:
  PassesTest() {
    RegisterGlazierComponents();
    device.SetScreenSize(1920, 1080);
    // The device has to be in place before the camera and manager are created, and the screen size
    // set above is what the expected target sizes are worked out from.
    RenderState::Current().SetDevice(&device);
    auto* go = world.CreateGameObject("NormCamera");
    camera = go->AddComponent<engine::Camera>();
    camera->farClipPlane = 100;
    manager = go->AddComponent<RenderManager>();
  }
  // The render state holds a plain pointer to the device, a member that is destroyed right after
  // this body, so the pointer is cleared first.
  ~PassesTest() override { RenderState::Current().SetDevice(nullptr); }

  // Gives each object a mesh and material of its own, so changing one does not affect another. The
  // world owns the object; the returned pointer is borrowed.
  engine::GameObject* Object(const std::string& name, Vector3 pos, const char* shader = "Glazier/Diffuse",
                             int submeshes = 1) {
    auto* go = world.CreateGameObject(name);
    go->transform()->set_position(pos);
    go->AddComponent<engine::MeshFilter>()->set_sharedMesh(Tri(submeshes));
    go->AddComponent<engine::MeshRenderer>()->set_sharedMaterial(
        std::make_shared<engine::Material>(ShaderCache::Find(shader)));
    return go;
  }
  // Draws of one shader in the commands since the last clear.
  int DrawsOf(const std::string& shader) const {
    int n = 0;
    for (auto& c : device.Commands())
      if (auto* d = std::get_if<rec::Draw>(&c); d && d->shader == shader) ++n;
    return n;
  }
  std::vector<rec::CreateTarget> TargetsMade() const {
    std::vector<rec::CreateTarget> out;
    for (auto& c : device.Commands())
      if (auto* t = std::get_if<rec::CreateTarget>(&c)) out.push_back(*t);
    return out;
  }
  void Frame() {
    // Cleared before the step, so that counts taken afterwards cover this frame alone and not the
    // setup or earlier frames.
    device.ClearCommands();
    world.Step(0.1);
  }

  engine::render::RecordingDevice device;
  engine::Camera* camera = nullptr;
  RenderManager* manager = nullptr;
};

TEST_F(PassesTest, CreationRemovesTheDisplacementLayerAndAttachesListsInOrder) {
  // Every bit set except bit 26: -1 - 2^26 = -1 - 67108864 = -67108865.
  EXPECT_EQ(camera->cullingMask, -67108865);
  // Both lists hang on the same camera event, so their order here is the order they run in: the
  // screen copy for distortion comes before the role effects.
  auto lists = camera->GetCommandBuffers(engine::CameraEvent::BeforeForwardAlpha);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0]->name(), "Bilt screen for distortion");
  EXPECT_EQ(lists[1]->name(), "RoleEffect Pass");
}

TEST_F(PassesTest, DepthTextureRedrawsOnlyWhenTheCameraMovedOrTurned) {
  auto* depth = Object("depth", {0, 0, 5});
  depth->AddComponent<DepthRenderer>();
  struct Step {
    const char* what;
    std::function<void()> move;
    bool drawn;
  };
  // Each step builds on the camera left by the one before. The depth texture is kept while the
  // camera stays within a small tolerance of where it was last drawn: 9e-6 is inside it, 1e-4 is
  // outside.
  const Step steps[] = {
      {"first", [] {}, true},
      {"still", [] {}, false},
      {"still again", [] {}, false},
      {"moved 1e-4",
       [&] {
         camera->transform()->set_position({0, 0, 1e-4f});
       },
       true},
      {"moved 9e-6",
       [&] {
         camera->transform()->set_position({0, 0, 1e-4f + 9e-6f});
       },
       false},
      {"turned 2e-5",
       [&] {
         // 0.0012 degrees is about 2.1e-5 radians. The position stays as the previous step left
         // it, so the turn alone has to trigger the redraw.
         camera->transform()->set_eulerAngles({0, 0.0012f, 0});
       },
       true},
  };
  for (auto& s : steps) {
    // Asked for again on each step because a request lasts one frame: renderDepth is back to false
    // afterwards, even when the old texture was reused and nothing was drawn.
    manager->EnableDepthPass();
    s.move();
    Frame();
    EXPECT_EQ(DrawsOf("Hidden/Glazier/Render Depth") > 0, s.drawn) << s.what;
    EXPECT_FALSE(manager->renderDepth) << s.what;
  }
  ASSERT_TRUE(manager->depthPass.depthTexture());
  // A third of the screen in each direction: 1920 / 3 = 640 and 1080 / 3 = 360.
  EXPECT_EQ(manager->depthPass.depthTexture()->width(), 640);
  EXPECT_EQ(manager->depthPass.depthTexture()->height(), 360);
  EXPECT_EQ(manager->depthPass.depthTexture()->name(), "CustomDepth");
  EXPECT_EQ(RenderState::Current().GetGlobalTexture(engine::PropertyToID("_CustomDepthTex")).renderTexture(),
            manager->depthPass.depthTexture().get());
  EXPECT_TRUE(device.Failures().empty());
}

TEST_F(PassesTest, DetailLevelLowKeepsCustomRenderersOutButNotDepthRenderers) {
  auto* custom = Object("custom", {0, 0, 5});
  auto* cr = custom->AddComponent<CustomRenderer>();
  // All three features are switched on before Awake is called by hand, so the low level, not a
  // missing flag, is what keeps this renderer out.
  cr->receiveShadow = cr->renderDepth = cr->useDepthTexture = true;
  cr->Awake();
  Object("depth", {0, 0, 6})->AddComponent<DepthRenderer>();
  GraphicsSetup::SetQualityLevel(1);
  int registered = 0;
  // Reads the number of registered depth renderers in the middle of the frame, at the camera's
  // pre-render, rather than after the frame has ended.
  struct Probe : engine::Behaviour, engine::CameraHooks {
    int* n;
    void OnPreRender(engine::Camera& c) override {
      *n = static_cast<int>(c.gameObject()->GetComponent<RenderManager>()->depthPass.renderers().size());
    }
  };
  // Added after the manager: its pre-render runs first and draws nothing.
  auto* probe = camera->gameObject()->AddComponent<Probe>();
  // Has to be set before the first frame, since OnPreRender writes through the pointer.
  probe->n = &registered;
  Frame();
  // Just the DepthRenderer at level 1; at level 3 the CustomRenderer joins it and the count
  // becomes 2.
  EXPECT_EQ(registered, 1);
  EXPECT_FALSE(manager->renderDepth);
  EXPECT_TRUE(manager->shadowPass.receivers().empty());
  GraphicsSetup::SetQualityLevel(3);
  Frame();
  EXPECT_EQ(registered, 2);
}

TEST_F(PassesTest, DistortionCopiesTheSceneAtHalfSizeWithThePoolBalanced) {
  auto* heat = Object("heat", {0, 0, 5});
  heat->AddComponent<HeatDistortion>();
  Frame();
  EXPECT_TRUE(camera->forceIntoRenderTexture);
  EXPECT_EQ(heat->layer(), 25);
  // Looks for the scene copy by its description: half of 1920x1080, colour RGBA8 and no depth
  // buffer.
  bool copy = false;
  for (auto& t : TargetsMade())
    if (t.desc.width == 960 && t.desc.height == 540 && t.desc.depthBits == 0 &&
        t.desc.color == engine::render::TextureFormat::RGBA8)
      copy = true;
  EXPECT_TRUE(copy) << device.Dump();
  auto scene = RenderState::Current().GetGlobalTexture(engine::PropertyToID("_SceneTex"));
  ASSERT_NE(scene.renderTexture(), nullptr);
  EXPECT_EQ(scene.renderTexture()->width(), 960);
  // Each temporary target taken from the pool during the frame has been handed back by its end.
  EXPECT_EQ(RenderState::Current().pool().outstanding(), 0);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(device.Failures().empty()) << device.Failures().front();
  EXPECT_EQ(DrawsOf("Hidden/Glazier/Internal-Blit"), 2);  // the copy, then the intermediate to the screen

  // With no distortion object active, the camera draws straight to the screen again and both blits
  // go away. The global _SceneTex is not reset, so it still names the last copy.
  heat->SetActive(false);
  Frame();
  EXPECT_FALSE(camera->forceIntoRenderTexture);
  EXPECT_EQ(DrawsOf("Hidden/Glazier/Internal-Blit"), 0);
  EXPECT_EQ(RenderState::Current().GetGlobalTexture(engine::PropertyToID("_SceneTex")).renderTexture(),
            scene.renderTexture());  // unchanged
}

TEST_F(PassesTest, TinyCameraGetsOnePixelTargets) {
  // A third of 2 is 0 in whole numbers, so the depth size must be raised to 1. Half of 2 is
  // already 1 for the scene copy.
  device.SetScreenSize(2, 2);
  Object("heat", {0, 0, 5})->AddComponent<HeatDistortion>();
  Object("depth", {0, 0, 5})->AddComponent<DepthRenderer>();
  manager->EnableDepthPass();
  Frame();
  ASSERT_TRUE(manager->depthPass.depthTexture());
  EXPECT_EQ(manager->depthPass.depthTexture()->width(), 1);
  bool copy = false;
  for (auto& t : TargetsMade()) copy |= t.desc.width == 1 && t.desc.height == 1 && t.desc.depthBits == 0;
  EXPECT_TRUE(copy);
  EXPECT_TRUE(device.Failures().empty());
}

TEST_F(PassesTest, RoleEffectsDrawPerSubMeshAndOptimizeIsOnOnlyForThisCamera) {
  // The effect's subMeshCount matches the mesh's three submeshes, so one draw is expected for
  // each.
  auto* body = Object("body", {0, 0, 5}, "Glazier/Diffuse", 3);
  auto* fx = body->AddComponent<RoleEffect>();
  fx->renderer = body->GetComponent<engine::Renderer>();
  fx->subMeshCount = 3;
  auto* bare = Object("bare", {0, 0, 6});
  auto* none = bare->AddComponent<RoleEffect>();
  none->renderer = bare->GetComponent<engine::Renderer>();
  fx->material = std::make_shared<engine::Material>(ShaderCache::Find("Glazier/Self-Illumin/Diffuse"));
  // A second camera without a manager, ordered after the first by its depth. It sees the same
  // objects and shows whether the keyword leaks out of the managed camera.
  auto* second = world.CreateGameObject("Second")->AddComponent<engine::Camera>();
  second->depth = 1;
  Frame();
  int effectDraws = 0;
  bool inWorld = false;
  for (auto& c : device.Commands()) {
    // Commands are in drawing order, so the last BeginCamera tells which camera the following
    // draws belong to.
    if (auto* b = std::get_if<rec::BeginCamera>(&c)) inWorld = b->name == "NormCamera";
    auto* d = std::get_if<rec::Draw>(&c);
    if (!d || (d->shader != "Glazier/Diffuse" && d->shader != "Glazier/Self-Illumin/Diffuse")) continue;
    bool optimize = std::find(d->keywords.begin(), d->keywords.end(), "OPTIMIZE_ON") != d->keywords.end();
    // Must hold in both directions: draws under NormCamera carry OPTIMIZE_ON, draws under the
    // second camera do not.
    EXPECT_EQ(optimize, inWorld) << RenderState::Current().device()->Caps().renderer;
    if (d->shader == "Glazier/Self-Illumin/Diffuse") ++effectDraws;
  }
  // Three submeshes under one camera. The second camera has no effect list, so it adds none.
  EXPECT_EQ(effectDraws, 3);  // the effect without a material is never drawn
  EXPECT_FALSE(RenderState::Current().IsKeywordEnabled("OPTIMIZE_ON"));
}

TEST_F(PassesTest, DestroyedManagerLeavesNoListOnTheCamera) {
  // The lists belong to the manager but are attached to the camera, which outlives it. They have
  // to be detached on destruction, or the next frame would still run them.
  world.DestroyImmediate(manager);
  EXPECT_TRUE(camera->GetCommandBuffers(engine::CameraEvent::BeforeForwardAlpha).empty());
  Object("heat", {0, 0, 5})->AddComponent<HeatDistortion>();
  Frame();
  EXPECT_TRUE(device.Failures().empty());
}

TEST_F(PassesTest, DistanceCullingAtTheBoundaryAndOnMovement) {
  auto lod = [&](const char* name, Vector3 pos) {
    auto* d = Object(name, pos)->AddComponent<DistanceLOD>();
    return d;
  };
  // The limit is inclusive: at exactly 100 from the camera an object is still drawn, at 100.01 it
  // is switched off.
  auto* at = lod("at", {0, 0, 100});
  auto* past = lod("past", {0, 0, 100.01f});
  manager->AddLOD({at, past});
  Frame();
  EXPECT_FALSE(at->gameObject()->GetComponent<engine::Renderer>()->forceRenderingOff());
  EXPECT_TRUE(past->gameObject()->GetComponent<engine::Renderer>()->forceRenderingOff());

  struct Move {
    float z;
    bool culled;  // the camera position was taken as the last cull's
  };
  // A new cull needs a move of at least 1 from the position of the last cull, not from the last
  // frame. Starting at 0, 0.9 is too little and 1.0 is enough; 1.6 is 0.6 further on, and 2.2 is
  // 1.2 away from 1.0, so it culls although the last step was just 0.6.
  const Move moves[] = {{0.9f, false}, {1.0f, true}, {1.6f, false}, {2.2f, true}};
  for (auto& m : moves) {
    camera->transform()->set_position({0, 0, m.z});
    Frame();
    EXPECT_EQ(manager->distanceCuller.lastCameraPos().z == m.z, m.culled) << m.z;
  }
  // The last cull was at z = 2.2, which leaves 100.01 - 2.2 = 97.81.
  EXPECT_FALSE(past->gameObject()->GetComponent<engine::Renderer>()->forceRenderingOff());  // within 100 now
}

TEST_F(PassesTest, RegistrationWhileStillIsCulledAtOnceAndDestroyedEntriesDrop) {
  camera->transform()->set_position({50, 0, 50});
  // Lets the culler take the new camera position first. After this the camera stands still, so any
  // later culling has to come from the registration itself.
  Frame();
  auto* far = Object("far", {250, 0, 50})->AddComponent<DistanceLOD>();
  auto* gone = Object("gone", {0, 0, 0})->AddComponent<DistanceLOD>();
  auto* group = world.CreateGameObject("group");
  // 350 from the camera, well out of range; the far object is 200 away.
  group->transform()->set_position({50, 0, 400});
  auto* g = group->AddComponent<DistanceLODGroup>();
  auto* child = Object("child", {50, 0, 401});
  child->transform()->SetParent(group->transform());
  // Inactive children of a group must be switched off too, or they would appear at full distance
  // once activated.
  child->SetActive(false);
  manager->AddLOD({far, gone});
  manager->AddLODGroups({g});
  // Destroyed between registration and the next cull, so the list holds an entry whose object is
  // gone when the culler walks it.
  world.DestroyImmediate(gone->gameObject());
  Frame();  // the camera has not moved
  EXPECT_TRUE(far->gameObject()->GetComponent<engine::Renderer>()->forceRenderingOff());
  EXPECT_TRUE(child->GetComponent<engine::Renderer>()->forceRenderingOff());
  // Just far is left: gone was dropped, and groups are not part of this count.
  EXPECT_EQ(manager->distanceCuller.lodCount(), 1u);
}

TEST_F(PassesTest, LightmapAssignmentFollowsTheInstantiatedCopy) {
  auto* prefab = world.CreateGameObject("prefab");
  auto* part = Object("part", {0, 0, 0});
  part->transform()->SetParent(prefab->transform());
  auto* missing = Object("missing", {0, 0, 0});
  missing->transform()->SetParent(prefab->transform());
  prefab->SetActive(false);  // a template: Awake waits for the copy
  auto* data = prefab->AddComponent<PrefabLightmapData>();
  // The entry that will lose its renderer is added first, so that stopping at it, instead of
  // skipping it, would leave part without its lightmap.
  data->AddRenderer(*missing->GetComponent<engine::Renderer>(), 1, {0.5f, 0.5f, 0, 0});
  data->AddRenderer(*part->GetComponent<engine::Renderer>(), 2, {0.5f, 0.25f, 0.1f, 0.2f});
  world.DestroyImmediate(missing->GetComponent<engine::Renderer>());  // skipped, the next entry still applies
  auto* copy = engine::GameObject::Instantiate(*prefab);
  // Activation runs the copy's Awake, which applies the stored entries. They were recorded against
  // the template's renderers and must by then refer to the copy's.
  copy->SetActive(true);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->transform()->Find("part"), nullptr);
  auto* r = copy->transform()->Find("part")->gameObject()->GetComponent<engine::Renderer>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->lightmapIndex(), 2);
  EXPECT_EQ(r->lightmapScaleOffset(), (engine::Vector4{0.5f, 0.25f, 0.1f, 0.2f}));
  EXPECT_EQ(part->GetComponent<engine::Renderer>()->lightmapIndex(), -1);  // the template keeps its own
}

TEST_F(PassesTest, MainLightPublishesDirectionAndColour) {
  struct Case {
    Vector3 euler;
    engine::Color col;
    float intensity;
    engine::Vector4 dir, colour;
  };
  // The published direction points back towards the light. Turned 90 degrees about x, the light
  // shines along (0, -1, 0) and (0, 1, 0) is expected. Intensity scales alpha as well: (1, 0.5, 0,
  // 1) times 2 is (2, 1, 0, 2).
  const Case cases[] = {
      {{90, 0, 0}, {1, 1, 1, 1}, 1, {0, 1, 0, 0}, {1, 1, 1, 1}},
      {{45, 0, 0}, {1, 0.5f, 0, 1}, 2, {0, 0.70710677f, -0.70710677f, 0}, {2, 1, 0, 2}},
  };
  auto* light = world.CreateGameObject("light")->AddComponent<MainLight>();
  for (auto& c : cases) {
    light->transform()->set_eulerAngles(c.euler);
    light->lightCol = c.col;
    light->intensity = c.intensity;
    // The values are published during the step, so the globals are read after it.
    world.Step(0.1);
    EXPECT_EQ(RenderState::Current().GetGlobalVector(ShaderID::MainLightDir), c.dir);
    EXPECT_EQ(RenderState::Current().GetGlobalVector(ShaderID::MainLightCol), c.colour);
  }
}

}  // namespace
