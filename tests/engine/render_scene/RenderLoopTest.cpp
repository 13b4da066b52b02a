// The camera render loop on the recording device: frame order, culling,
// nested renders, the temporary pool and keyword variants.
#include "engine/core/GameObject.h"
#include "engine/render/RecordingDevice.h"
#include "engine/render/RenderLoop.h"
#include "engine/render/RenderState.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

namespace {

using namespace engine;

// Runs camera frames against a device that records commands instead of drawing, then checks what
// was recorded and in what order. The fixture installs that device in the shared RenderState and
// builds cameras and renderers in a test world; a test sets up its scene, calls world.Step, and
// compares two records: the device's command list and the strings or names its hook components
// collected. The pool and keyword tests call their classes directly, without a frame. Hook
// components write through pointers or references to test locals, so those locals must live
// through the step.
std::shared_ptr<Mesh> Cube(std::string name = "cube", int submeshes = 1) {
  auto m = std::make_shared<Mesh>();
  m->set_name(std::move(name));
  auto& d = m->Edit();
  // Two opposite corners and a third point are enough: the mesh's box reaches 0.5 either side of
  // its origin, and the culling distances below depend on that half size.
  d.positions = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}};
  d.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  for (int i = 0; i < submeshes; ++i) d.submeshes.push_back({0, 1, 2});
  return m;
}

// Writes each camera hook into a shared log.
class HookLog : public Behaviour, public CameraHooks {
 public:
  // Must be set before the first frame, because the hooks use it without a null check.
  std::vector<std::string>* log = nullptr;
  std::function<void(Camera&)> preRender;
  bool OnPreCull(Camera& c) override {
    log->push_back("precull " + c.gameObject()->name());
    return true;
  }
  void OnPreRender(Camera& c) override {
    log->push_back("prerender " + c.gameObject()->name());
    if (preRender) preRender(c);
  }
  void OnPostRender(Camera& c) override { log->push_back("postrender " + c.gameObject()->name()); }
};

class WillRenderLog : public Behaviour {
 public:
  // May stay null, unlike in HookLog: several tests set just the hook.
  std::vector<std::string>* log = nullptr;
  std::function<void(Camera&)> hook;
  void OnWillRenderObject(Camera& c) override {
    if (log) log->push_back("willrender " + gameObject()->name() + " by " + c.gameObject()->name());
    if (hook) hook(c);
  }
};

class Effect : public Behaviour, public ImageEffect {
 public:
  std::vector<std::string>* log = nullptr;
  std::string tag;
  // A null source or destination means the screen. The blit passes the picture on; without it the
  // next effect, or the screen, would get nothing from this one.
  void OnRenderImage(Camera&, RenderTexture* src, RenderTexture* dst) override {
    log->push_back("image " + tag + " " + (src ? std::to_string(src->width()) : "screen") + "->" +
                   (dst ? std::to_string(dst->width()) : "screen"));
    RenderLoop::Blit(src, dst);
  }
};

class RenderLoopTest : public rttest::FreshRuntime {
 protected:
  RenderLoopTest() {
    // The width of 64 is what the effect log prints for screen-sized temporary targets.
    device.SetScreenSize(64, 32);
    RenderState::Current().SetDevice(&device);
  }
  // RenderState outlives the fixture and holds a plain pointer, so it is cleared here, while the
  // device member still exists.
  ~RenderLoopTest() override { RenderState::Current().SetDevice(nullptr); }

  Camera* MakeCamera(const std::string& name, Vector3 pos = {}) {
    auto* go = world.CreateGameObject(name);
    go->transform()->set_position(pos);
    auto* c = go->AddComponent<Camera>();
    // The far plane that the culling cases measure against. The camera keeps its default rotation
    // and looks along +z, so objects at negative z are behind it.
    c->farClipPlane = 100;
    return c;
  }
  // Gives the object a mesh and a material of its own, so a later edit to one renderer's mesh or
  // material leaves the others alone. The mesh takes the object's name, which lets a draw be
  // traced back to it.
  MeshRenderer* MakeRenderer(const std::string& name, Vector3 pos, const std::string& shader, int layer = 0) {
    auto* go = world.CreateGameObject(name);
    go->transform()->set_position(pos);
    go->set_layer(layer);
    go->AddComponent<MeshFilter>()->set_sharedMesh(Cube(name));
    auto* r = go->AddComponent<MeshRenderer>();
    r->set_sharedMaterial(std::make_shared<Material>(Shader::Find(shader)));
    return r;
  }
  // The draws and markers of the last frame, one name per line.
  std::string Draws() const {
    std::string out;
    // Commands of other kinds are left out, so the expected text depends on draws, list markers
    // and camera brackets but not on state changes or uploads.
    for (auto& c : device.Commands()) {
      if (auto* d = std::get_if<render::rec::Draw>(&c))
        out += "draw " + d->shader + "\n";
      else if (auto* m = std::get_if<render::rec::Marker>(&c))
        out += "# " + m->text + "\n";
      else if (auto* b = std::get_if<render::rec::BeginCamera>(&c))
        out += "camera " + b->name + " {\n";
      else if (std::holds_alternative<render::rec::EndCamera>(c))
        out += "}\n";
    }
    return out;
  }

