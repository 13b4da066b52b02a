/*
 * Registers the layout components with the Lua binding layer: the element that states size wishes,
 * the row, column and grid groups, and the bases they share. Setters follow one pattern, which is
 * to store the value and then call SetDirty, so that a change made by a script reaches the next
 * layout pass. Plain values mostly go through the Field helper; enums, vectors and checked values
 * have lambdas of their own. Enum settings cross as integers and are checked on the way in.
 */
#include "engine/ui/Layout.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"
#include "shell/luaapi/UiControlTypes.h"

namespace shell::luaapi {

namespace {

// A setting of a layout component: set, then queue the layout it belongs to.
template <class Builder, class C, class T>
void Field(Builder& c, const char* name, T C::*field, const char* signature, const char* meaning) {
  // Both lambdas capture the member pointer by value, so they stay valid after Field has returned.
  // C and T are deduced from that pointer, which lets one helper serve number and boolean members
  // of different components.
  c.Property(
       name, [field](C& o) { return o.*field; },
       [field](C& o, T v) {
         o.*field = v;
         // This must follow the store. Without it the new value would sit in the component while
         // the objects stayed as the last layout left them, until something else queued a pass.
         o.SetDirty();
       })
      .Doc(signature, meaning);
}

}  // namespace

// Classes are registered from base to derived: LayoutGroup, then HorizontalOrVerticalLayoutGroup,
// then the row and the column, so a group class named as a base is already registered above. Each
// block limits its builder c to one class.
void BindLayout(const lua::bind::Namespace& ns) {
  using engine::GridLayoutGroup;
  using engine::HorizontalLayoutGroup;
  using engine::HorizontalOrVerticalLayoutGroup;
  using engine::LayoutElement;
  using engine::LayoutGroup;
  using engine::VerticalLayoutGroup;

  {
    auto c = ns.Class<LayoutElement, engine::Behaviour>("LayoutElement");
    c.Doc("Tells the layout group above what size its object wants; negative values mean no opinion");
    // The number is stored as given, with no range check here. A script withdraws a wish by
    // writing a negative value such as -1 again.
    Field(c, "minWidth", &LayoutElement::minWidthValue, ": number", "smallest width the layout may give (-1: none)");
    Field(c, "minHeight", &LayoutElement::minHeightValue, ": number", "smallest height the layout may give (-1: none)");
    Field(c, "preferredWidth", &LayoutElement::preferredWidthValue, ": number",
          "width wanted when there is room (-1: none)");
    Field(c, "preferredHeight", &LayoutElement::preferredHeightValue, ": number",
          "height wanted when there is room (-1: none)");
    Field(c, "flexibleWidth", &LayoutElement::flexibleWidthValue, ": number",
          "share of the width left over after preferred sizes (-1: none)");
    Field(c, "flexibleHeight", &LayoutElement::flexibleHeightValue, ": number",
          "share of the height left over after preferred sizes (-1: none)");
    Field(c, "ignoreLayout", &LayoutElement::ignoreLayout, ": boolean", "the group leaves this object where it is");
    c.Property(
         "layoutPriority", [](LayoutElement& e) { return e.priority; },
         [](LayoutElement& e, int p) {
           // A new priority can change which component's sizes win on the object, so it queues a
           // layout just as a new size does.
           e.priority = p;
           e.SetDirty();
         })
        .Doc(": integer", "where several components give sizes, the highest priority wins (default 1)");
  }
  {
    auto c = ns.Class<LayoutGroup, engine::Behaviour>("LayoutGroup");
    c.Doc("Places and sizes its active children in the layout pass, before graphics rebuild");
    c.Property(
         "childAlignment", [](LayoutGroup& g) { return static_cast<int>(g.childAlignment); },
         [](LayoutGroup& g, int a) {
           // The nine anchors form three rows of three, so 8 is the highest valid number. For
           // example 2 is upper right, 3 is middle left and 4 is the centre.
           g.childAlignment = CheckedChoice<engine::TextAnchor>(a, 8, "LayoutGroup.childAlignment");
           g.SetDirty();
         })
        .Doc(": integer", "where the children sit in spare room: 0 upper left .. 8 lower right, row by row");
    c.Method("SetPadding",
             [](LayoutGroup& g, int left, int right, int top, int bottom) {
               // The braces fill the padding by position, so this relies on its members being
               // declared in the order left, right, top, bottom. All four edges change together
               // and queue the layout once.
               g.padding = {left, right, top, bottom};
               g.SetDirty();
             })
        .Doc("(left: integer, right: integer, top: integer, bottom: integer)",
             "space kept free inside the group's edges");
    c.Method("GetPadding", [](LayoutGroup& g) {
       // The tuple reaches Lua as four separate results, in the order SetPadding takes them, so a
       // script can read all four, change one and pass them back.
       return std::make_tuple(g.padding.left, g.padding.right, g.padding.top, g.padding.bottom);
     }).Doc("() -> integer, integer, integer, integer", "left, right, top and bottom padding");
  }
  {
    auto c = ns.Class<HorizontalOrVerticalLayoutGroup, LayoutGroup>("HorizontalOrVerticalLayoutGroup");
    c.Doc("Children in one row or one column");
    Field(c, "spacing", &HorizontalOrVerticalLayoutGroup::spacing, ": number", "gap between neighbouring children");
    Field(c, "childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth, ": boolean",
          "children share spare width");
    Field(c, "childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight, ": boolean",
          "children share spare height");
    Field(c, "childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth, ": boolean",
          "the group sets the children's widths (else they keep theirs)");
    Field(c, "childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight, ": boolean",
          "the group sets the children's heights (else they keep theirs)");
    Field(c, "reverseArrangement", &HorizontalOrVerticalLayoutGroup::reverseArrangement, ": boolean",
          "the last child comes first");
  }
  // The row and the column add no members here; spacing and the child settings come from the
  // shared base, and alignment and padding from LayoutGroup.
  ns.Class<HorizontalLayoutGroup, HorizontalOrVerticalLayoutGroup>("HorizontalLayoutGroup")
      .Doc("Children side by side, left to right");
  ns.Class<VerticalLayoutGroup, HorizontalOrVerticalLayoutGroup>("VerticalLayoutGroup")
      .Doc("Children one below the other, top to bottom");
  {
    auto c = ns.Class<GridLayoutGroup, LayoutGroup>("GridLayoutGroup");
    c.Doc("Children in cells of one size, filled from a start corner along a start axis");
    c.Property(
         "cellSize", [](GridLayoutGroup& g) { return g.cellSize; },
         [](GridLayoutGroup& g, engine::Vector2 v) {
           // The getter returns a copy of the vector, so changing x or y on a value read earlier
           // does not reach the group. A script has to assign a whole Vector2, which also runs
           // SetDirty.
           g.cellSize = v;
           g.SetDirty();
         })
        .Doc(": Vector2", "size of every cell");
    c.Property(
         "spacing", [](GridLayoutGroup& g) { return g.spacing; },
         [](GridLayoutGroup& g, engine::Vector2 v) {
           // Unlike the single number of the same name on rows and columns, this spacing is a
           // Vector2: x is the gap across and y the gap down.
           g.spacing = v;
           g.SetDirty();
         })
        .Doc(": Vector2", "gap between cells, across and down");
    c.Property(
         "startCorner", [](GridLayoutGroup& g) { return static_cast<int>(g.startCorner); },
         [](GridLayoutGroup& g, int v) {
           // Odd numbers are the right corners, and 2 and above are the lower ones, so 3 is lower
           // right and the highest valid number.
           g.startCorner = CheckedChoice<GridLayoutGroup::Corner>(v, 3, "GridLayoutGroup.startCorner");
           g.SetDirty();
         })
        .Doc(": integer", "0 upper left, 1 upper right, 2 lower left, 3 lower right");
    c.Property(
         "startAxis", [](GridLayoutGroup& g) { return static_cast<int>(g.startAxis); },
         [](GridLayoutGroup& g, int v) {
           g.startAxis = CheckedChoice<GridLayoutGroup::Axis>(v, 1, "GridLayoutGroup.startAxis");
           g.SetDirty();
         })
        .Doc(": integer", "0 fill rows first, 1 fill columns first");
    c.Property(
         "constraint", [](GridLayoutGroup& g) { return static_cast<int>(g.constraint); },
         [](GridLayoutGroup& g, int v) {
           g.constraint = CheckedChoice<GridLayoutGroup::Constraint>(v, 2, "GridLayoutGroup.constraint");
           g.SetDirty();
         })
        .Doc(": integer", "0 as many columns as fit, 1 a fixed column count, 2 a fixed row count");
    c.Property(
         "constraintCount", [](GridLayoutGroup& g) { return g.constraintCount; },
         [](GridLayoutGroup& g, int v) {
           // The check comes before the store, so a refused count leaves the old value in place
           // and queues no layout. A count of 1 passes, while 0 raises an error ending in "0 is
           // below 1".
           if (v < 1)
             throw std::invalid_argument("GridLayoutGroup.constraintCount: " + std::to_string(v) + " is below 1");
           g.constraintCount = v;
           g.SetDirty();
         })
        .Doc(": integer", "the column or row count of a fixed constraint (at least 1)");
  }
}

}  // namespace shell::luaapi
