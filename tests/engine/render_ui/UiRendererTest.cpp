// The UI drawn in real pixels on the OpenGL device (and batches counted on
// the recording device): where quads land, sliced corners, clipping, alpha,
// sorting, uv1, coverage textures, text from the glyph atlas and stencil
// masks.
#include "engine/render/RecordingDevice.h"
#include "engine/render/gl/GlDevice.h"
#include "engine/render/ui/UiRenderer.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/text/Text.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace engine::render {
namespace {

using Px = std::array<std::uint8_t, 4>;
using UiImage = engine::Image;  // the UI graphic; Image here is a read-back

std::shared_ptr<assets::Sprite> SpriteOf(int w, int h, std::vector<std::uint8_t> rgba) {
  auto tex = std::make_shared<assets::Texture>("t", "t", w, h, std::move(rgba));
  return std::make_shared<assets::Sprite>("s", "s", tex, Rect{0, 0, float(w), float(h)}, Vector2{0.5f, 0.5f});
}

class UiPixels : public rttest::FreshRuntime {
 protected:
  static void SetUpTestSuite() {
    try {
      gl_ = GlDevice::CreateHeadless(64, 64).release();
    } catch (const GlUnavailable& e) {
      why_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete gl_;
    gl_ = nullptr;
  }
  void SetUp() override {
    if (!gl_) GTEST_SKIP() << "no OpenGL 4.5 context: " << why_;
    ui_ = std::make_unique<UiRenderer>(*gl_);
  }
  void TearDown() override { ui_.reset(); }

  Canvas* MakeCanvas(int order = 0) {
    GameObject* go = world.CreateGameObject("canvas");
    go->AddComponent<RectTransform>();
    Canvas* c = go->AddComponent<Canvas>();
    c->sortingOrder = order;
    c->FitToScreen({64, 64});
    return c;
  }
  // A node with its bottom-left corner at screen (x, y), w x h pixels.
  template <class T = UiImage>
  T* Place(Transform* parent, float x, float y, float w, float h) {
    GameObject* go = world.CreateGameObject("g", parent);
    auto* rt = go->AddComponent<RectTransform>();
    rt->set_anchorMin({0, 0});
    rt->set_anchorMax({0, 0});
    rt->set_pivot({0, 0});
    rt->set_sizeDelta({w, h});
    rt->set_anchoredPosition({x, y});
    rt->Apply();
    return go->AddComponent<T>();
  }
  Image Frame(Color clear = Color::Black()) {
    gl_->SetRenderTarget({});
    gl_->SetViewport({0, 0, 64, 64});
    gl_->SetScissor(std::nullopt);
    gl_->Clear(true, true, true, clear);
    CanvasUpdateRegistry::PerformUpdate();
    ui_->DrawOverlay(64, 64);
    Image img = gl_->ReadPixels({});
    // RT_UI_PNG_DIR=folder keeps each frame as a PNG, to look at.
    if (const char* dir = std::getenv("RT_UI_PNG_DIR")) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      WritePng(std::string(dir) + "/" + info->name() + "-" + std::to_string(++frames_) + ".png", img);
    }
    return img;
  }
  int frames_ = 0;

  static GlDevice* gl_;
  static std::string why_;
  std::unique_ptr<UiRenderer> ui_;
};
GlDevice* UiPixels::gl_ = nullptr;
std::string UiPixels::why_;

TEST_F(UiPixels, AQuadLandsOnItsPixels) {
  Canvas* c = MakeCanvas();
  Place(c->transform(), 10, 20, 20, 10)->set_color(Color::Red());
  const Image img = Frame();
  const struct {
    int x, y;
    bool red;
  } cases[] = {{10, 20, true},  {29, 29, true},  {20, 25, true},  {9, 20, false},
               {30, 29, false}, {29, 30, false}, {10, 19, false}, {0, 0, false}};
  for (const auto& p : cases) {
    EXPECT_EQ(img.At(p.x, p.y)[0], p.red ? 255 : 0) << p.x << "," << p.y;
  }
}

TEST_F(UiPixels, ATexturesTopRowLandsAtTheTop) {
  // 4x4 texture as decoded (top row first): two red rows above two blue ones.
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 4; ++y) {
    const Px p = y < 2 ? Px{255, 0, 0, 255} : Px{0, 0, 255, 255};
    for (int x = 0; x < 4; ++x) px.insert(px.end(), p.begin(), p.end());
  }
  Canvas* c = MakeCanvas();
  Place(c->transform(), 8, 8, 32, 32)->set_sprite(SpriteOf(4, 4, px));
  const Image out = Frame();
  EXPECT_EQ(out.At(20, 37), (Px{255, 0, 0, 255}));  // near the quad's top edge
  EXPECT_EQ(out.At(20, 10), (Px{0, 0, 255, 255}));  // near its bottom edge
}

