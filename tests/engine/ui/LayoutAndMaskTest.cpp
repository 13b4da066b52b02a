// Layout groups, content fitting, radial fills and stencil masks, checked as
// the rects they place and the vertex and draw data they produce.
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {
using namespace engine;

// Builds small UI trees on an 800 by 600 canvas, runs the pending layout and mesh work, then
// compares the outcome with figures worked out by hand. Cases go through the same steps: Node
// makes the rects, the components are configured, CanvasUpdateRegistry::PerformUpdate applies what
// is pending, and then rects, mesh vertices or the list from BuildDrawList are read. PlacedIn and
// ExpectPlaced turn placed children into top-left offsets for the layout tables, while Replay runs
// a draw list against a simulated stencil value to see what would show at a point. The trees live
// in the fixture's world, so a test starts from an empty canvas.
struct Fixture : ::testing::Test {
  // Must stay declared before canvasGo and canvas: members are initialised in declaration order,
  // and both of those are created through this world.
  World world;
  GameObject* canvasGo = world.CreateGameObject("canvas");
  Canvas* canvas = canvasGo->AddComponent<Canvas>();
  Fixture() {
    canvasGo->AddComponent<RectTransform>();
    canvas->FitToScreen({800, 600});
    CanvasUpdateRegistry::PerformUpdate();
  }
  // The body runs before the members are destroyed, so this last update happens while the world
  // and its objects still exist.
  ~Fixture() override { CanvasUpdateRegistry::PerformUpdate(); }
  // A null parent puts the node directly under the canvas. The size goes in as sizeDelta, and the
  // tests count on it being the node's width and height until a layout group or fitter changes it.
  RectTransform* Node(const char* name, Transform* parent, Vector2 size) {
    auto* go = world.CreateGameObject(name, parent ? parent : canvasGo->transform());
    auto* rt = go->AddComponent<RectTransform>();
    rt->set_sizeDelta(size);
    return rt;
  }
};

// A child's rect within its parent's: left and top offsets from the parent's
// top-left corner, then width and height.
struct Placed {
  float left, top, width, height;
};
// Meant for a direct child, since it uses the child's local position and ignores rotation and
// scale. Rects are relative to their own pivots and y points up, so the top offset is measured
// down from the parent's yMax. With centred pivots, a 50 by 40 child at (-75, 0) in a 300 by 100
// parent gives left -75 - 25 + 150 = 50 and top 50 - (0 + 20) = 30.
Placed PlacedIn(const RectTransform& child, const RectTransform& parent) {
  Rect c = child.rect(), p = parent.rect();
  Vector3 lp = child.transform()->localPosition();
  return {lp.x + c.xMin() - p.xMin(), p.yMax() - (lp.y + c.yMax()), c.width, c.height};
}
void ExpectPlaced(const std::vector<Placed>& got, const std::vector<Placed>& want, const std::string& label) {
  // Guards the indexing below. A fatal assertion leaves just this helper, so the calling loop
  // still goes on to its next case.
  ASSERT_EQ(got.size(), want.size()) << label;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].left, want[i].left, 0.01f) << label << " child " << i << " left";
    EXPECT_NEAR(got[i].top, want[i].top, 0.01f) << label << " child " << i << " top";
    EXPECT_NEAR(got[i].width, want[i].width, 0.01f) << label << " child " << i << " width";
    EXPECT_NEAR(got[i].height, want[i].height, 0.01f) << label << " child " << i << " height";
  }
}

