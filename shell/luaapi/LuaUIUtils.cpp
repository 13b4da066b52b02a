/*
 * Gives scripts one-call tweens of a transform's position, scale and rotation or of a plain
 * number, along with the settings that shape a running tween. The Do functions create a tween and
 * return its Tweener; the Set and On functions take that Tweener and return it, so calls can be
 * chained. A new tween first steps in the next frame's tween step, which leaves the rest of the
 * creating frame for settings. SetDelay and SetRelative depend on this, as they do nothing once
 * the tween has started.
 */
#include "shell/ui/LuaUIUtils.h"

#include "engine/core/Transform.h"
#include "shell/luaapi/Surface.h"
#include "shell/luaapi/TweenTypes.h"

namespace shell::luaapi {
using shell::LuaUIUtils;

// Four names are registered twice, DoLocalMove, DoScale, DoRotate and DoLocalRotate: first with a
// Vector3 end, then with a Vector2 end widened by flat. The one Doc call after the pair describes
// both forms. DoMove has no such pair; its two-dimensional form has its own name, DoMove2.
void BindLuaUIUtils(const lua::bind::Namespace& ns) {
  using engine::Transform;
  using engine::Vector2;
  using engine::Vector3;
  using U = LuaUIUtils;
  // Turns (3, 4) into (3, 4, 0). The zero is a real end value and does not mean that z is left
  // alone, so a flat DoScale shrinks the z scale to 0. The wrappers below capture flat by value,
  // because they are called after this function has returned.
  auto flat = [](Vector2 v) { return Vector3{v.x, v.y, 0}; };
  // DoFloat keeps its value callback in the slot that OnUpdate writes, so a later OnUpdate on that
  // tween stops onUpdate from receiving values. With SetRelative an end value counts from the
  // start: an object at x 3 given DoMoveX with 5 ends at 8. Rotations take the short way on each
  // axis, so going from 350 to 10 degrees turns 20 degrees forward and not 340 back. Kill returns
  // nothing and therefore ends a chain.
  ns.Class<U>("LuaUIUtils")
      .Doc(
          "One-call tweens of a transform or a number, and tween settings that return the tween for chaining; tweens "
          "run on game time and start at the next frame's tween step")
      .Static("DoMove", &U::DoMove)
      .Doc("(target: Transform, end: Vector3, duration: number) -> Tweener",
           "tweens the world position to end over duration seconds")
      .Static("DoMove2", &U::DoMove2)
      .Doc("(target: Transform, end: Vector2, duration: number) -> Tweener",
           "tweens the world position to (end.x, end.y, 0): it also moves z to 0")
      .Static("DoMoveX", &U::DoMoveX)
      .Doc("(target: Transform, endValue: number, duration: number) -> Tweener",
           "tweens the world x only (y and z keep whatever they hold)")
      .Static("DoMoveY", &U::DoMoveY)
      .Doc("(target: Transform, endValue: number, duration: number) -> Tweener", "tweens the world y only")
      .Static("DoMoveZ", &U::DoMoveZ)
      .Doc("(target: Transform, endValue: number, duration: number) -> Tweener", "tweens the world z only")
      .Static("DoLocalMove", &U::DoLocalMove)
      .Static("DoLocalMove", [flat](Transform& t, Vector2 v, float d) { return U::DoLocalMove(t, flat(v), d); })
      .Doc("(target: Transform, end: Vector3 | Vector2, duration: number) -> Tweener",
           "tweens the local position; a Vector2 end is (x, y, 0)")
      .Static("DoLocalMoveX", &U::DoLocalMoveX)
      .Doc("(target: Transform, endValue: number, duration: number) -> Tweener", "tweens the local x only")
      .Static("DoLocalMoveY", &U::DoLocalMoveY)
      .Doc("(target: Transform, endValue: number, duration: number) -> Tweener", "tweens the local y only")
      .Static("DoLocalMoveZ", &U::DoLocalMoveZ)
      .Doc("(target: Transform, endValue: number, duration: number) -> Tweener", "tweens the local z only")
      .Static("DoScale", &U::DoScale)
      .Static("DoScale", [flat](Transform& t, Vector2 v, float d) { return U::DoScale(t, flat(v), d); })
      .Doc("(target: Transform, end: Vector3 | Vector2, duration: number) -> Tweener",
           "tweens the local scale; a Vector2 end is (x, y, 0), so the z scale goes to 0")
      .Static("DoScaleX", &U::DoScaleX)
      .Doc("(target: Transform, endValue: number, duration: number) -> Tweener", "tweens the local x scale only")
      .Static("DoScaleY", &U::DoScaleY)
      .Doc("(target: Transform, endValue: number, duration: number) -> Tweener", "tweens the local y scale only")
      .Static("DoScaleZ", &U::DoScaleZ)
      .Doc("(target: Transform, endValue: number, duration: number) -> Tweener", "tweens the local z scale only")
      .Static("DoRotate", &U::DoRotate)
      .Static("DoRotate", [flat](Transform& t, Vector2 v, float d) { return U::DoRotate(t, flat(v), d); })
      .Doc("(target: Transform, endEuler: Vector3 | Vector2, duration: number) -> Tweener",
           "tweens the world rotation to those Euler angles in degrees, each axis the short way round; a Vector2 is "
           "(x, y, 0)")
      .Static("DoLocalRotate", &U::DoLocalRotate)
      .Static("DoLocalRotate", [flat](Transform& t, Vector2 v, float d) { return U::DoLocalRotate(t, flat(v), d); })
      .Doc("(target: Transform, endEuler: Vector3 | Vector2, duration: number) -> Tweener",
           "the same for the local rotation")
      .Static("DoFloat", &U::DoFloat)
      .Doc("(from: number, to: number, duration: number, onUpdate: function(value: number)) -> Tweener",
           "tweens a number held by the tween from from to to; onUpdate gets each new value")
      .Static("SetEase", &U::SetEase)
      .Doc("(tweener: Tweener, ease: integer) -> Tweener",
           "sets the easing curve by number (0 the default OutQuad, 1 Linear, ... as numbered in the tween library); "
           "an unknown number eases linearly (logged once)")
      .Static("SetDelay", &U::SetDelay)
      .Doc("(tweener: Tweener, delay: number) -> Tweener",
           "seconds to wait before starting (negative: 0); no effect once started")
      .Static("SetRelative", &U::SetRelative)
      .Doc("(tweener: Tweener) -> Tweener",
           "takes the end value as an offset from the start value (read when the delay ends); no effect once started")
      .Static("OnStart", &U::OnStart)
      .Doc("(tweener: Tweener, fn: function()?) -> Tweener",
           "called when the delay has run out, before the first step (nil removes it)")
      .Static("OnUpdate", &U::OnUpdate)
      .Doc("(tweener: Tweener, fn: function()?) -> Tweener",
           "called after every step; replaces the previous update callback, DoFloat's value callback included")
      .Static("OnComplete", &U::OnComplete)
      .Doc("(tweener: Tweener, fn: function()?) -> Tweener",
           "called once when the tween reaches its end (not when killed without complete or when its target is "
           "destroyed)")
      .Static("Kill", &U::Kill)
      .Doc("(tweener: Tweener, complete: boolean = false)",
           "stops and frees the tween; with complete it first writes the end value and calls the update and completion "
           "callbacks");
}

}  // namespace shell::luaapi