  render::RecordingDevice device;
};

TEST_F(RenderLoopTest, OneFrameRunsHooksListsQueuesAndEffectsInOrder) {
  std::vector<std::string> log;
  Camera* cam = MakeCamera("Cam", {0, 0, 0});
  auto* hooks = cam->gameObject()->AddComponent<HookLog>();
  hooks->log = &log;
  for (const char* tag : {"A", "B"}) {
    auto* e = cam->gameObject()->AddComponent<Effect>();
    e->log = &log;
    e->tag = tag;
  }
  // A disabled effect must neither log nor count as the last in the chain: B still has to be the
  // one that writes to the screen.
  auto* skipped = cam->gameObject()->AddComponent<Effect>();
  skipped->log = &log;
  skipped->tag = "off";
  skipped->set_enabled(false);

  // Opaque front to back, transparent back to front, whatever the creation order.
  MakeRenderer("far", {0, 0, 20}, "Glazier/Diffuse");
  // Nearest of all, yet drawn after the opaque objects at 10 and 20, because the queue is compared
  // before the distance.
  MakeRenderer("near", {0, 0, 5}, "Glazier/Transparent/Cutout/Diffuse");
  MakeRenderer("glassNear", {0, 0, 6}, "Hidden/Glazier/Transparent/Diffuse");
  MakeRenderer("glassFar", {0, 0, 30}, "Hidden/Glazier/Transparent/Illumin-Diffuse");
  auto* watched = MakeRenderer("watched", {0, 0, 10}, "Glazier/Self-Illumin/Diffuse");
  watched->gameObject()->AddComponent<WillRenderLog>()->log = &log;
  MakeRenderer("behind", {0, 0, -10}, "Glazier/Diffuse");  // culled

  // The camera receives raw pointers to these lists, so the unique_ptrs must stay alive until the
  // step is over.
  auto list = [&](const char* name) {
    auto l = std::make_unique<CommandBuffer>(name);
    l->DrawMesh(Cube(), Matrix4x4::Identity(), std::make_shared<Material>(Shader::Find("Glazier/Normalmap/Diffuse")));
    return l;
  };
  auto first = list("first"), second = list("second"), opaque = list("opaque"), after = list("after");
  // Two lists on one event run in the order they were added. Across events the event decides:
  // "opaque" is added third but runs first.
  cam->AddCommandBuffer(CameraEvent::BeforeForwardAlpha, first.get());
  cam->AddCommandBuffer(CameraEvent::BeforeForwardAlpha, second.get());
  cam->AddCommandBuffer(CameraEvent::BeforeForwardOpaque, opaque.get());
  cam->AddCommandBuffer(CameraEvent::AfterForwardOpaque, after.get());

  world.Step(0.1);
  std::string hooksText;
  for (auto& l : log) hooksText += l + "\n";
  // Only the watched object carries a logger, hence one willrender line. It falls between precull
  // and prerender, and the effects run after postrender. A goes from one temporary target to
  // another, B from a target to the screen.
  EXPECT_EQ(hooksText,
            "precull Cam\n"
            "willrender watched by Cam\n"
            "prerender Cam\n"
            "postrender Cam\n"
            "image A 64->64\n"
            "image B 64->screen\n");
  // The transparent pair comes out as 30 then 6, the reverse of its creation order, and the object
  // at -10 leaves no draw.
  EXPECT_EQ(Draws(),
            "camera Cam {\n"
            "# list \"opaque\" at BeforeForwardOpaque\n"
            "draw Glazier/Normalmap/Diffuse\n"
            "draw Glazier/Self-Illumin/Diffuse\n"  // watched, at 10
            "draw Glazier/Diffuse\n"               // far, at 20: queue 2000 before the cutout queue
            "draw Glazier/Transparent/Cutout/Diffuse\n"
            "# list \"after\" at AfterForwardOpaque\n"
            "draw Glazier/Normalmap/Diffuse\n"
            "# list \"first\" at BeforeForwardAlpha\n"
            "draw Glazier/Normalmap/Diffuse\n"
            "# list \"second\" at BeforeForwardAlpha\n"
            "draw Glazier/Normalmap/Diffuse\n"
            "draw Hidden/Glazier/Transparent/Illumin-Diffuse\n"
            "draw Hidden/Glazier/Transparent/Diffuse\n"
            "draw Hidden/Glazier/Internal-Blit\n"
            "draw Hidden/Glazier/Internal-Blit\n"
            "}\n");
  // The streamed message is evaluated just when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(device.Failures().empty()) << device.Failures().front();
  // The targets the two effects used must all be back in the pool by the end of the frame.
  EXPECT_EQ(RenderState::Current().pool().outstanding(), 0);
}