TEST_F(Fixture, HorizontalAndVerticalGroupsPlaceTheirChildren) {
  struct Case {
    const char* label;
    bool vertical;
    Vector2 size;
    RectOffset padding;
    float spacing;
    TextAnchor align;
    // Main is the axis the children are lined up along and cross is the other one, so the same
    // flags serve rows and columns. The loop maps them to width or height.
    bool controlMain, controlCross, expandMain, expandCross, reverse;
    std::vector<Placed> want;
  };
  // 300 wide, less 20 padding, 20 spacing and the preferred 50 + 60 + 70, leaves 80 to share.
  const float f = 80.0f / 3;   // the surplus shared by three expanding children
  // 300 less 20 padding, 20 spacing and 3 x 30 leaves 170. Here the extra space widens the slots,
  // not the children, so it shows up in the left offsets alone.
  const float g = 170.0f / 3;  // the same for children that keep their 30 units
  // The centred row is 50 + 60 + 70 + 20 = 200 wide inside 280 of padded width, so it starts at 10
  // + 40 = 50. Reversed at the lower right, the 180 units start at 120 with the last child first:
  // 70 at 120, 60 at 190, 50 at 250. The wanted rects stay in creation order even when the
  // arrangement is reversed.
  const std::vector<Case> cases = {
      {"control and expand",
       false,
       {300, 100},
       {10, 10, 5, 5},
       10,
       TextAnchor::UpperLeft,
       true,
       true,
       true,
       true,
       false,
       {{10, 5, 50 + f, 90}, {20 + 50 + f, 5, 60 + f, 90}, {30 + 110 + 2 * f, 5, 70 + f, 90}}},
      {"preferred sizes, centred",
       false,
       {300, 100},
       {10, 10, 5, 5},
       10,
       TextAnchor::MiddleCenter,
       true,
       true,
       false,
       false,
       false,
       {{50, 30, 50, 40}, {110, 30, 60, 40}, {180, 30, 70, 40}}},
      {"lower right, reversed",
       false,
       {300, 100},
       {0, 0, 0, 0},
       0,
       TextAnchor::LowerRight,
       true,
       true,
       false,
       false,
       true,
       {{250, 60, 50, 40}, {190, 60, 60, 40}, {120, 60, 70, 40}}},
      {"sizes kept, slots expanded",
       false,
       {300, 100},
       {10, 10, 5, 5},
       10,
       TextAnchor::UpperLeft,
       false,
       false,
       true,
       false,
       false,
       {{10, 5, 30, 20}, {20 + 30 + g, 5, 30, 20}, {30 + 60 + 2 * g, 5, 30, 20}}},
      {"too small: minimum sizes",
       false,
       {60, 100},
       {0, 0, 0, 0},
       0,
       TextAnchor::UpperLeft,
       true,
       true,
       true,
       true,
       false,
       {{0, 0, 20, 100}, {20, 0, 20, 100}, {40, 0, 20, 100}}},
      {"vertical, between min and preferred",
       true,
       {100, 90},
       {0, 0, 0, 0},
       0,
       TextAnchor::UpperLeft,
       true,
       true,
       false,
       false,
       false,
       // heights: min 20 each, preferred 40 each: 90 is half way
       {{0, 0, 40, 30}, {0, 30, 40, 30}, {0, 60, 40, 30}}},
  };
  for (const Case& c : cases) {
    auto* parent = Node(c.label, nullptr, c.size);
    // Hides the float g above, which is needed just for the table.
    HorizontalOrVerticalLayoutGroup* g;
    if (c.vertical)
      g = parent->gameObject()->AddComponent<VerticalLayoutGroup>();
    else
      g = parent->gameObject()->AddComponent<HorizontalLayoutGroup>();
    g->padding = c.padding;
    g->spacing = c.spacing;
    g->childAlignment = c.align;
    g->reverseArrangement = c.reverse;
    (c.vertical ? g->childControlHeight : g->childControlWidth) = c.controlMain;
    (c.vertical ? g->childControlWidth : g->childControlHeight) = c.controlCross;
    (c.vertical ? g->childForceExpandHeight : g->childForceExpandWidth) = c.expandMain;
    (c.vertical ? g->childForceExpandWidth : g->childForceExpandHeight) = c.expandCross;
    std::vector<RectTransform*> kids;
    for (float w : {50.0f, 60.0f, 70.0f}) {
      // The 30 by 20 size matters where the group does not control the children, as in the "sizes
      // kept" case. Elsewhere the group overwrites it.
      auto* k = Node("child", parent->transform(), {30, 20});
      // Supplies what a controlling group reads: a preferred 40 across, a minimum of 20 along the
      // main axis, and a preferred main size of w in rows or 40 in columns. In the 90 high column
      // the minimums total 60 and the preferred sizes 120, so the children end half way, at 30.
      auto* e = k->gameObject()->AddComponent<LayoutElement>();
      (c.vertical ? e->preferredWidthValue : e->preferredHeightValue) = 40;
      (c.vertical ? e->preferredHeightValue : e->preferredWidthValue) = c.vertical ? 40 : w;
      (c.vertical ? e->minHeightValue : e->minWidthValue) = 20;
      e->SetDirty();
      kids.push_back(k);
    }
    // The settings above are plain field writes, so the rebuild is requested explicitly once the
    // children are in place.
    g->SetDirty();
    CanvasUpdateRegistry::PerformUpdate();
    std::vector<Placed> got;
    for (auto* k : kids) got.push_back(PlacedIn(*k, *parent));
    ExpectPlaced(got, c.want, c.label);
    // Cases share one canvas, so a finished tree is switched off before the next one is built.
    parent->gameObject()->SetActive(false);
  }
}

