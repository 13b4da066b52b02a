/*
 * Sizes and places trees of rects, finishing the horizontal axis before the vertical one so that
 * heights can depend on widths. A change climbs to the topmost rect whose layout it can affect and
 * queues it; PerformUpdate later rebuilds what was queued. For each axis a rebuild first gathers
 * sizes from the children up, then assigns them from the parent down. Linear groups keep their
 * totals from the first step for use in the second, so the two must run in that order. The shared
 * inLayoutPass flag keeps changes made by a pass from queueing another.
 */
#include "engine/ui/Layout.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiState.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace engine {
namespace {
// A component that is not a Behaviour has no enabled state and counts as on.
bool Enabled(Component* c) {
  auto* b = dynamic_cast<Behaviour*>(c);
  return !b || b->isActiveAndEnabled();
}

// One active LayoutElement with the flag is enough; a disabled one has no say.
bool IgnoresLayout(const GameObject& go) {
  for (auto* e : go.GetComponents<LayoutElement>())
    if (e->isActiveAndEnabled() && e->ignoreLayout) return true;
  return false;
}

// True for a controller that places children. HasController also accepts one that sizes just its
// own rect, such as a fitter, which does not tie a child's layout to its parent.
bool HasGroup(const RectTransform* rt) {
  for (auto& c : rt->gameObject()->components())
    if (auto* ctl = dynamic_cast<ILayoutController*>(c.get()); ctl && ctl->controlsChildren() && Enabled(c.get()))
      return true;
  return false;
}

bool HasController(const RectTransform* rt) {
  for (auto& c : rt->gameObject()->components())
    if (dynamic_cast<ILayoutController*>(c.get()) && Enabled(c.get())) return true;
  return false;
}

template <class F>
void ForComponents(RectTransform* rt, F&& f) {
  // Collected first: a controller may add or remove components.
  auto& comps = rt->gameObject()->components();
  for (std::size_t i = 0; i < comps.size(); ++i) f(comps[i].get());
}

// Children go first because a group's totals are built from the sizes its children report.
// Inactive branches are left out.
void CalcInputs(RectTransform* rt, int axis) {
  if (!rt->gameObject()->activeInHierarchy()) return;
  for (Transform* child : rt->transform()->children())
    if (auto* c = RectOf(child)) CalcInputs(c, axis);
  ForComponents(rt, [axis](Component* c) {
    auto* e = dynamic_cast<ILayoutElement*>(c);
    if (!e || !Enabled(c)) return;
    axis == 0 ? e->CalculateLayoutInputHorizontal() : e->CalculateLayoutInputVertical();
  });
}

// Works downwards: a child needs its size from its parent before it can divide that size among its
// own children.
void SetLayout(RectTransform* rt, int axis) {
  if (!rt->gameObject()->activeInHierarchy()) return;
  // A node sizes itself before its group places the children in that size.
  for (bool groups : {false, true})
    ForComponents(rt, [axis, groups](Component* c) {
      auto* ctl = dynamic_cast<ILayoutController*>(c);
      if (!ctl || ctl->controlsChildren() != groups || !Enabled(c)) return;
      axis == 0 ? ctl->SetLayoutHorizontal() : ctl->SetLayoutVertical();
    });
  for (Transform* child : rt->transform()->children())
    if (auto* c = RectOf(child)) SetLayout(c, axis);
}

void Rebuild(RectTransform* root) {
  // A flexible grid counts its columns from the current width to find its height, so axis 0 has to
  // be both calculated and applied before axis 1 begins.
  for (int axis : {0, 1}) {
    CalcInputs(root, axis);
    SetLayout(root, axis);
  }
}

float Size(const RectTransform& rt, int axis) {
  Rect r = rt.rect();
  return axis == 0 ? r.width : r.height;
}

template <class Get>
float Opinion(const RectTransform& rt, Get get, float fallback) {
  float best = fallback;
  int bestPriority = INT_MIN;
  for (auto& c : rt.gameObject()->components()) {
    auto* e = dynamic_cast<ILayoutElement*>(c.get());
    if (!e || !Enabled(c.get())) continue;
    float v = get(*e);
    if (!(v >= 0)) continue;  // no opinion (NaN included)
    int p = e->layoutPriority();
    if (p > bestPriority) {
      bestPriority = p;
      best = v;
    } else if (p == bestPriority) {
      best = std::max(best, v);
    }
  }
  return best;
}
}  // namespace

