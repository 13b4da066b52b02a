/*
 * Checks the UI layer against coordinates worked out by hand: rect placement, screen hits, canvas
 * scale and sorting, group alpha, masks and the meshes that graphics build. The fixture fits a
 * root canvas to an 800 x 600 screen at scale 1, so canvas point (0, 0) is screen point (400,
 * 300), and Node hangs rects below it. Graphics build their meshes inside
 * CanvasUpdateRegistry::PerformUpdate, so a test changes properties, runs an update and only then
 * reads vertices. The update queue is reached through static calls rather than through the world,
 * which is why the fixture drains it before and after the test body.
 */
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/RectTransform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using namespace engine;

struct UiFixture : ::testing::Test {
  World world;
  // Members initialise in declaration order, so world must stay above canvasGo, and canvasGo above
  // canvas.
  GameObject* canvasGo = world.CreateGameObject("canvas");
  Canvas* canvas = canvasGo->AddComponent<Canvas>();
  UiFixture() {
    canvasGo->AddComponent<RectTransform>();
    canvas->FitToScreen({800, 600});
    CanvasUpdateRegistry::PerformUpdate();
  }
  // A destructor's body runs before the members are destroyed, so anything still queued is rebuilt
  // while its world is alive.
  ~UiFixture() override { CanvasUpdateRegistry::PerformUpdate(); }
  RectTransform* Node(const char* name, Transform* parent = nullptr) {
    // With no parent given, the node goes directly under the canvas.
    auto* go = world.CreateGameObject(name, parent ? parent : canvasGo->transform());
    auto* rt = go->AddComponent<RectTransform>();
    rt->Apply();
    return rt;
  }
};

TEST_F(UiFixture, AnchorsPivotAndSizePlaceTheRect) {
  auto* a = Node("a");
  a->set_anchorMin({0, 0});
  a->set_anchorMax({1, 1});
  a->set_sizeDelta({-20, -40});  // stretched with a 10 / 20 margin
  // Stretched anchors add sizeDelta to the parent's size: 800 - 20 = 780 and 600 - 40 = 560. The
  // centred pivot puts the corner at minus half of each.
  EXPECT_EQ(a->rect(), (Rect{-390, -280, 780, 560}));
  EXPECT_EQ(a->transform()->localPosition(), (Vector3{0, 0, 0}));

  auto* b = Node("b", a->transform());
  b->set_anchorMin({1, 0});
  b->set_anchorMax({1, 0});  // bottom-right corner of a
  b->set_pivot({1, 0});
  b->set_sizeDelta({50, 30});
  b->set_anchoredPosition({-5, 5});
  // The anchor is a's bottom-right corner, (390, -280) from its centre; adding the anchored
  // position (-5, 5) gives (385, -275).
  EXPECT_EQ(b->transform()->localPosition(), (Vector3{385, -275, 0}));
  auto corners = b->GetWorldCorners();  // canvas is at the screen centre, scale 1
  // Corner 0 is the bottom left. The pivot lies at 400 + 385 = 785 and 300 - 275 = 25, and the
  // rect reaches 50 to its left and 30 up.
  EXPECT_EQ(corners[0], (Vector3{735, 25, 0}));
  EXPECT_EQ(corners[2], (Vector3{785, 55, 0}));

  // A parent resize moves anchored children along.
  a->set_sizeDelta({0, 0});
  // a is now 800 x 600, so the corner is (400, -300) and the same offset gives (395, -295).
  EXPECT_EQ(b->transform()->localPosition(), (Vector3{395, -295, 0}));
  b->SetSizeWithCurrentAnchors(0, 70);
  EXPECT_FLOAT_EQ(b->rect().width, 70);
}