TEST_F(Fixture, GridCornersAxesAndConstraints) {
  struct Case {
    const char* label;
    GridLayoutGroup::Corner corner;
    GridLayoutGroup::Axis axis;
    GridLayoutGroup::Constraint constraint;
    int count;
    std::vector<Vector2> want;  // left, top of the five children
  };
  using G = GridLayoutGroup;
  // Cells of 90 x 40 with gaps of 10 repeat every 100 across and 50 down. A flexible grid 300 wide
  // fits three columns, as 3 x 90 + 2 x 10 = 290, so five cells need two rows. Starting at the
  // lower right reverses the filling within that block, which itself stays at the parent's top
  // left: the first cell is at (200, 50), not at the parent's bottom.
  const std::vector<Case> cases = {
      {"flexible, rows first",
       G::Corner::UpperLeft,
       G::Axis::Horizontal,
       G::Constraint::Flexible,
       0,
       {{0, 0}, {100, 0}, {200, 0}, {0, 50}, {100, 50}}},
      {"from the lower right",
       G::Corner::LowerRight,
       G::Axis::Horizontal,
       G::Constraint::Flexible,
       0,
       {{200, 50}, {100, 50}, {0, 50}, {200, 0}, {100, 0}}},
      {"two columns",
       G::Corner::UpperLeft,
       G::Axis::Horizontal,
       G::Constraint::FixedColumnCount,
       2,
       {{0, 0}, {100, 0}, {0, 50}, {100, 50}, {0, 100}}},
      {"columns first, two rows",
       G::Corner::UpperLeft,
       G::Axis::Vertical,
       G::Constraint::FixedRowCount,
       2,
       {{0, 0}, {0, 50}, {100, 0}, {100, 50}, {200, 0}}},
  };
  for (const Case& c : cases) {
    auto* parent = Node(c.label, nullptr, {300, 300});
    auto* g = parent->gameObject()->AddComponent<GridLayoutGroup>();
    g->cellSize = {90, 40};
    g->spacing = {10, 10};
    g->startCorner = c.corner;
    g->startAxis = c.axis;
    g->constraint = c.constraint;
    g->constraintCount = c.count;
    std::vector<RectTransform*> kids;
    for (int i = 0; i < 5; ++i) kids.push_back(Node("cell", parent->transform(), {10, 10}));
    g->SetDirty();
    CanvasUpdateRegistry::PerformUpdate();
    std::vector<Placed> got, want;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      got.push_back(PlacedIn(*kids[i], *parent));
      // The grid imposes its cell size, so the 10 by 10 the children were created with must be
      // gone.
      want.push_back({c.want[i].x, c.want[i].y, 90, 40});
    }
    ExpectPlaced(got, want, c.label);
    parent->gameObject()->SetActive(false);
  }
}