namespace layout {
float MinSize(const RectTransform& rt, int axis) {
  return axis == 0 ? Opinion(
                         rt, [](const ILayoutElement& e) { return e.minWidth(); }, 0)
                   : Opinion(
                         rt, [](const ILayoutElement& e) { return e.minHeight(); }, 0);
}
float PreferredSize(const RectTransform& rt, int axis) {
  float pref = axis == 0 ? Opinion(
                               rt, [](const ILayoutElement& e) { return e.preferredWidth(); }, 0)
                         : Opinion(
                               rt, [](const ILayoutElement& e) { return e.preferredHeight(); }, 0);
  // A preferred size below the minimum is raised to it: minimum 80 and preferred 50 give 80.
  // Callers rely on this order when they clamp between the two.
  return std::max(pref, MinSize(rt, axis));
}
float FlexibleSize(const RectTransform& rt, int axis) {
  return axis == 0 ? Opinion(
                         rt, [](const ILayoutElement& e) { return e.flexibleWidth(); }, 0)
                   : Opinion(
                         rt, [](const ILayoutElement& e) { return e.flexibleHeight(); }, 0);
}
}  // namespace layout

void LayoutElement::SetDirty() {
  if (auto* rt = gameObject()->GetComponent<RectTransform>()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}
void LayoutGroup::SetDirty() {
  if (auto* rt = Node()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}
void ContentSizeFitter::SetDirty() {
  if (auto* rt = gameObject()->GetComponent<RectTransform>()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

RectTransform* LayoutGroup::Node() const { return gameObject()->GetComponent<RectTransform>(); }

// Returns the member list, refilled by each call, so a caller that may trigger another call while
// iterating must copy it. Order follows the transform's children.
const std::vector<RectTransform*>& LayoutGroup::Children() {
  children_.clear();
  for (Transform* t : transform()->children()) {
    GameObject* go = t->gameObject();
    if (!go->activeInHierarchy() || IgnoresLayout(*go)) continue;
    if (auto* rt = RectOf(t)) children_.push_back(rt);
  }
  return children_;
}

float LayoutGroup::AlignmentOnAxis(int axis) const {
  int a = static_cast<int>(childAlignment);
  return axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;
}

// Distance from the left or top edge to the content. Width 100, padding 10 on both sides, content
// 40 and alignment 0.5 give 10 + (100 - 60) * 0.5 = 30. Content that is too large makes the spare
// space negative and, unless aligned to the start, moves it back past the padding.
float LayoutGroup::StartOffset(int axis, float requiredSpaceWithoutPadding) {
  RectTransform* rt = Node();
  float required = requiredSpaceWithoutPadding + (axis == 0 ? padding.horizontal() : padding.vertical());
  float available = rt ? Size(*rt, axis) : 0;
  return (axis == 0 ? padding.left : padding.top) + (available - required) * AlignmentOnAxis(axis);
}

void LayoutGroup::SetChildAlongAxis(RectTransform* child, int axis, float pos, float size) const {
  // A negative size means the child keeps its own and is just moved.
  if (size < 0) size = Size(*child, axis);
  float pivot = axis == 0 ? child->pivot().x : child->pivot().y;
  // x is measured from the left edge, y from the top edge, down.
  float anchor = axis == 0 ? 0.0f : 1.0f;
  // Gives the pivot's position relative to the anchored edge. On y, position 10, size 40 and pivot
  // 0.5 give -10 - 20 = -30, that is 30 below the top.
  float anchored = axis == 0 ? pos + size * pivot : -pos - size * (1 - pivot);
  child->SetAxis(axis, anchor, size, anchored);
}

void LayoutGroup::SetTotals(int axis, float min, float preferred, float flexible) {
  totalMin_[axis] = min;
  totalPreferred_[axis] = preferred;
  totalFlexible_[axis] = flexible;
}

namespace {
// A child the group does not control has a fixed size, so minimum and preferred are equal.
// Expansion still gives it a flexible share: its cell grows although the child itself does not.
void ChildSizes(const RectTransform& child, int axis, bool control, bool expand, float& min, float& pref, float& flex) {
  if (!control) {
    min = pref = Size(child, axis);
    flex = 0;
  } else {
    min = layout::MinSize(child, axis);
    pref = layout::PreferredSize(child, axis);
    flex = layout::FlexibleSize(child, axis);
  }
  if (expand) flex = std::max(flex, 1.0f);
}
}  // namespace

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool vertical) {
  const float pad = axis == 0 ? padding.horizontal() : padding.vertical();
  const bool control = axis == 0 ? childControlWidth : childControlHeight;
  const bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  // True on the axis at right angles to the row or column. There the largest child decides the
  // total; along the run the children add up.
  const bool across = vertical != (axis == 1);
  float totalMin = pad, totalPref = pad, totalFlex = 0;
  const auto& kids = Children();
  for (RectTransform* c : kids) {
    float min, pref, flex;
    ChildSizes(*c, axis, control, expand, min, pref, flex);
    if (across) {
      totalMin = std::max(min + pad, totalMin);
      totalPref = std::max(pref + pad, totalPref);
      totalFlex = std::max(flex, totalFlex);
    } else {
      totalMin += min + spacing;
      totalPref += pref + spacing;
      totalFlex += flex;
    }
  }
  // The loop added a gap after each child, one too many. Padding 20, three children of 30 and
  // spacing 5 come to 125, corrected to 120.
  if (!across && !kids.empty()) totalMin -= spacing, totalPref -= spacing;
  SetTotals(axis, totalMin, std::max(totalMin, totalPref), totalFlex);
}

// Along the run this reads the totals stored by CalcAlongAxis, which must have run for the same
// axis with the current children.
void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool vertical) {
  RectTransform* rt = Node();
  if (!rt) return;
  const float size = Size(*rt, axis);
  const bool control = axis == 0 ? childControlWidth : childControlHeight;
  const bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  const bool across = vertical != (axis == 1);
  const float align = AlignmentOnAxis(axis);
  const auto kids = Children();  // a copy: StartOffset does not touch it, placing children might
  if (across) {
    const float inner = size - (axis == 0 ? padding.horizontal() : padding.vertical());
    for (RectTransform* c : kids) {
      float min, pref, flex;
      ChildSizes(*c, axis, control, expand, min, pref, flex);
      // A flexible child fills the inner space, another stops at its preferred size, and neither
      // goes below its minimum. With inner 100, minimum 20 and preferred 60, the child gets 60, or
      // 100 if flexible.
      float required = std::clamp(inner, min, flex > 0 ? std::max(min, inner) : pref);
      if (control)
        SetChildAlongAxis(c, axis, StartOffset(axis, required), required);
      else
        SetChildAlongAxis(c, axis, StartOffset(axis, min));  // min is its own size here
    }
    return;
  }
  float pos = axis == 0 ? padding.left : padding.top;
  float flexMultiplier = 0;
  const float surplus = size - totalPreferred_[axis];
  if (surplus > 0) {
    // With no flexible child the whole run is aligned as a block. Otherwise the surplus is shared
    // by weight: 60 over weights 1 and 2 gives 20 and 40.
    if (totalFlexible_[axis] == 0)
      pos = StartOffset(axis, totalPreferred_[axis] - (axis == 0 ? padding.horizontal() : padding.vertical()));
    else
      flexMultiplier = surplus / totalFlexible_[axis];
  }
  float lerp = 0;
  // Between the two totals all children shrink by the same fraction: size 80 between 60 and 100
  // gives 0.5, so each lands halfway from its minimum to its preferred size. The test avoids
  // dividing by zero.
  if (totalMin_[axis] != totalPreferred_[axis])
    lerp = std::clamp((size - totalMin_[axis]) / (totalPreferred_[axis] - totalMin_[axis]), 0.0f, 1.0f);
  for (std::size_t k = 0; k < kids.size(); ++k) {
    RectTransform* c = kids[reverseArrangement ? kids.size() - 1 - k : k];
    float min, pref, flex;
    ChildSizes(*c, axis, control, expand, min, pref, flex);
    float childSize = min + (pref - min) * lerp + flex * flexMultiplier;
    if (control) {
      SetChildAlongAxis(c, axis, pos, childSize);
    } else {
      // An uncontrolled child is aligned inside its cell: a 30 wide child in a 50 wide cell,
      // centred, is shifted by 10.
      float offsetInCell = (childSize - Size(*c, axis)) * align;
      SetChildAlongAxis(c, axis, pos + offsetInCell);
    }
    pos += childSize + spacing;
  }
}

void GridLayoutGroup::Cells(int& columns, int& rows) {
  RectTransform* rt = Node();
  const int n = static_cast<int>(Children().size());
  Rect r = rt ? rt->rect() : Rect{};
  // k cells take k * cell + (k - 1) * gap, so the count is (space + gap) / (cell + gap): 320 with
  // cells of 100 and gaps of 10 gives 3. The small addition keeps rounding from losing a cell that
  // fits exactly, and the result is at least 1.
  auto fit = [](float space, float cell, float gap) {
    if (cell + gap <= 0) return INT_MAX;
    return std::max(1, static_cast<int>(std::floor((space + gap + 0.001f) / (cell + gap))));
  };
  if (constraint == Constraint::FixedColumnCount) {
    columns = std::max(1, constraintCount);
    // Division rounded up: 7 children in 3 columns need (7 + 2) / 3 = 3 rows.
    rows = std::max(1, (n + columns - 1) / columns);
  } else if (constraint == Constraint::FixedRowCount) {
    rows = std::max(1, constraintCount);
    columns = std::max(1, (n + rows - 1) / rows);
  } else {
    columns = fit(r.width - padding.horizontal(), cellSize.x, spacing.x);
    rows = fit(r.height - padding.vertical(), cellSize.y, spacing.y);
  }
}

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
  const int n = static_cast<int>(Children().size());
  int min = 1, pref = 1;
  if (constraint == Constraint::FixedColumnCount) {
    min = pref = std::max(1, constraintCount);
  } else if (constraint == Constraint::FixedRowCount) {
    min = pref = std::max(1, (n + std::max(1, constraintCount) - 1) / std::max(1, constraintCount));
  } else {
    // Without a constraint the grid prefers to be about square: 10 children ask for 4 columns. The
    // minimum stays at one column.
    pref = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))));
  }
  auto width = [this](int cells) { return padding.horizontal() + cells * cellSize.x + (cells - 1) * spacing.x; };
  // Opinion skips the negative flexible value, so a grid asks for no share of surplus space.
  SetTotals(0, width(min), width(pref), -1);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
  const int n = static_cast<int>(Children().size());
  int rows;
  if (constraint == Constraint::FixedColumnCount) {
    int cols = std::max(1, constraintCount);
    rows = std::max(1, (n + cols - 1) / cols);
  } else if (constraint == Constraint::FixedRowCount) {
    rows = std::max(1, constraintCount);
  } else {
    int cols, fitRows;
    // Reads the rect's current width, which the horizontal step must have settled already.
    Cells(cols, fitRows);
    // Cells may return INT_MAX, with which the sum below would overflow. Capping at n leaves the
    // row count as it was: 5 children in 8 or in 5 columns make one row.
    cols = std::min(cols, std::max(1, n));
    rows = std::max(1, (n + cols - 1) / cols);
  }
  float h = padding.vertical() + rows * cellSize.y + (rows - 1) * spacing.y;
  SetTotals(1, h, h, -1);
}