TEST_F(UiPixels, ASlicedImageKeepsItsCornersWhenStretched) {
  // 8x8 sprite, border 2: red corners, green edges, blue centre.
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool ex = x < 2 || x >= 6, ey = y < 2 || y >= 6;
      const Px p = ex && ey ? Px{255, 0, 0, 255} : (ex || ey ? Px{0, 255, 0, 255} : Px{0, 0, 255, 255});
      px.insert(px.end(), p.begin(), p.end());
    }
  }
  Canvas* c = MakeCanvas();
  UiImage* img = Place(c->transform(), 4, 6, 40, 30);
  img->set_sprite(SpriteOf(8, 8, px));
  img->set_type(UiImage::Type::Sliced);
  img->set_border({2, 2, 2, 2});
  const Image out = Frame();
  const struct {
    int x, y;
    Px want;
  } cases[] = {
      {4, 6, {255, 0, 0, 255}},   {5, 7, {255, 0, 0, 255}},    // bottom-left corner, 2x2
      {42, 34, {255, 0, 0, 255}}, {43, 35, {255, 0, 0, 255}},  // top-right corner
      {4, 35, {255, 0, 0, 255}},  {43, 6, {255, 0, 0, 255}},
      {24, 6, {0, 255, 0, 255}},  {4, 20, {0, 255, 0, 255}},  // edges stretch
      {24, 20, {0, 0, 255, 255}},                             // centre
      {3, 6, {0, 0, 0, 255}},     {44, 35, {0, 0, 0, 255}},   // outside
  };
  for (const auto& p : cases) EXPECT_EQ(out.At(p.x, p.y), p.want) << p.x << "," << p.y;
}

TEST_F(UiPixels, RectMasksClipAndNest) {
  Canvas* c = MakeCanvas();
  auto* outer = Place<RectMask>(c->transform(), 10, 10, 30, 30);
  auto* inner = Place<RectMask>(outer->transform(), 20, 0, 30, 30);  // screen 30..60 x 10..40
  Place(inner->transform(), -30, -10, 64, 64)->set_color(Color::Green());
  Image img = Frame();
  // Visible only where both masks overlap: x 30..39, y 10..39.
  const struct {
    int x, y;
    bool lit;
  } cases[] = {{30, 10, true}, {39, 39, true}, {29, 20, false}, {40, 20, false}, {35, 9, false}, {35, 40, false}};
  for (const auto& p : cases) EXPECT_EQ(img.At(p.x, p.y)[1], p.lit ? 255 : 0) << p.x << "," << p.y;
  // Turning the outer mask off widens the clip to the inner one.
  outer->set_enabled(false);
  img = Frame();
  EXPECT_EQ(img.At(45, 20)[1], 255);
  EXPECT_EQ(img.At(29, 20)[1], 0);
}

TEST_F(UiPixels, AlphaBlendsWithGroupsAndHigherOrderDrawsOnTop) {
  Canvas* front = MakeCanvas(5);
  Canvas* back = MakeCanvas(0);  // created later, sorts below
  Place(back->transform(), 0, 0, 32, 64)->set_color(Color::Red());
  Place(front->transform(), 16, 0, 32, 64)->set_color(Color{0, 0, 1, 1});
  GameObject* faded = world.CreateGameObject("faded", front->transform());
  auto* fill = faded->AddComponent<RectTransform>();
  fill->set_anchorMin({0, 0});
  fill->set_anchorMax({1, 1});
  fill->set_sizeDelta({0, 0});
  fill->Apply();
  faded->AddComponent<CanvasGroup>()->alpha = 0.5f;
  Place(faded->transform(), 48, 0, 16, 16)->set_color(Color{1, 1, 1, 1});
  const Image img = Frame();
  EXPECT_EQ(img.At(8, 40), (Px{255, 0, 0, 255}));
  EXPECT_EQ(img.At(24, 40), (Px{0, 0, 255, 255}));  // front over back
  const Px half = img.At(56, 8);                    // half white over black
  EXPECT_NEAR(half[0], 128, 1);
  EXPECT_NEAR(half[1], 128, 1);
}