TEST_F(Fixture, FitterSizesToContentAndFollowsChanges) {
  auto* list = Node("list", nullptr, {200, 10});
  auto* g = list->gameObject()->AddComponent<VerticalLayoutGroup>();
  g->padding = {0, 0, 10, 10};
  g->spacing = 5;
  g->childForceExpandHeight = false;
  auto* fitter = list->gameObject()->AddComponent<ContentSizeFitter>();
  fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  std::vector<LayoutElement*> rows;
  for (float h : {30.0f, 40.0f}) {
    auto* e = Node("row", list->transform(), {10, 10})->gameObject()->AddComponent<LayoutElement>();
    e->preferredHeightValue = h;
    rows.push_back(e);
  }
  CanvasUpdateRegistry::PerformUpdate();
  // 10 + 10 padding, rows of 30 and 40, and one gap of 5.
  EXPECT_FLOAT_EQ(list->rect().height, 95);
  EXPECT_FLOAT_EQ(list->rect().width, 200) << "the unfitted axis is left alone";

  // A third row, a hidden one and an ignored one.
  rows[1]->preferredHeightValue = 60;
  rows[1]->SetDirty();
  auto* extra = Node("extra", list->transform(), {10, 10});
  extra->gameObject()->AddComponent<LayoutElement>()->preferredHeightValue = 25;
  auto* ignored = Node("ignored", list->transform(), {10, 10});
  ignored->gameObject()->AddComponent<LayoutElement>()->ignoreLayout = true;
  CanvasUpdateRegistry::PerformUpdate();
  // Three rows count, with two gaps of 5. The ignored child adds neither height nor a gap.
  EXPECT_FLOAT_EQ(list->rect().height, 20 + 30 + 60 + 25 + 10);
  extra->gameObject()->SetActive(false);
  rows[0]->SetDirty();
  CanvasUpdateRegistry::PerformUpdate();
  // The hidden row takes its gap with it: 145 drops by 25 + 5 to 115.
  EXPECT_FLOAT_EQ(list->rect().height, 20 + 30 + 60 + 5);

  // An image asks for its sprite's size.
  auto tex = std::make_shared<assets::Texture>("t", "t", 64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 255));
  auto* icon = Node("icon", nullptr, {1, 1});
  icon->gameObject()->AddComponent<ContentSizeFitter>()->horizontalFit = ContentSizeFitter::FitMode::PreferredSize;
  icon->gameObject()->GetComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  icon->gameObject()->AddComponent<Image>()->set_sprite(
      std::make_shared<assets::Sprite>("s", "s", tex, Rect{0, 0, 48, 20}, Vector2{0.5f, 0.5f}));
  CanvasUpdateRegistry::PerformUpdate();
  // The 48 by 20 comes from the sprite's rect, not from the 64 by 32 texture behind it.
  EXPECT_EQ(icon->sizeDelta(), (Vector2{48, 20}));
}

// Keeps the mesh's own vertex order, so the expectations fix the order and the repeated vertices
// as well as the shape.
std::vector<Vector2> Corners(const Graphic& g) {
  std::vector<Vector2> out;
  for (auto& v : g.mesh().vertices()) out.push_back({v.position.x, v.position.y});
  return out;
}