TEST_F(UiFixture, ScreenPointsThroughOverlayAndACamera) {
  auto* n = Node("n");
  n->set_sizeDelta({100, 50});
  n->set_anchoredPosition({100, 0});  // centre at screen (500, 300)
  auto local = n->ScreenPointToLocal({510, 320}, nullptr);
  ASSERT_TRUE(local);
  EXPECT_EQ(*local, (Vector2{10, 20}));
  // The rect spans x 450..550 and y 275..325, so this point is just inside and the next one just
  // outside.
  EXPECT_TRUE(n->ContainsScreenPoint({549, 324}, nullptr));
  EXPECT_FALSE(n->ContainsScreenPoint({551, 300}, nullptr));

  // A flattened z scale (a script's 2-vector scale) must not spoil the hit.
  n->transform()->set_localScale({2, 2, 0});
  local = n->ScreenPointToLocal({520, 300}, nullptr);
  ASSERT_TRUE(local);
  // 20 screen pixels right of the centre, divided by the x scale of 2.
  EXPECT_FLOAT_EQ(local->x, 10);

  // A camera looking down +z from the origin with a 1:1 screen: the ray of
  // screen point p runs straight along z.
  struct Straight : UICamera {
    Ray ScreenPointToRay(Vector2 p) const override { return Ray({p.x, p.y, -10}, {0, 0, 1}); }
    Vector2 WorldToScreenPoint(Vector3 w) const override { return {w.x, w.y}; }
  } camera;
  n->transform()->set_localScale({1, 1, 1});
  n->transform()->set_position({500, 300, 50});
  // The ray starts at z -10 and meets the rect's plane at z 50, keeping x and y; local is (530 -
  // 500, 310 - 300).
  local = n->ScreenPointToLocal({530, 310}, &camera);
  ASSERT_TRUE(local);
  EXPECT_NEAR(local->x, 30, 1e-3);
  EXPECT_NEAR(local->y, 10, 1e-3);
}

TEST_F(UiFixture, CanvasScalerAndSorting) {
  Canvas scaled;
  auto* go = world.CreateGameObject("scaled");
  auto* c = go->AddComponent<Canvas>();
  c->referenceResolution = {400, 300};
  // Width and height both give a ratio of 2 here, so the blend is 2 whatever the match value.
  c->matchWidthOrHeight = 0.5f;
  c->FitToScreen({800, 600});
  EXPECT_FLOAT_EQ(c->scaleFactor, 2);
  // The rect is measured in canvas units: 800 / 2 = 400.
  EXPECT_EQ(go->GetComponent<RectTransform>()->rect().width, 400);

  auto* nested = world.CreateGameObject("nested", canvasGo->transform())->AddComponent<Canvas>();
  canvas->sortingOrder = 3;
  nested->sortingOrder = 9;
  EXPECT_EQ(nested->effectiveSortingOrder(), 3) << "a nested canvas sorts with its parent";
  nested->overrideSorting = true;
  EXPECT_EQ(nested->effectiveSortingOrder(), 9);
  EXPECT_EQ(nested->rootCanvas(), canvas);
  EXPECT_FALSE(nested->isRootCanvas());
}

TEST_F(UiFixture, CanvasGroupsCombineUpToAnIgnoringGroup) {
  auto* outer = Node("outer");
  auto* inner = Node("inner", outer->transform());
  auto* leaf = Node("leaf", inner->transform());
  auto* g1 = outer->gameObject()->AddComponent<CanvasGroup>();
  auto* g2 = inner->gameObject()->AddComponent<CanvasGroup>();
  g1->alpha = 0.5f;
  g2->alpha = 0.5f;
  g1->blocksRaycasts = false;
  // Alphas multiply up the parents: 0.5 * 0.5.
  EXPECT_FLOAT_EQ(GroupAlpha(*leaf->gameObject()), 0.25f);
  EXPECT_FALSE(GroupBlocksRaycasts(*leaf->gameObject()));
  g2->ignoreParentGroups = true;
  // g2 itself still counts; what lies above it, g1's alpha and its raycast setting, no longer
  // does.
  EXPECT_FLOAT_EQ(GroupAlpha(*leaf->gameObject()), 0.5f);
  EXPECT_TRUE(GroupBlocksRaycasts(*leaf->gameObject()));
  g2->interactable = false;
  EXPECT_FALSE(GroupInteractable(*leaf->gameObject()));
  g2->set_enabled(false);
  // A disabled group has no say, so g2's false is dropped, and g1 kept its default.
  EXPECT_TRUE(GroupInteractable(*leaf->gameObject()));
}

// Records its rebuilds; can dirty another graphic from inside its populate.
struct Probe : Graphic {
  // Must be set before the first update, since OnPopulateMesh uses it unchecked.
  std::vector<std::string>* log = nullptr;
  Graphic* dirtyOnPopulate = nullptr;
  void OnPopulateMesh(VertexHelper& vh) override {
    log->push_back(gameObject()->name());
    if (dirtyOnPopulate) dirtyOnPopulate->SetVerticesDirty();
    Graphic::OnPopulateMesh(vh);
  }
};
struct Shift : Behaviour, MeshModifier {
  float dx;
  explicit Shift(float d) : dx(d) {}
  void ModifyMesh(VertexHelper& vh) override {
    // Doubling before adding makes the result depend on the order in which two of these run, which
    // a plain shift would not.
    for (int i = 0; i < vh.currentVertCount(); ++i) vh.Vertex(i).position.x = vh.Vertex(i).position.x * 2 + dx;
  }
};