// Writes uv1 so the test shader can show it.
class Uv1Marker : public Behaviour, public MeshModifier {
 public:
  const char* TypeName() const override { return "Uv1Marker"; }
  void ModifyMesh(VertexHelper& vh) override {
    for (int i = 0; i < vh.currentVertCount(); ++i) vh.Vertex(i).uv1 = {1, 0.5f, 0, 1};
  }
};

TEST_F(UiPixels, Uv1ReachesTheMaterialsShader) {
  gl_->AddShaderSource(
      ParseShaderSource("@shader \"Test/ShowUV1\"\n@pass\n@cull off\n@ztest off\n@vertex\nout vec4 v;\n"
                        "void main() { gl_Position = rt_MVP * vec4(in_Position, 1.0); v = in_UV1; }\n"
                        "@fragment\nin vec4 v;\nlayout(location = 0) out vec4 o;\nvoid main() { o = v; }\n",
                        "uv1.shader"));
  Canvas* c = MakeCanvas();
  UiImage* img = Place(c->transform(), 0, 0, 64, 64);
  img->gameObject()->AddComponent<Uv1Marker>();
  img->set_material("Test/ShowUV1");
  const Image out = Frame();
  const Px p = out.At(32, 32);
  EXPECT_EQ(p[0], 255);
  EXPECT_NEAR(p[1], 128, 1);
  EXPECT_EQ(p[2], 0);
}

// A graphic drawing from changing coverage pixels, as text does from its atlas.
class CoverageGraphic : public Graphic, public DynamicTexture {
 public:
  const char* TypeName() const override { return "CoverageGraphic"; }
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(16, 0);
  std::uint64_t version = 1;
  const DynamicTexture* dynamicTexture() const override { return this; }
  std::uint64_t textureId() const override { return 77; }
  int textureWidth() const override { return 4; }
  int textureHeight() const override { return 4; }
  const std::uint8_t* texturePixels() const override { return pixels.data(); }
  std::uint64_t textureVersion() const override { return version; }

 protected:
  void OnPopulateMesh(VertexHelper& vh) override {
    AddRectQuad(vh, rectTransform()->rect(), {0, 0, 1, 1}, vertexColor());
  }
};

TEST_F(UiPixels, CoverageTexturesLightTheirTexelsAndFollowTheirVersion) {
  Canvas* c = MakeCanvas();
  auto* g = Place<CoverageGraphic>(c->transform(), 0, 0, 64, 64);
  g->pixels[0] = 255;  // bottom-left texel: screen 0..15 x 0..15
  Image img = Frame();
  EXPECT_EQ(img.At(4, 4)[0], 255);
  EXPECT_EQ(img.At(40, 40)[0], 0);
  g->pixels[15] = 255;  // top-right texel, seen once the version moves
  g->version = 2;
  img = Frame();
  EXPECT_EQ(img.At(60, 60)[0], 255);
}

// A text's glyph quads on screen (canvas pixels here), with whether the
// quad samples real glyph pixels rather than the blank corner.
struct GlyphBox {
  float x0, y0, x1, y1;
  bool inked;
};
std::vector<GlyphBox> GlyphBoxes(const engine::Text& t) {
  const Matrix4x4 m = t.transform()->localToWorldMatrix();
  const auto& v = t.mesh().vertices();
  const float blank = 1.0f / static_cast<float>(t.atlas().width());
  std::vector<GlyphBox> out;
  for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
    GlyphBox b{1e9f, 1e9f, -1e9f, -1e9f, v[i + 1].uv0.x - v[i].uv0.x > blank};
    for (std::size_t k = i; k < i + 4; ++k) {
      const Vector3 p = m.MultiplyPoint3x4(v[k].position);
      b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y), b.inked};
    }
    out.push_back(b);
  }
  return out;
}