TEST_F(Fixture, RadialFillVertices) {
  struct Case {
    Image::FillMethod method;
    int origin;
    bool clockwise;
    float amount;
    std::vector<Vector2> want;
  };
  using M = Image::FillMethod;
  // A quarter of a 90 degree sweep is 22.5 degrees. From the corner (-50, -50) that ray meets the
  // right edge 100 * tan(22.5) = 41.4 up, at y = -8.6.
  const float t = 100 * std::tan(3.14159265f / 8) - 50;  // 22.5 degrees across the square
  // Pieces are quads, so a sweep that stops at or before the far corner repeats its last vertex.
  // Radial360 at 0.375 covers 1.5 quarters: one whole quadrant, then half of the next, giving
  // eight vertices. Radial180 at 0.25 fills half of a 100 by 50 piece and ends exactly on that
  // piece's corner, so the sweep follows the piece's proportions and not a true 45 degrees.
  const std::vector<Case> cases = {
      {M::Radial90, 0, true, 0.5f, {{-50, -50}, {-50, 50}, {50, 50}, {50, 50}}},
      {M::Radial90, 0, false, 0.25f, {{-50, -50}, {50, -50}, {50, t}, {50, t}}},
      {M::Radial90, 2, true, 1, {{50, 50}, {50, -50}, {-50, -50}, {-50, 50}}},
      {M::Radial180, 0, true, 0.5f, {{0, -50}, {-50, -50}, {-50, 50}, {0, 50}}},
      {M::Radial180, 1, false, 0.25f, {{-50, 0}, {-50, -50}, {50, -50}, {50, -50}}},
      {M::Radial360, 0, true, 0.375f, {{0, 0}, {0, -50}, {-50, -50}, {-50, 0}, {0, 0}, {-50, 0}, {-50, 50}, {-50, 50}}},
      {M::Radial360, 2, false, 0.125f, {{0, 0}, {0, 50}, {-50, 50}, {-50, 50}}},
  };
  auto* rt = Node("radial", nullptr, {100, 100});
  auto* img = rt->gameObject()->AddComponent<Image>();
  img->set_type(Image::Type::Filled);
  for (const Case& c : cases) {
    img->set_fillMethod(c.method);
    img->set_fillOrigin(c.origin);
    img->set_fillClockwise(c.clockwise);
    img->set_fillAmount(c.amount);
    CanvasUpdateRegistry::PerformUpdate();
    auto got = Corners(*img);
    std::string label = "method " + std::to_string(static_cast<int>(c.method)) + " origin " + std::to_string(c.origin) +
                        (c.clockwise ? " cw " : " ccw ") + std::to_string(c.amount);
    ASSERT_EQ(got.size(), c.want.size()) << label;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, c.want[i].x, 0.01f) << label << " vertex " << i;
      EXPECT_NEAR(got[i].y, c.want[i].y, 0.01f) << label << " vertex " << i;
    }
  }
  // Texture coordinates follow the positions; a full circle is four quarters.
  img->set_fillMethod(M::Radial90);
  img->set_fillOrigin(0);
  img->set_fillClockwise(true);
  img->set_fillAmount(0.5f);
  CanvasUpdateRegistry::PerformUpdate();
  // Vertex 2 is the (50, 50) corner in the first table row, the top right of the image, hence (1,
  // 1).
  EXPECT_NEAR(img->mesh().vertices()[2].uv0.x, 1, 1e-5f);
  EXPECT_NEAR(img->mesh().vertices()[2].uv0.y, 1, 1e-5f);
  img->set_fillMethod(M::Radial360);
  img->set_fillAmount(1);
  CanvasUpdateRegistry::PerformUpdate();
  // Four quarters of four vertices and two triangles: 16 vertices and 4 x 6 = 24 indices.
  EXPECT_EQ(img->mesh().currentVertCount(), 16);
  EXPECT_EQ(img->mesh().currentIndexCount(), 24);
}

// Replays a draw list on a tiny stencil buffer: which graphics draw colour
// at each sample point.
std::vector<std::string> Replay(const std::vector<UIDrawItem>& items, Vector2 point) {
  // One stencil value is enough because a single point is replayed. It starts at zero, as a
  // cleared buffer would.
  std::uint8_t stored = 0;
  std::vector<std::string> drawn;
  for (const UIDrawItem& it : items) {
    const Graphic* g = it.graphic;
    auto local = g->rectTransform()->ScreenPointToLocal(point, nullptr);
    Rect r = g->rectTransform()->rect();
    if (!local || local->x < r.xMin() || local->x > r.xMax() || local->y < r.yMin() || local->y > r.yMax()) continue;
    // Clip rects are in canvas space with the origin at the screen's centre, so the point is
    // shifted by half of 800 x 600.
    if (it.clip && !it.clipRect.Contains(Vector2{point.x - 400, point.y - 300})) continue;
    const StencilState& s = it.stencil;
    // Anything but Always is treated as Equal on the bits in readMask. An item that fails neither
    // writes the stencil nor draws.
    bool pass = s.compare == StencilCompare::Always || (stored & s.readMask) == (s.ref & s.readMask);
    if (!pass) continue;
    // Replaces just the bits in writeMask. Entering inner with 1 stored gives (1 & ~2) | (3 & 2) =
    // 3, and its pop with ref 1 brings it back to 1.
    if (s.pass == StencilOp::Replace)
      stored = static_cast<std::uint8_t>((stored & ~s.writeMask) | (s.ref & s.writeMask));
    if (it.colorWrite && it.kind == UIDrawItem::Kind::Mesh) drawn.push_back(g->gameObject()->name());
  }
  return drawn;
}

