/*
 * Gives scripts the layout of a UI node: anchors tie it to fractions of the parent's rect, while
 * sizeDelta, pivot and anchoredPosition size and place it from there. The two screen methods go
 * the other way, from a pixel to the node.
 */
#include "engine/ui/RectTransform.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindRectTransform(const lua::bind::Namespace& ns) {
  using engine::RectTransform;
  using engine::Vector2;
  // With a parent 800 wide and anchors at x 0.25 and 0.75, the anchors' area is 400 wide, so a
  // sizeDelta.x of -20 makes the node 380 wide. SetSizeWithCurrentAnchors(0, 300) then stores
  // -100. The rect property has no setter, as it follows from the others.
  ns.Class<RectTransform, engine::Component>("RectTransform")
      .Doc(
          "A UI node's rectangle next to its Transform, placed in the parent's rect; it sets the Transform's local x "
          "and y")
      .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::set_anchorMin)
      .Doc(": Vector2",
           "lower-left anchor as fractions of the parent rect (default 0.5, 0.5); setting it moves the node")
      .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::set_anchorMax)
      .Doc(": Vector2", "upper-right anchor as fractions of the parent rect (default 0.5, 0.5)")
      .Property("pivot", &RectTransform::pivot, &RectTransform::set_pivot)
      .Doc(": Vector2",
           "the point of the rect, as fractions of its size, that anchoredPosition places (default 0.5, 0.5)")
      .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::set_sizeDelta)
      .Doc(": Vector2",
           "added to the size of the anchors' area: the size itself when both anchors coincide (default 100, 100)")
      .Property("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::set_anchoredPosition)
      .Doc(": Vector2", "the pivot's offset from the anchors' pivot-weighted point (default 0, 0)")
      .Property("rect", &RectTransform::rect)
      .Doc(": Rect", "the rectangle in its own space, the pivot at the origin")
      .Method("SetSizeWithCurrentAnchors", &RectTransform::SetSizeWithCurrentAnchors)
      .Doc("(axis: integer, size: number)",
           "sets the size along axis 0 (x) or 1 (y; any other number counts as y) by adjusting sizeDelta, whatever the "
           "anchors")
      // Overlay canvases: screen pixels are world space.
      .Method("ScreenPointToLocal",
              [](const RectTransform& rt, Vector2 screen) {
                // The result is empty when the point cannot be mapped to the node.
                auto local = rt.ScreenPointToLocal(screen, nullptr);
                // The flag is needed because (0, 0) is also a real answer: the pivot itself.
                return std::make_tuple(local.has_value(), local.value_or(Vector2{}));
              })
      .Doc("(screen: Vector2) -> (ok: boolean, local: Vector2)",
           "the local point under a screen point of an overlay canvas; false and (0, 0) when the node is degenerate")
      .Method("ContainsScreenPoint",
              [](const RectTransform& rt, Vector2 screen) { return rt.ContainsScreenPoint(screen, nullptr); })
      .Doc("(screen: Vector2) -> boolean", "whether a screen point of an overlay canvas lies inside the rect");
}

}  // namespace shell::luaapi