TEST_F(RenderLoopTest, CullingByStateMaskDistanceAndFrustum) {
  Camera* cam = MakeCamera("Cam");
  // The layer limit is measured to the object's centre, not to the near side of its box: at 10 it
  // is seen, at 10.01 it is not, although its box starts at 9.51. Layer 4 has no limit set, so its
  // object at 90 stays visible.
  cam->layerCullDistances[3] = 10;
  // Clears bit 5 alone, which hides layer 5 and leaves the other layers on.
  cam->cullingMask = ~(1 << 5);
  struct Case {
    const char* name;
    Vector3 pos;
    int layer;
    std::function<void(MeshRenderer&)> edit;
    bool seen;
  };
  // The far plane tests the box, not the centre: at 100.4 the near side is at 99.9, inside the
  // plane at 100, while at 101 it is at 100.5, outside.
  const Case cases[] = {
      {"plain", {0, 0, 10}, 0, nullptr, true},
      {"disabled", {0, 0, 10}, 0, [](MeshRenderer& r) { r.set_enabled(false); }, false},
      {"forcedOff", {0, 0, 10}, 0, [](MeshRenderer& r) { r.set_forceRenderingOff(true); }, false},
      {"inactive", {0, 0, 10}, 0, [](MeshRenderer& r) { r.gameObject()->SetActive(false); }, false},
      {"maskedLayer", {0, 0, 10}, 5, nullptr, false},
      {"atLayerDistance", {0, 0, 10}, 3, nullptr, true},
      {"pastLayerDistance", {0, 0, 10.01f}, 3, nullptr, false},
      {"otherLayerFar", {0, 0, 90}, 4, nullptr, true},
      {"beyondFar", {0, 0, 101}, 0, nullptr, false},
      {"touchingFar", {0, 0, 100.4f}, 0, nullptr, true},
      {"behind", {0, 0, -3}, 0, nullptr, false},
      {"leftOfView", {-40, 0, 10}, 0, nullptr, false},
  };
  std::vector<std::string> seen;
  for (auto& c : cases) {
    auto* r = MakeRenderer(c.name, c.pos, "Glazier/Diffuse", c.layer);
    // Visibility is read from the will-render hook because all cases share one shader, so their
    // draws would look alike. The name is captured by value and the result list by reference.
    r->gameObject()->AddComponent<WillRenderLog>()->hook = [&seen, n = std::string(c.name)](Camera&) {
      seen.push_back(n);
    };
    // Calling an empty std::function throws, so rows without an edit are skipped.
    if (c.edit) c.edit(*r);
  }
  world.Step(0.1);
  for (auto& c : cases) EXPECT_EQ(std::find(seen.begin(), seen.end(), c.name) != seen.end(), c.seen) << c.name;
}