TEST_F(UiPixels, TextLightsItsGlyphBoxesInLatinChineseAndKorean) {
  Canvas* c = MakeCanvas();
  auto* t = Place<engine::Text>(c->transform(), 2, 4, 60, 56);
  t->set_fontSize(18);
  t->set_horizontalOverflow(HorizontalWrapMode::Overflow);
  t->set_color(Color::White());
  // The second frame adds glyphs to the atlas the first one uploaded.
  for (const char* str : {"T", "T\n\xe4\xb8\xad\xed\x95\x9c"}) {  // "T", "T\n中한"
    SCOPED_TRACE(str);
    t->set_text(str);
    const Image img = Frame();
    const std::vector<GlyphBox> boxes = GlyphBoxes(*t);
    ASSERT_FALSE(boxes.empty());
    std::vector<int> lit(boxes.size(), 0);
    int stray = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        if (img.At(x, y)[0] == 0) continue;
        bool inside = false;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
          const GlyphBox& b = boxes[i];
          if (x + 1 > b.x0 - 1 && x < b.x1 + 1 && y + 1 > b.y0 - 1 && y < b.y1 + 1) inside = true, ++lit[i];
        }
        if (!inside) ++stray;
      }
    }
    EXPECT_EQ(stray, 0) << "lit pixels outside every glyph quad";
    int inked = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (!boxes[i].inked) continue;
      ++inked;
      const GlyphBox& b = boxes[i];
      EXPECT_GT(lit[i], (b.x1 - b.x0) * (b.y1 - b.y0) * 0.15f) << "glyph " << i << " barely drawn";
    }
    EXPECT_EQ(inked, str[1] ? 3 : 1);
    // Upright: the T's bar lights its upper third far more than its foot the lower third.
    const GlyphBox& tb = boxes[0];
    auto litIn = [&](float from, float to) {
      int n = 0;
      for (int y = static_cast<int>(tb.y0 + (tb.y1 - tb.y0) * from); y < tb.y0 + (tb.y1 - tb.y0) * to; ++y)
        for (int x = static_cast<int>(tb.x0); x < tb.x1; ++x) n += img.At(x, y)[0] > 128;
      return n;
    };
    EXPECT_GT(litIn(0.67f, 1), 2 * litIn(0, 0.33f));
  }
}

// A node filling its parent's rect.
template <class T>
T* Fill(World& world, Transform* parent) {
  GameObject* go = world.CreateGameObject("fill", parent);
  auto* rt = go->AddComponent<RectTransform>();
  rt->set_anchorMin({0, 0});
  rt->set_anchorMax({1, 1});
  rt->set_sizeDelta({0, 0});
  rt->Apply();
  return go->AddComponent<T>();
}

TEST_F(UiPixels, StencilMasksClipTheirSubtreeToTheirShapeAndNest) {
  Canvas* c = MakeCanvas();
  UiImage* outer = Place(c->transform(), 8, 8, 32, 32);  // screen 8..40
  outer->set_color(Color::Red());
  outer->gameObject()->AddComponent<Mask>();
  // A child reaching beyond its mask on every side.
  UiImage* child = Place(outer->transform(), -8, -8, 48, 48);
  child->set_color(Color{0, 0, 1, 1});
  // A nested mask at screen 24..56 x 24..56; its child covers the whole screen.
  UiImage* inner = Place(outer->transform(), 16, 16, 32, 32);
  inner->set_color(Color::Red());
  inner->gameObject()->AddComponent<Mask>();
  Place(inner->transform(), -24, -24, 64, 64)->set_color(Color::Green());
  // A sibling after the mask: not clipped by it.
  Place(c->transform(), 48, 0, 16, 16)->set_color(Color{1, 1, 1, 1});
  const Image img = Frame();
  const struct {
    int x, y;
    Px px;
  } cases[] = {
      {12, 12, {0, 0, 255, 255}},    {39, 20, {0, 0, 255, 255}},  // the child, inside the outer mask
      {4, 20, {0, 0, 0, 255}},       {20, 44, {0, 0, 0, 255}},    // the child outside it: not drawn
      {30, 30, {0, 255, 0, 255}},    {39, 39, {0, 255, 0, 255}},  // both masks: the intersection
      {44, 30, {0, 0, 0, 255}},      {50, 50, {0, 0, 0, 255}},    // inner mask outside the outer one
      {20, 30, {0, 0, 255, 255}},                                 // outer only: the green is clipped
      {56, 8, {255, 255, 255, 255}},                              // the sibling after the masks
  };
  for (const auto& p : cases) EXPECT_EQ(img.At(p.x, p.y), p.px) << p.x << "," << p.y;
  EXPECT_EQ(ui_->LastFrame().graphics, 5);
}

