#pragma once
// Stencil masks and the draw list a renderer walks.
//
// A Mask clips everything below it to the shape of the graphic on its own
// object (any shape: the stencil takes the graphic's mesh, not its rect).
// Masks nest: each enabled mask raises the stencil depth by one and owns one
// bit of the 8-bit stencil, so a graphic at depth d draws only where all d
// enclosing masks drew. After its subtree a mask draws its mesh once more to
// clear its bit again, so siblings after it are not clipped.
//
// The UI never draws: BuildDrawList lists, per root canvas, every mesh to
// draw in order with the stencil state, clip rect and alpha to draw it with.
#include "engine/core/Behaviour.h"
#include "engine/ui/RectTransform.h"

#include <cstdint>
#include <vector>

namespace engine {

class Canvas;
class Graphic;

enum class StencilCompare : std::uint8_t { Always, Equal };
enum class StencilOp : std::uint8_t { Keep, Replace };

// How one draw reads and writes the stencil. The test passes where
// (stored & readMask) == (ref & readMask); on pass `pass` is applied to the
// bits of writeMask.
struct StencilState {
  StencilCompare compare = StencilCompare::Always;
  StencilOp pass = StencilOp::Keep;
  std::uint8_t ref = 0;
  std::uint8_t readMask = 0;
  std::uint8_t writeMask = 0;
  bool operator==(const StencilState&) const = default;
  bool enabled() const { return compare != StencilCompare::Always || writeMask != 0; }
};

// The deepest nesting the 8-bit stencil holds; deeper masks clip nothing more.
constexpr int kMaxStencilDepth = 8;

// The state a graphic at `depth` enclosing masks draws with (0: no test).
StencilState StencilForContent(int depth);
// The state the mask graphic at `depth` (its own mask counted) draws with
// to add its bit, and the one its second draw clears the bit with.
StencilState StencilForMaskPush(int depth);
StencilState StencilForMaskPop(int depth);

class Mask : public Behaviour, public UiElement {
 public:
  UiRole uiRole() const override { return UiRole::StencilMask; }
  const char* TypeName() const override { return "Mask"; }
  // False: the mask graphic shapes the stencil but draws no colour.
  bool showMaskGraphic = true;
  // Whether a screen point lies in the mask's rect (hits outside are clipped).
  bool Contains(Vector2 screen, const UICamera* camera) const;
  // Active, enabled and with an active graphic to draw the shape.
  bool MaskEnabled() const;
  void OnEnable() override { TouchUi(); }
  void OnDisable() override { TouchUi(); }
};

struct UIDrawItem {
  enum class Kind : std::uint8_t {
    Mesh,     // the graphic's mesh
    MaskPop,  // a mask's mesh again, after its subtree, to clear its stencil bit
  };
  Kind kind = Kind::Mesh;
  const Graphic* graphic = nullptr;  // its mesh(), material() and transform()
  int sortingOrder = 0;              // the canvas order it draws at
  float alpha = 1;                   // canvas-group alpha, times the vertex colours
  bool colorWrite = true;            // false: stencil only (a hidden mask graphic, every MaskPop)
  int stencilDepth = 0;              // enclosing stencil masks (this one's own counted for its shape)
  StencilState stencil;
  bool clip = false;  // draw only inside clipRect (enclosing RectMasks, intersected)
  Rect clipRect;      // canvas space: the root canvas's local x and y
};

// The draw order of one root canvas (nested canvases with their own order
// included; sort the items of all canvases by sortingOrder, stably, to draw).
// Inactive objects, disabled graphics and graphics with empty meshes are
// left out; out is cleared first and reuses its capacity.
void BuildDrawList(Canvas& root, std::vector<UIDrawItem>& out);

}  // namespace engine