TEST_F(Fixture, NestedStencilMasksClipDrawingAndHits) {
  // Takes the centre in screen units and subtracts the parent's current position, so a parent has
  // to be placed before its children. Inner, centred at 450 under outer at 400, gets an offset of
  // 50.
  auto box = [this](const char* name, Transform* parent, Vector2 centre, Vector2 size) {
    auto* rt = Node(name, parent, size);
    Vector3 pw = parent->position();
    rt->set_anchoredPosition({centre.x - pw.x, centre.y - pw.y});
    rt->gameObject()->AddComponent<Image>();
    return rt;
  };
  auto* outer = box("outer", canvasGo->transform(), {400, 300}, {200, 200});  // 300..500, 200..400
  auto* om = outer->gameObject()->AddComponent<Mask>();
  om->showMaskGraphic = false;
  auto* inner = box("inner", outer->transform(), {450, 300}, {200, 100});  // 350..550, 250..350
  inner->gameObject()->AddComponent<Mask>();
  box("content", inner->transform(), {400, 300}, {400, 400});
  // This box is drawn last and covers both points raycast below, so as a raycast target it would
  // add itself to the hits.
  box("after", canvasGo->transform(), {400, 300}, {600, 400})->gameObject()->GetComponent<Image>()->raycastTarget =
      false;
  CanvasUpdateRegistry::PerformUpdate();

  std::vector<UIDrawItem> items;
  BuildDrawList(*canvas, items);
  struct Row {
    const char* name;
    UIDrawItem::Kind kind;
    int depth;
    StencilState stencil;
    bool colorWrite;
  };
  using K = UIDrawItem::Kind;
  using C = StencilCompare;
  using O = StencilOp;
  // A mask at depth n owns bit n - 1: it tests the bits of the masks around it and writes its own.
  // Content tests all the bits, 3 at depth two. After a mask's children, a MaskPop item clears its
  // bit, so outer goes back to 0 and later siblings are unaffected.
  const std::vector<Row> want = {
      {"outer", K::Mesh, 1, {C::Equal, O::Replace, 1, 0, 1}, false},
      {"inner", K::Mesh, 2, {C::Equal, O::Replace, 3, 1, 2}, true},
      {"content", K::Mesh, 2, {C::Equal, O::Keep, 3, 3, 0}, true},
      {"inner", K::MaskPop, 2, {C::Equal, O::Replace, 1, 1, 2}, false},
      {"outer", K::MaskPop, 1, {C::Equal, O::Replace, 0, 0, 1}, false},
      {"after", K::Mesh, 0, {}, true},
  };
  ASSERT_EQ(items.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(items[i].graphic->gameObject()->name(), want[i].name) << i;
    EXPECT_EQ(items[i].kind, want[i].kind) << i;
    EXPECT_EQ(items[i].stencilDepth, want[i].depth) << i;
    EXPECT_EQ(items[i].stencil, want[i].stencil) << i;
    EXPECT_EQ(items[i].colorWrite, want[i].colorWrite) << i;
  }

  // Replayed: the content shows only where both masks are; the outer mask is
  // hidden; the sibling after the masks is not clipped.
  using V = std::vector<std::string>;
  EXPECT_EQ(Replay(items, {400, 300}), (V{"inner", "content", "after"}));
  // Outer stores 1 here and inner does not cover the point, so content finds 1 where it needs 3.
  EXPECT_EQ(Replay(items, {320, 300}), (V{"after"})) << "inside outer, outside inner";
  EXPECT_EQ(Replay(items, {520, 300}), (V{"after"})) << "inside inner, outside outer";
  EXPECT_EQ(Replay(items, {250, 300}), (V{"after"}));

  // Hits are clipped the same way.
  auto* es = world.CreateGameObject("es")->AddComponent<EventSystem>();
  std::vector<RaycastResult> hits;
  es->RaycastAll({320, 300}, hits);
  // Outer is still hit although its graphic is hidden: showMaskGraphic affects colour, not
  // raycasts.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].gameObject->name(), "outer") << "the content is clipped by the inner mask";
  es->RaycastAll({400, 300}, hits);
  EXPECT_EQ(hits.front().gameObject->name(), "content");

  // A disabled mask stops clipping; a rect mask and a group add a clip rect and alpha.
  om->set_enabled(false);
  auto* group = outer->gameObject()->AddComponent<CanvasGroup>();
  group->alpha = 0.5f;
  outer->gameObject()->AddComponent<RectMask>();
  BuildDrawList(*canvas, items);
  // Outer is now an ordinary graphic without a pop, leaving outer, inner, content, inner's pop and
  // after. Its colour is drawn again even though showMaskGraphic is still false.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].stencil, StencilState{});
  EXPECT_TRUE(items[0].colorWrite);
  EXPECT_FLOAT_EQ(items[0].alpha, 0.5f);
  ASSERT_TRUE(items[2].clip);
  EXPECT_EQ(items[2].clipRect, (Rect{-100, -100, 200, 200})) << "the outer rect in canvas space";
  // With outer's mask disabled, inner becomes the outermost stencil mask and content sits at depth
  // one.
  EXPECT_EQ(items[2].stencilDepth, 1);
  EXPECT_FALSE(items[4].clip);
}