TEST_F(UiPixels, AStencilMaskClipsToItsMeshNotItsRect) {
  Canvas* c = MakeCanvas();
  // A square turned 45 degrees about its centre (32, 32): a diamond.
  UiImage* mask = Place(c->transform(), 16, 16, 32, 32);
  auto* rt = mask->gameObject()->GetComponent<RectTransform>();
  rt->set_pivot({0.5f, 0.5f});
  rt->set_anchoredPosition({32, 32});
  rt->Apply();
  mask->transform()->set_localEulerAngles({0, 0, 45});
  mask->set_color(Color::Red());
  mask->gameObject()->AddComponent<Mask>()->showMaskGraphic = false;
  Fill<UiImage>(world, mask->transform())->set_color(Color::Green());
  const Image img = Frame();
  EXPECT_EQ(img.At(32, 32), (Px{0, 255, 0, 255}));
  EXPECT_EQ(img.At(32, 50), (Px{0, 255, 0, 255}));  // the diamond's top point reaches y 54
  EXPECT_EQ(img.At(18, 18), (Px{0, 0, 0, 255}));    // in the turned square's box, off the diamond
  EXPECT_EQ(img.At(60, 32), (Px{0, 0, 0, 255}));
}

TEST_F(UiPixels, AHiddenMaskGraphicStillClips) {
  Canvas* c = MakeCanvas();
  UiImage* mask = Place(c->transform(), 16, 16, 32, 32);
  mask->set_color(Color::Red());
  Mask* m = mask->gameObject()->AddComponent<Mask>();
  m->showMaskGraphic = false;
  Place(mask->transform(), 16, 16, 32, 32)->set_color(Color::Green());  // screen 32..64
  Image img = Frame();
  EXPECT_EQ(img.At(20, 20), (Px{0, 0, 0, 255})) << "the hidden mask graphic drew colour";
  EXPECT_EQ(img.At(40, 40), (Px{0, 255, 0, 255}));
  EXPECT_EQ(img.At(52, 52), (Px{0, 0, 0, 255})) << "the child was not clipped";
  // Shown again, and with the mask off the child draws whole.
  m->showMaskGraphic = true;
  img = Frame();
  EXPECT_EQ(img.At(20, 20), (Px{255, 0, 0, 255}));
  m->set_enabled(false);
  img = Frame();
  EXPECT_EQ(img.At(52, 52), (Px{0, 255, 0, 255}));
}

struct OffsetCamera : UICamera {
  Ray ScreenPointToRay(Vector2) const override { return {}; }
  Vector2 WorldToScreenPoint(Vector3) const override { return {}; }
};

TEST_F(UiPixels, CameraCanvasesDrawThroughTheirCamerasMatrix) {
  OffsetCamera cam;
  Canvas* c = MakeCanvas();
  c->renderMode = RenderMode::ScreenSpaceCamera;
  c->worldCamera = &cam;
  Place(c->transform(), 0, 0, 16, 16)->set_color(Color::Green());
  EXPECT_EQ(Frame().At(4, 4)[1], 0) << "a camera canvas is not an overlay";
  // A view-projection that shifts the screen-pixel ortho right by 32 pixels.
  const Matrix4x4 vp = Matrix4x4::Ortho(-32, 32, 0, 64, -100, 100);
  ui_->DrawCamera(&cam, vp);
  const Image img = gl_->ReadPixels({});
  EXPECT_EQ(img.At(36, 4)[1], 255);
  EXPECT_EQ(img.At(4, 4)[1], 0);
}

class UiBatches : public rttest::FreshRuntime {};