void GridLayoutGroup::SetCells(int axis) {
  int columns, rows;
  Cells(columns, rows);
  const auto kids = Children();
  const int n = static_cast<int>(kids.size());
  // Leaves before the clamps, whose upper bound would be 0, below the lower bound of 1.
  if (n == 0) return;
  int perMainAxis, actualX, actualY;
  // perMainAxis is how many cells fill a line before it wraps. actualX and actualY measure the
  // occupied block, used for alignment and mirroring: 3 children where 4 columns fit make a block
  // 3 wide.
  if (startAxis == Axis::Horizontal) {
    perMainAxis = columns;
    actualX = std::clamp(columns, 1, n);
    actualY = std::clamp(rows, 1, (n + perMainAxis - 1) / perMainAxis);
    if (constraint != Constraint::Flexible) actualY = std::max(1, (n + perMainAxis - 1) / perMainAxis);
  } else {
    perMainAxis = rows;
    actualY = std::clamp(rows, 1, n);
    actualX = std::clamp(columns, 1, (n + perMainAxis - 1) / perMainAxis);
    if (constraint != Constraint::Flexible) actualX = std::max(1, (n + perMainAxis - 1) / perMainAxis);
  }
  const float requiredX = actualX * cellSize.x + (actualX - 1) * spacing.x;
  const float requiredY = actualY * cellSize.y + (actualY - 1) * spacing.y;
  const float startX = StartOffset(0, requiredX), startY = StartOffset(1, requiredY);
  const bool right = startCorner == Corner::UpperRight || startCorner == Corner::LowerRight;
  const bool lower = startCorner == Corner::LowerLeft || startCorner == Corner::LowerRight;
  for (int i = 0; i < n; ++i) {
    int x, y;
    if (startAxis == Axis::Horizontal)
      x = i % perMainAxis, y = i / perMainAxis;
    else
      y = i % perMainAxis, x = i / perMainAxis;
    // Mirrors within the occupied block: in a block 3 wide, column 0 becomes 2.
    if (right) x = actualX - 1 - x;
    if (lower) y = actualY - 1 - y;
    if (axis == 0)
      SetChildAlongAxis(kids[static_cast<std::size_t>(i)], 0, startX + (cellSize.x + spacing.x) * x, cellSize.x);
    else
      SetChildAlongAxis(kids[static_cast<std::size_t>(i)], 1, startY + (cellSize.y + spacing.y) * y, cellSize.y);
  }
}