TEST_F(UiFixture, RebuildQueueTakesDirtDuringThePassAndSkipsCleanGraphics) {
  std::vector<std::string> log;
  auto* a = Node("a")->gameObject()->AddComponent<Probe>();
  auto* b = Node("b")->gameObject()->AddComponent<Probe>();
  a->log = b->log = &log;
  // New graphics are queued for a first build; this gets it out of the way so that later counts
  // show only the dirt made below.
  CanvasUpdateRegistry::PerformUpdate();
  log.clear();

  a->dirtyOnPopulate = b;  // b is clean until a's populate dirties it
  a->SetVerticesDirty();
  a->SetVerticesDirty();
  // a was marked twice but is rebuilt once; b joins during the pass and is handled in the same
  // call.
  EXPECT_EQ(CanvasUpdateRegistry::PerformUpdate(), 2);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  log.clear();
  EXPECT_EQ(CanvasUpdateRegistry::PerformUpdate(), 0);
  a->SetMaterialDirty();  // material only: no new mesh
  EXPECT_EQ(CanvasUpdateRegistry::PerformUpdate(), 0);
  EXPECT_TRUE(log.empty());

  // A disabled graphic waits; it is rebuilt when it comes back.
  a->dirtyOnPopulate = nullptr;
  a->set_enabled(false);
  a->SetVerticesDirty();
  EXPECT_EQ(CanvasUpdateRegistry::PerformUpdate(), 0);
  a->set_enabled(true);
  // Leaves the queue empty, which matters here: log is a local, and the fixture's destructor runs
  // one more update after log is gone.
  EXPECT_EQ(CanvasUpdateRegistry::PerformUpdate(), 1);
}

TEST_F(UiFixture, ModifiersRunInComponentOrderAndOnlyWhenEnabled) {
  auto* rt = Node("g");
  rt->set_sizeDelta({10, 10});
  auto* g = rt->gameObject()->AddComponent<Graphic>();
  // Run the other way round, the left edge would become (-5 * 2 + 100) * 2 + 1 = 181, so 82 shows
  // the order.
  rt->gameObject()->AddComponent<Shift>(1.0f);
  auto* second = rt->gameObject()->AddComponent<Shift>(100.0f);
  CanvasUpdateRegistry::PerformUpdate();
  // -5 -> (-5 * 2 + 1) * 2 + 100
  EXPECT_FLOAT_EQ(g->mesh().vertices()[0].position.x, 82);
  second->set_enabled(false);
  g->SetVerticesDirty();
  CanvasUpdateRegistry::PerformUpdate();
  // Only the first modifier is left: -5 * 2 + 1.
  EXPECT_FLOAT_EQ(g->mesh().vertices()[0].position.x, -9);
  EXPECT_EQ(g->mesh().GetTriangleStream().size(), 6u);
}

std::shared_ptr<assets::Sprite> MakeSprite(int w, int h, std::vector<std::uint8_t> rgba = {}) {
  // Without pixels the sprite is opaque white, four bytes to a pixel; a caller's own buffer needs
  // w * h * 4 bytes.
  if (rgba.empty()) rgba.assign(static_cast<std::size_t>(w * h * 4), 255);
  auto tex = std::make_shared<assets::Texture>("t", "t", w, h, std::move(rgba));
  return std::make_shared<assets::Sprite>("s", "s", tex, Rect{0, 0, float(w), float(h)}, Vector2{0.5f, 0.5f});
}

std::vector<Vector3> Positions(const Graphic& g) {
  std::vector<Vector3> out;
  for (auto& v : g.mesh().vertices()) out.push_back(v.position);
  return out;
}

