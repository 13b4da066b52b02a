#pragma once
// One-call tweens for the scripts: position, scale, rotation of a transform
// and a plain number, with settings that return the tween for chaining.
// Tweens run on the default tween manager (the frame's tween phase). A
// 2-vector end value is (x, y, 0): DoScale with one flattens z to 0 and
// DoMove2 moves onto the world plane z = 0.
#include "engine/math/Vector.h"
#include "engine/tween/Tween.h"

#include <functional>

namespace engine {
class Transform;
}

namespace shell {

class LuaUIUtils {
 public:
  using Transform = engine::Transform;
  using Tweener = engine::Tweener;

  static Tweener DoMove(Transform& target, engine::Vector3 end, float duration);
  static Tweener DoMove2(Transform& target, engine::Vector2 end, float duration);
  static Tweener DoMoveX(Transform& target, float end, float duration);
  static Tweener DoMoveY(Transform& target, float end, float duration);
  static Tweener DoMoveZ(Transform& target, float end, float duration);
  static Tweener DoLocalMove(Transform& target, engine::Vector3 end, float duration);
  static Tweener DoLocalMoveX(Transform& target, float end, float duration);
  static Tweener DoLocalMoveY(Transform& target, float end, float duration);
  static Tweener DoLocalMoveZ(Transform& target, float end, float duration);
  static Tweener DoScale(Transform& target, engine::Vector3 end, float duration);
  static Tweener DoScaleX(Transform& target, float end, float duration);
  static Tweener DoScaleY(Transform& target, float end, float duration);
  static Tweener DoScaleZ(Transform& target, float end, float duration);
  static Tweener DoRotate(Transform& target, engine::Vector3 endEuler, float duration);
  static Tweener DoLocalRotate(Transform& target, engine::Vector3 endEuler, float duration);
  // The value lives in the tween, starting at from; onUpdate gets each new value.
  static Tweener DoFloat(float from, float to, float duration, std::function<void(float)> onUpdate);

  static Tweener SetEase(Tweener t, int ease);
  static Tweener SetDelay(Tweener t, float delay);
  static Tweener SetRelative(Tweener t);
  static Tweener OnStart(Tweener t, std::function<void()> fn);
  static Tweener OnUpdate(Tweener t, std::function<void()> fn);
  static Tweener OnComplete(Tweener t, std::function<void()> fn);
  static void Kill(Tweener t, bool complete);
};

}  // namespace shell