TEST_F(UiBatches, NeighboursOfOneCanvasTextureAndClipShareADraw) {
  RecordingDevice dev;
  UiRenderer ui(dev);
  auto canvasAt = [&](int order) {
    GameObject* go = world.CreateGameObject("canvas");
    go->AddComponent<RectTransform>();
    Canvas* c = go->AddComponent<Canvas>();
    c->sortingOrder = order;
    c->FitToScreen({64, 64});
    return c;
  };
  auto image = [&](Transform* parent, const std::shared_ptr<assets::Sprite>& s) {
    GameObject* go = world.CreateGameObject("i", parent);
    go->AddComponent<RectTransform>()->set_sizeDelta({4, 4});
    UiImage* img = go->AddComponent<UiImage>();
    img->set_sprite(s);
    return img;
  };
  const auto a = SpriteOf(1, 1, {255, 255, 255, 255}), b = SpriteOf(1, 1, {0, 0, 0, 255});
  Canvas* c1 = canvasAt(0);
  image(c1->transform(), a);
  image(c1->transform(), a);
  image(c1->transform(), a);
  CanvasUpdateRegistry::PerformUpdate();
  ui.DrawOverlay(64, 64);
  EXPECT_EQ(ui.LastFrame().draws, 1);
  EXPECT_EQ(ui.LastFrame().vertices, 12);

  UiImage* middle = image(c1->transform(), b);
  middle->transform()->SetSiblingIndex(1);
  CanvasUpdateRegistry::PerformUpdate();
  ui.DrawOverlay(64, 64);
  EXPECT_EQ(ui.LastFrame().draws, 3);  // a | b | a a

  Canvas* c2 = canvasAt(1);
  image(c2->transform(), a);
  GameObject* masked = world.CreateGameObject("mask", c2->transform());
  masked->AddComponent<RectTransform>();
  masked->AddComponent<RectMask>();
  image(masked->transform(), a);
  CanvasUpdateRegistry::PerformUpdate();
  dev.ClearCommands();
  ui.DrawOverlay(64, 64);
  EXPECT_EQ(ui.LastFrame().draws, 5);  // two canvases never merge; a clip splits
  EXPECT_EQ(dev.Dump(true).find("UI_CLIP_RECT"), dev.Dump(true).rfind("UI_CLIP_RECT")) << dev.Dump(true);
  EXPECT_NE(dev.Dump(true).find("[UI_CLIP_RECT]"), std::string::npos) << dev.Dump(true);
  EXPECT_TRUE(dev.Failures().empty());
}

TEST_F(UiBatches, NewGlyphsUploadOnlyTheAtlasRowsTheyChanged) {
  RecordingDevice dev;
  UiRenderer ui(dev);
  GameObject* cgo = world.CreateGameObject("canvas");
  cgo->AddComponent<RectTransform>();
  cgo->AddComponent<Canvas>()->FitToScreen({64, 64});
  GameObject* go = world.CreateGameObject("t", cgo->transform());
  go->AddComponent<RectTransform>()->set_sizeDelta({64, 64});
  auto* t = go->AddComponent<engine::Text>();
  auto uploads = [&] {
    std::vector<RectInt> out;
    for (const auto& c : dev.Commands())
      if (const auto* u = std::get_if<rec::UpdateTexture>(&c)) out.push_back(u->region);
    return out;
  };
  t->set_text("a");
  CanvasUpdateRegistry::PerformUpdate();
  ui.DrawOverlay(64, 64);
  const int h = t->atlas().height();
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].height, h) << "the first upload is whole";
  dev.ClearCommands();
  ui.DrawOverlay(64, 64);
  EXPECT_TRUE(uploads().empty()) << "nothing changed";
  t->set_text("a\xe4\xb8\xad");  // a new glyph in the same atlas
  CanvasUpdateRegistry::PerformUpdate();
  ui.DrawOverlay(64, 64);
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].width, t->atlas().width());
  EXPECT_GT(uploads()[0].height, 0);
  EXPECT_LT(uploads()[0].height, h);
  // A second renderer holds no upload of its own: it takes the whole atlas.
  dev.ClearCommands();
  UiRenderer other(dev);
  other.DrawOverlay(64, 64);
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].height, t->atlas().height());
  EXPECT_TRUE(dev.Failures().empty());
}

}  // namespace
}  // namespace engine::render