TEST_F(UiFixture, ImageTypesBuildTheirQuads) {
  auto* rt = Node("img");
  rt->set_sizeDelta({100, 40});
  auto* img = rt->gameObject()->AddComponent<Image>();
  img->set_sprite(MakeSprite(20, 20));
  CanvasUpdateRegistry::PerformUpdate();
  EXPECT_EQ(Positions(*img), (std::vector<Vector3>{{-50, -20, 0}, {-50, 20, 0}, {50, 20, 0}, {50, -20, 0}}))
      << "bottom-left, top-left, top-right, bottom-right";

  img->set_type(Image::Type::Sliced);
  img->set_border({5, 5, 5, 5});
  CanvasUpdateRegistry::PerformUpdate();
  // Nine cells with four vertices of their own; neighbours share none.
  ASSERT_EQ(img->mesh().currentVertCount(), 36);
  // Vertex 2 is the top-right corner of the bottom-left cell: (-50 + 5, -20 + 5). Its u is the
  // border over the sprite width, 5 / 20.
  EXPECT_EQ(img->mesh().vertices()[2].position, (Vector3{-45, -15, 0}));
  EXPECT_FLOAT_EQ(img->mesh().vertices()[2].uv0.x, 0.25f);

  img->set_type(Image::Type::Tiled);
  CanvasUpdateRegistry::PerformUpdate();
  // 100 / 20 = 5 columns and 40 / 20 = 2 rows of whole sprites.
  ASSERT_EQ(img->mesh().currentVertCount(), 5 * 2 * 4);

  rt->set_sizeDelta({30, 20});
  CanvasUpdateRegistry::PerformUpdate();
  ASSERT_EQ(img->mesh().currentVertCount(), 8) << "one whole tile and one half tile";
  // The second tile is cut to 10 of its 20 pixels, so its right edge samples u 0.5 instead of
  // squeezing the whole sprite in.
  EXPECT_FLOAT_EQ(img->mesh().vertices()[6].uv0.x, 0.5f);

  img->set_type(Image::Type::Filled);
  img->set_fillAmount(0.25f);
  img->set_fillOrigin(1);
  CanvasUpdateRegistry::PerformUpdate();
  // A quarter of the 30 px width is 7.5, and origin 1 fills from the right edge, leaving x
  // 7.5..15.
  EXPECT_EQ(Positions(*img), (std::vector<Vector3>{{7.5f, -10, 0}, {7.5f, 10, 0}, {15, 10, 0}, {15, -10, 0}}));
  img->set_fillAmount(0);
  CanvasUpdateRegistry::PerformUpdate();
  EXPECT_EQ(img->mesh().currentVertCount(), 0);

  img->SetNativeSize();
  // The size comes from the 20 x 20 sprite, whatever the fill shows.
  EXPECT_EQ(rt->sizeDelta(), (Vector2{20, 20}));
}

TEST_F(UiFixture, PreserveAspectAndRawImageUv) {
  auto* rt = Node("img");
  rt->set_sizeDelta({100, 40});
  auto* img = rt->gameObject()->AddComponent<Image>();
  img->set_sprite(MakeSprite(20, 20));
  img->set_preserveAspect(true);
  CanvasUpdateRegistry::PerformUpdate();
  // A square sprite in a 100 x 40 rect shrinks to 40 x 40 and stays centred, so its left edge is
  // -20, not -50.
  EXPECT_EQ(Positions(*img)[0], (Vector3{-20, -20, 0}));

  auto* rawRt = Node("raw");
  auto* raw = rawRt->gameObject()->AddComponent<RawImage>();
  raw->set_uvRect({0.5f, 0, 0.5f, 1});
  CanvasUpdateRegistry::PerformUpdate();
  // u runs from x = 0.5 to x + width = 1 across the quad.
  EXPECT_FLOAT_EQ(raw->mesh().vertices()[2].uv0.x, 1);
  EXPECT_FLOAT_EQ(raw->mesh().vertices()[0].uv0.x, 0.5f);
}

TEST_F(UiFixture, AlphaThresholdAndMasksDecideHits) {
  // 2x1 sprite: left pixel transparent, right opaque.
  auto* rt = Node("img");
  rt->set_sizeDelta({100, 50});  // screen x 350..450, y 275..325
  auto* img = rt->gameObject()->AddComponent<Image>();
  img->set_sprite(MakeSprite(2, 1, {0, 0, 0, 0, 255, 255, 255, 255}));
  // Until a threshold is set, a transparent pixel is hit like any other.
  EXPECT_TRUE(img->Raycast({360, 300}, nullptr));
  img->alphaHitTestMinimumThreshold = 0.5f;
  // x 360 is a tenth of the way across, in the left pixel with alpha 0; 440 is nine tenths across,
  // in the opaque one.
  EXPECT_FALSE(img->Raycast({360, 300}, nullptr));
  EXPECT_TRUE(img->Raycast({440, 300}, nullptr));
  EXPECT_FALSE(img->Raycast({500, 300}, nullptr));

  auto* maskRt = Node("mask");
  maskRt->set_sizeDelta({40, 40});  // 380..420
  auto* mask = maskRt->gameObject()->AddComponent<RectMask>();
  auto* child = Node("child", maskRt->transform());
  EXPECT_TRUE(PassesMasks(*child->gameObject(), {400, 300}, nullptr));
  // x 430 is past the mask's right edge at 420; only the masks above the child are asked, not its
  // own rect.
  EXPECT_FALSE(PassesMasks(*child->gameObject(), {430, 300}, nullptr));
  mask->set_enabled(false);
  EXPECT_TRUE(PassesMasks(*child->gameObject(), {430, 300}, nullptr));
}

}  // namespace