TEST_F(Fixture, MasksDeeperThanTheStencilClipNoFurther) {
  Transform* parent = canvasGo->transform();
  std::vector<Mask*> masks;
  // Two masks more than the limit, each nested in the one before.
  for (int i = 0; i < kMaxStencilDepth + 2; ++i) {
    auto* rt = Node("m", parent, {100, 100});
    rt->gameObject()->AddComponent<Image>();
    masks.push_back(rt->gameObject()->AddComponent<Mask>());
    parent = rt->transform();
  }
  CanvasUpdateRegistry::PerformUpdate();
  std::vector<UIDrawItem> items;
  BuildDrawList(*canvas, items);
  // Masks past the limit still add both their mesh and their pop, so the list stays balanced.
  ASSERT_EQ(items.size(), 2u * masks.size());
  // The eighth mask tests the seven bits below it, 127, and writes the last bit of the byte, 128,
  // which makes its reference 255.
  EXPECT_EQ(items[7].stencil, (StencilState{StencilCompare::Equal, StencilOp::Replace, 255, 127, 128}));
  EXPECT_EQ(items[8].stencil.writeMask, 0) << "a ninth mask writes nothing";
  EXPECT_EQ(items[8].stencil.ref, 255);
}

}  // namespace

namespace {

// A frame loop fits its canvases every frame; only a new screen may re-place
// the tree, or every tweened node would snap back to its anchored position.
TEST_F(Fixture, FittingToTheSameScreenKeepsNodesMovedOnTheirTransform) {
  RectTransform* banner = Node("banner", nullptr, {100, 20});
  banner->set_anchoredPosition({0, 100});
  // Bypasses the anchored position, which still says 100. The two differing values reveal whether
  // a fit has placed the node again.
  banner->transform()->set_localPosition({0, 250, 0});  // as a tween writes it
  canvas->FitToScreen({800, 600});
  EXPECT_EQ(banner->transform()->localPosition().y, 250);
  canvas->FitToScreen({1024, 768});
  EXPECT_EQ(banner->transform()->localPosition().y, 100) << "a new screen places it from its anchors";
  EXPECT_EQ(banner->rect().width, 100);
}

}  // namespace