void ContentSizeFitter::Fit(int axis) {
  FitMode mode = axis == 0 ? horizontalFit : verticalFit;
  auto* rt = gameObject()->GetComponent<RectTransform>();
  if (mode == FitMode::Unconstrained || !rt) return;
  // The answer comes from the components on this same object, such as its own group, whose totals
  // were calculated just before.
  float size = mode == FitMode::MinSize ? layout::MinSize(*rt, axis) : layout::PreferredSize(*rt, axis);
  if (Size(*rt, axis) != size) rt->SetSizeWithCurrentAnchors(axis, size);
}

void LayoutRebuilder::MarkLayoutForRebuild(RectTransform* rt) {
  // A pass resizes rects itself; accepting marks during it would queue the same work again.
  if (!rt || CurrentUiState().inLayoutPass) return;
  RectTransform* root = HasController(rt) ? rt : nullptr;
  // Climbs while the parent places its children, since a changed child can alter the size of each
  // group above it. For a label in a row in a column, the column is queued. With no group above
  // and no controller on rt itself, nothing is.
  for (RectTransform* cur = rt;;) {
    RectTransform* parent = RectOf(cur->transform()->parent());
    if (!parent || !HasGroup(parent)) break;
    root = cur = parent;
  }
  if (!root) return;
  // Kept as a handle because the rect may be destroyed before the pass. A root already waiting is
  // not added twice, so many changes in a frame cost one rebuild.
  Handle<RectTransform> h(root);
  auto& q = CurrentUiState().layoutQueue;
  if (std::find(q.begin(), q.end(), h) != q.end()) return;
  q.push_back(h);
  CanvasUpdateRegistry::InstallFrameHook();  // the pass runs with the graphics rebuild
}