TEST_F(RenderLoopTest, NestedRenderFromWillRenderRestoresTheOuterCamera) {
  Camera* world_ = MakeCamera("World");
  Camera* reflection = MakeCamera("Reflection");
  // Disabled so the frame does not render it by itself; its one render comes from the explicit
  // call in the hook.
  reflection->set_enabled(false);
  reflection->targetTexture = std::make_shared<RenderTexture>(16, 16, 16);
  std::vector<std::string> currents;
  auto* r = MakeRenderer("water", {0, 0, 5}, "Glazier/Diffuse");
  r->gameObject()->AddComponent<WillRenderLog>()->hook = [&](Camera& by) {
    // Both cameras stand at the origin and see the water, so the nested render calls this hook
    // too. Without the check it would start another reflection render from inside itself.
    if (&by != world_) return;
    reflection->Render();
    // Read after the nested render returns, so it shows whether the outer camera was put back as
    // current.
    currents.push_back(Camera::current()->gameObject()->name());
  };
  world.Step(0.1);
  EXPECT_EQ(currents, std::vector<std::string>{"World"});
  EXPECT_EQ(Camera::current(), nullptr);
  // The two opening lines must be adjacent: the hook runs once the outer camera has begun but
  // before it records anything else.
  EXPECT_NE(device.Dump().find("camera 'World' {\ncamera 'Reflection' {"), std::string::npos) << device.Dump();
  EXPECT_TRUE(device.Failures().empty());
}

TEST_F(RenderLoopTest, PoolResetsSamplingOnTakeAndDropsIdleEntries) {
  auto& pool = RenderState::Current().pool();
  auto a = pool.Take(32, 16, 0, render::TextureFormat::RGBA8);
  // Both settings differ from what a taken texture should start with, so the checks after the
  // second Take can tell a reset from a leftover.
  a->set_filterMode(render::FilterMode::Point);
  a->set_wrapMode(render::WrapMode::Repeat);
  pool.GiveBack(a);
  auto b = pool.Take(32, 16, 0, render::TextureFormat::RGBA8);
  EXPECT_EQ(a, b);  // same key: reused
  EXPECT_EQ(b->filterMode(), render::FilterMode::Bilinear);
  EXPECT_EQ(b->wrapMode(), render::WrapMode::Clamp);
  auto c = pool.Take(32, 16, 24, render::TextureFormat::RGBA8);
  EXPECT_NE(b, c);  // another depth is another key
  // Counts textures taken and not yet given back. The first Take was returned, so b and c make 2.
  EXPECT_EQ(pool.outstanding(), 2);
  pool.GiveBack(b);
  pool.GiveBack(c);
  // Runs kIdleFrames + 1 times, one frame past the idle limit, so both entries are dropped.
  for (int i = 0; i <= RenderTexturePool::kIdleFrames; ++i) pool.EndFrame();
  EXPECT_EQ(pool.size(), 0u);
  EXPECT_TRUE(b->destroyed());
}

TEST_F(RenderLoopTest, VariantIsFirstEnabledPerSetOrTheSetsFirstEntry) {
  auto shader = Shader::Find("Glazier/Diffuse");
  ASSERT_TRUE(shader);
  struct Case {
    std::vector<const char*> enabled;
    std::vector<std::string> variant;
  };
  // With HIGH and MEDIUM both on, MEDIUM wins because the set's own order decides, not the order
  // of enabling. The last row keeps OPTIMIZE_ON, drops GRAY_ON, and still gets SHADER_QUALITY_LOW
  // because no quality keyword was on.
  const Case cases[] = {
      {{}, {"SHADER_QUALITY_LOW"}},
      {{"SHADER_QUALITY_HIGH"}, {"SHADER_QUALITY_HIGH"}},
      {{"SHADER_QUALITY_HIGH", "SHADER_QUALITY_MEDIUM"}, {"SHADER_QUALITY_MEDIUM"}},
      {{"OPTIMIZE_ON", "GRAY_ON"}, {"SHADER_QUALITY_LOW", "OPTIMIZE_ON"}},
  };
  for (auto& c : cases) {
    KeywordSet set;
    for (auto* k : c.enabled) set.set(static_cast<std::size_t>(KeywordIndex(k)));
    auto names = KeywordNames(shader->Variant(set));
    // The order of the names is not part of the check, so both sides are sorted before comparing.
    std::sort(names.begin(), names.end());
    auto want = c.variant;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
  }
}

