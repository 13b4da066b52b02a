#pragma once
// Automatic layout: layout elements report min, preferred and flexible
// sizes; layout groups place and size their children from them; a content
// size fitter sizes its own node to them.
//
// Sizes flow up and placement flows down, one axis at a time (horizontal
// first, since heights may depend on widths): the layout pass, which runs
// before the graphics rebuild, takes each queued layout root, asks every
// element below it for its horizontal sizes children first, sets widths
// parents first, then does the same for heights.
#include "engine/core/Behaviour.h"
#include "engine/ui/RectTransform.h"

#include <vector>

namespace engine {

// What a component tells the layout about its object's size. Negative
// values mean "no opinion".
class ILayoutElement {
 public:
  virtual ~ILayoutElement() = default;
  virtual void CalculateLayoutInputHorizontal() {}
  virtual void CalculateLayoutInputVertical() {}
  virtual float minWidth() const { return -1; }
  virtual float preferredWidth() const { return -1; }
  virtual float flexibleWidth() const { return -1; }
  virtual float minHeight() const { return -1; }
  virtual float preferredHeight() const { return -1; }
  virtual float flexibleHeight() const { return -1; }
  // Higher wins where several components on an object have an opinion.
  virtual int layoutPriority() const { return 0; }
};

// Sets what the layout places; with ignoreLayout the object is left where it is.
class LayoutElement : public Behaviour, public ILayoutElement {
 public:
  const char* TypeName() const override { return "LayoutElement"; }
  bool ignoreLayout = false;
  float minWidthValue = -1, minHeightValue = -1;
  float preferredWidthValue = -1, preferredHeightValue = -1;
  float flexibleWidthValue = -1, flexibleHeightValue = -1;
  int priority = 1;
  float minWidth() const override { return minWidthValue; }
  float preferredWidth() const override { return preferredWidthValue; }
  float flexibleWidth() const override { return flexibleWidthValue; }
  float minHeight() const override { return minHeightValue; }
  float preferredHeight() const override { return preferredHeightValue; }
  float flexibleHeight() const override { return flexibleHeightValue; }
  int layoutPriority() const override { return priority; }
  // Call after changing a value: queues the layout it belongs to.
  void SetDirty();
  void OnEnable() override { SetDirty(); }
  void OnDisable() override { SetDirty(); }
  void OnTransformParentChanged() override { SetDirty(); }
};

struct RectOffset {
  int left = 0, right = 0, top = 0, bottom = 0;
  int horizontal() const { return left + right; }
  int vertical() const { return top + bottom; }
};

// Nine anchor points: upper, middle, lower rows of left, centre, right.
enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

// Something that sets sizes in the layout pass: groups set their children,
// fitters their own node.
class ILayoutController {
 public:
  virtual ~ILayoutController() = default;
  virtual void SetLayoutHorizontal() = 0;
  virtual void SetLayoutVertical() = 0;
  // Whether this controller decides the sizes of the children (a group).
  virtual bool controlsChildren() const { return false; }
};

class LayoutGroup : public Behaviour, public ILayoutElement, public ILayoutController {
 public:
  RectOffset padding;
  TextAnchor childAlignment = TextAnchor::UpperLeft;
  // Call after changing a setting.
  void SetDirty();
  bool controlsChildren() const override { return true; }

  float minWidth() const override { return totalMin_[0]; }
  float preferredWidth() const override { return totalPreferred_[0]; }
  float flexibleWidth() const override { return totalFlexible_[0]; }
  float minHeight() const override { return totalMin_[1]; }
  float preferredHeight() const override { return totalPreferred_[1]; }
  float flexibleHeight() const override { return totalFlexible_[1]; }

  void OnEnable() override { SetDirty(); }
  void OnDisable() override { SetDirty(); }