void LayoutRebuilder::PerformUpdate() {
  UiState& s = CurrentUiState();
  if (s.layoutQueue.empty() || s.inLayoutPass) return;
  s.layoutRunning.swap(s.layoutQueue);
  s.inLayoutPass = true;
  for (auto& h : s.layoutRunning) {
    RectTransform* rt = h.Get();
    if (!rt || rt->IsPendingDestroy()) continue;
    // A failing rebuild is logged and the remaining roots still run. Catching it here also makes
    // sure the flag is cleared below; left set, it would block later marks and passes.
    try {
      Rebuild(rt);
    } catch (...) {
      Log::CurrentException("Layout rebuild");
    }
  }
  s.inLayoutPass = false;
  s.layoutRunning.clear();
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform* root) {
  if (!root) return;
  UiState& s = CurrentUiState();
  // May be called from inside a running pass. Only the outermost call clears the flag, since
  // clearing it in a nested one would let the rest of the pass queue itself. An exception goes on
  // to the caller after the flag is put right.
  bool outer = !s.inLayoutPass;
  s.inLayoutPass = true;
  try {
    Rebuild(root);
  } catch (...) {
    if (outer) s.inLayoutPass = false;
    throw;
  }
  if (outer) s.inLayoutPass = false;
}

bool LayoutRebuilder::inPass() { return CurrentUiState().inLayoutPass; }

}  // namespace engine