// The loop keeps each renderer's placement, mesh, hook check, program and
// draw order between frames; every kind of change must still show.
TEST_F(RenderLoopTest, KeptStateFollowsMovesMeshesComponentsAndKeywords) {
  Camera* cam = MakeCamera("Cam");
  MeshRenderer* a = MakeRenderer("a", {0, 0, 5}, "Glazier/Diffuse");
  MeshRenderer* b = MakeRenderer("b", {0, 0, 10}, "Glazier/Diffuse");
  MeshRenderer* c = MakeRenderer("c", {0, 0, 20}, "Glazier/Diffuse");
  (void)cam;
  auto far = Cube("far");
  for (auto& p : far->Edit().positions) p.z -= 100;  // behind the camera wherever c stands
  // Draws carry mesh ids, not names. The step loop fills this map after the frame and before
  // order() reads it.
  std::map<std::uint32_t, std::string> names;
  auto order = [&] {
    std::string out;
    for (auto& cmd : device.Commands())
      if (auto* d = std::get_if<render::rec::Draw>(&cmd)) {
        out += (out.empty() ? "" : " ") + names[d->mesh.id];
        for (auto& k : d->keywords)
          if (k == "SHADER_QUALITY_HIGH") out += "+high";
      }
    return out;
  };
  std::vector<std::string> hooked;
  struct Step {
    const char* what;
    std::function<void()> edit;
    const char* order;
  };
  const Step steps[] = {
      {"first", [] {}, "a b c"},
      {"a moved past b",
       [&] {
         // Puts a at 15, between b at 10 and c at 20, so a kept draw order would show as "a b c".
         a->gameObject()->transform()->set_position({0, 0, 15});
       },
       "b a c"},
      {"still", [] {}, "b a c"},
      {"c's filter takes a mesh behind", [&] { c->gameObject()->GetComponent<MeshFilter>()->set_sharedMesh(far); },
       "b a"},
      {"that mesh edited in front",
       [&] {
         // Undoes the shift in place. The filter still holds the same mesh pointer, so the loop
         // has to notice the edit itself to bring c back into view.
         for (auto& p : far->Edit().positions) p.z += 100;
       },
       "b a far"},
      {"b's filter destroyed", [&] { world.DestroyImmediate(b->gameObject()->GetComponent<MeshFilter>()); }, "a far"},
      {"a gains a hook that destroys c",
       [&] {
         // The hook runs in the middle of a frame and destroys c, which was visible the step
         // before, so that same frame must already leave c out. Setting c to null stops the next
         // frame's call from destroying it twice and lets the naming loop skip it.
         a->gameObject()->AddComponent<WillRenderLog>()->hook = [&](Camera&) {
           hooked.push_back("a");
           if (c) world.DestroyImmediate(c->gameObject());
           c = nullptr;
         };
       },
       "a"},
      {"a's keyword", [&] { a->sharedMaterial()->EnableKeyword("SHADER_QUALITY_HIGH"); }, "a+high"},
  };
  for (auto& step : steps) {
    step.edit();
    // Cleared between the edit and the frame, so order() sees this step's draws alone.
    device.ClearCommands();
    world.Step(0.1);
    for (auto* r : {a, b, c})
      if (auto* f = r ? r->gameObject()->GetComponent<MeshFilter>() : nullptr)
        names[f->sharedMesh()->Upload().id] = f->sharedMesh()->name();
    EXPECT_EQ(order(), step.order) << step.what;
  }
  // The hook fires in the step that adds it and again in the keyword step.
  EXPECT_EQ(hooked, (std::vector<std::string>{"a", "a"}));
  EXPECT_TRUE(device.Failures().empty());
}

// One list sits on two cameras at different events, so a single Release has to find and remove
// both entries.
TEST_F(RenderLoopTest, ReleasedCommandListLeavesEveryCamera) {
  Camera* a = MakeCamera("A");
  Camera* b = MakeCamera("B");
  auto list = std::make_unique<CommandBuffer>("shared");
  a->AddCommandBuffer(CameraEvent::BeforeForwardAlpha, list.get());
  b->AddCommandBuffer(CameraEvent::AfterForwardOpaque, list.get());
  list->Release();
  EXPECT_TRUE(a->GetCommandBuffers(CameraEvent::BeforeForwardAlpha).empty());
  EXPECT_TRUE(b->GetCommandBuffers(CameraEvent::AfterForwardOpaque).empty());
  // Frees the list before the frame, so a pointer left on either camera would be followed into
  // freed memory during the step.
  list.reset();
  world.Step(0.1);  // no list is reached after it is gone
  EXPECT_TRUE(device.Failures().empty());
}

}  // namespace
