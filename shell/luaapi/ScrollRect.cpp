/*
 * Lets Lua set up and steer a scrolling view. Scripts assign the content and viewport nodes, tune
 * the motion, and then either write a position or velocity or listen for movement. The node and
 * scrollbar references go through small lambdas that turn the control's stored reference into a
 * plain pointer and back, so nil can stand for "none". A linked scrollbar works both ways, but
 * only from the next time the view is enabled, so scripts should assign it before that.
 */
#include "engine/ui/ScrollRect.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"
#include "shell/luaapi/UiControlTypes.h"

namespace shell::luaapi {

// Register calls this after BindRectTransform and BindScrollbar, whose classes appear here as
// property types, and after the engine types that supply the base class.
void BindScrollRect(const lua::bind::Namespace& ns) {
  using engine::ScrollRect;
  using engine::Vector2;
  // Each Doc describes the entry just before it, so a new property must bring its own Doc directly
  // after it. As an example of the position scale, content 300 wide in a view 100 wide can travel
  // 200 units: 0 lines up the left edges and 1 the right edges.
  ns.Class<ScrollRect, engine::Behaviour>("ScrollRect")
      .Doc(
          "A viewport showing part of a larger content node, moved by dragging or the wheel; it glides on after a "
          "flick and springs back past its edges; disabling it ends its drag")
      .Property(
          "content", [](ScrollRect& s) { return s.content.Get(); },
          [](ScrollRect& s, engine::RectTransform* r) { s.content = r; })
      .Doc(": RectTransform?", "the node that moves")
      .Property(
          "viewport", [](ScrollRect& s) { return s.viewport.Get(); },
          [](ScrollRect& s, engine::RectTransform* r) { s.viewport = r; })
      .Doc(": RectTransform?", "the visible area (none: this object's own node)")
      .Property("horizontal", &ScrollRect::horizontal)
      .Doc(": boolean", "whether it scrolls sideways (default true)")
      .Property("vertical", &ScrollRect::vertical)
      .Doc(": boolean", "whether it scrolls up and down (default true)")
      .Property(
          "movementType", [](ScrollRect& s) { return static_cast<int>(s.movementType); },
          [](ScrollRect& s, int t) {
            // Scripts pass a plain integer, so it is checked before it becomes the enum. The 2 is
            // the highest choice, not the number of choices; a fourth movement type would need 3
            // here.
            s.movementType = CheckedChoice<ScrollRect::MovementType>(t, 2, "ScrollRect.movementType");
          })
      .Doc(": integer", "past the edges: 0 goes on, 1 springs back (default), 2 stops")
      .Property("elasticity", &ScrollRect::elasticity)
      .Doc(": number", "roughly the seconds the spring back takes (default 0.1)")
      .Property("inertia", &ScrollRect::inertia)
      .Doc(": boolean", "whether it glides on after a release (default true)")
      .Property("decelerationRate", &ScrollRect::decelerationRate)
      .Doc(": number", "the share of the glide's speed left after one second (default 0.135)")
      .Property("scrollSensitivity", &ScrollRect::scrollSensitivity)
      .Doc(": number", "units moved per wheel step (default 1)")
      .Property("velocity", &ScrollRect::velocity, &ScrollRect::set_velocity)
      .Doc(": Vector2", "the glide's speed in units per second")
      .Property("normalizedPosition", &ScrollRect::normalizedPosition, &ScrollRect::set_normalizedPosition)
      .Doc(": Vector2",
           "per axis 0..1: 0 the content's left (bottom) edge at the view's, 1 its right (top) edge; 0 where it fits")
      .Property(
          "horizontalScrollbar", [](ScrollRect& s) { return s.horizontalScrollbar.Get(); },
          [](ScrollRect& s, engine::Scrollbar* b) { s.horizontalScrollbar = b; })
      .Doc(": Scrollbar?", "follows and sets the sideways position (takes effect when the view is next enabled)")
      .Property(
          "verticalScrollbar", [](ScrollRect& s) { return s.verticalScrollbar.Get(); },
          [](ScrollRect& s, engine::Scrollbar* b) { s.verticalScrollbar = b; })
      .Doc(": Scrollbar?", "follows and sets the up-down position (takes effect when the view is next enabled)")
      .Method("StopMovement", &ScrollRect::StopMovement)
      .Doc("()", "stops the glide")
      .Method(
          "AddOnValueChanged",
          [](ScrollRect& s, std::function<void(Vector2)> fn) { return s.onValueChanged.AddListener(std::move(fn)); })
      .Doc("(fn: function(position: Vector2)) -> integer",
           "adds a listener called with normalizedPosition whenever the content moved; returns its id (0 for nil)")
      .Method("RemoveOnValueChanged", [](ScrollRect& s, int id) { s.onValueChanged.RemoveListener(id); })
      .Doc("(id: integer)", "removes the listener with that id");
}

}  // namespace shell::luaapi