 protected:
  // The children the layout places: active, with a node, not ignoring layout.
  const std::vector<RectTransform*>& Children();
  RectTransform* Node() const;
  // Alignment along an axis: 0 start (left, top), 0.5 centre, 1 end.
  float AlignmentOnAxis(int axis) const;
  // The offset of a child of the given size in the space available to the
  // group's content along an axis (the padding included).
  float StartOffset(int axis, float requiredSpaceWithoutPadding);
  // Places a child along an axis at pos from the start (left or top edge of the
  // group's rect), with size when size >= 0 (else the child keeps its size).
  void SetChildAlongAxis(RectTransform* child, int axis, float pos, float size = -1) const;
  void SetTotals(int axis, float min, float preferred, float flexible);

  float totalMin_[2] = {0, 0}, totalPreferred_[2] = {0, 0}, totalFlexible_[2] = {0, 0};
  std::vector<RectTransform*> children_;
};

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
 public:
  float spacing = 0;
  bool childForceExpandWidth = true, childForceExpandHeight = true;
  bool childControlWidth = true, childControlHeight = true;
  bool reverseArrangement = false;

 protected:
  void CalcAlongAxis(int axis, bool vertical);
  void SetChildrenAlongAxis(int axis, bool vertical);
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  const char* TypeName() const override { return "HorizontalLayoutGroup"; }
  void CalculateLayoutInputHorizontal() override { CalcAlongAxis(0, false); }
  void CalculateLayoutInputVertical() override { CalcAlongAxis(1, false); }
  void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, false); }
  void SetLayoutVertical() override { SetChildrenAlongAxis(1, false); }
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  const char* TypeName() const override { return "VerticalLayoutGroup"; }
  void CalculateLayoutInputHorizontal() override { CalcAlongAxis(0, true); }
  void CalculateLayoutInputVertical() override { CalcAlongAxis(1, true); }
  void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, true); }
  void SetLayoutVertical() override { SetChildrenAlongAxis(1, true); }
};

// Children in cells of one size, filled row by row (or column by column)
// from a start corner.
class GridLayoutGroup : public LayoutGroup {
 public:
  enum class Corner { UpperLeft, UpperRight, LowerLeft, LowerRight };
  enum class Axis { Horizontal, Vertical };
  enum class Constraint { Flexible, FixedColumnCount, FixedRowCount };
  const char* TypeName() const override { return "GridLayoutGroup"; }
  Vector2 cellSize{100, 100};
  Vector2 spacing{0, 0};
  Corner startCorner = Corner::UpperLeft;
  Axis startAxis = Axis::Horizontal;
  Constraint constraint = Constraint::Flexible;
  int constraintCount = 2;

  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override { SetCells(0); }
  void SetLayoutVertical() override { SetCells(1); }

 private:
  void SetCells(int axis);
  // Columns and rows for the current width and child count.
  void Cells(int& columns, int& rows);
};

// Sizes its own node to its layout sizes, per axis.
class ContentSizeFitter : public Behaviour, public ILayoutController {
 public:
  enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
  const char* TypeName() const override { return "ContentSizeFitter"; }
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;
  void SetDirty();
  void SetLayoutHorizontal() override { Fit(0); }
  void SetLayoutVertical() override { Fit(1); }
  void OnEnable() override { SetDirty(); }
  void OnDisable() override { SetDirty(); }

 private:
  void Fit(int axis);
};

// The sizes the layout sees for a node: the highest-priority opinion of its
// components (the largest among equals); preferred is at least min.
namespace layout {
float MinSize(const RectTransform& rt, int axis);
float PreferredSize(const RectTransform& rt, int axis);
float FlexibleSize(const RectTransform& rt, int axis);
}  // namespace layout

class LayoutRebuilder {
 public:
  // Queues the layout the node takes part in (the outermost chain of layout
  // controllers above it) for the next pass.
  static void MarkLayoutForRebuild(RectTransform* rt);
  // Runs the queued layouts now; the graphics rebuild calls it first.
  static void PerformUpdate();
  // Lays out a subtree at once, whatever is queued.
  static void ForceRebuildLayoutImmediate(RectTransform* root);
  static bool inPass();
};

}  // namespace engine
