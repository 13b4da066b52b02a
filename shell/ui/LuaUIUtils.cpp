/*
 * Gives scripts flat, static entry points to the tween manager: the Do functions each start one
 * tween and return its handle, and the Set and On functions take such a handle, apply one setting
 * and return a handle for the next call. No state is kept here, so whatever a tween needs lives in
 * the manager or in the callback passed to it.
 */
#include "shell/ui/LuaUIUtils.h"

#include "engine/core/Transform.h"

namespace shell {
using engine::Transform;
using engine::Tweener;
using engine::Tweens;
using engine::Vector3;

Tweener LuaUIUtils::DoMove(Transform& t, Vector3 end, float d) { return Tweens().Position(&t, end, d); }
Tweener LuaUIUtils::DoMove2(Transform& t, engine::Vector2 end, float d) {
  return Tweens().Position(&t, {end.x, end.y, 0}, d);
}
// The last argument selects the axis, one bit each: 1 for x, 2 for y, 4 for z. The zeros in the
// end vector are only fillers for the axes left out. DoScaleX to 2 on a scale of (1, 1, 1)
// therefore ends at (2, 1, 1), not (2, 0, 0).
Tweener LuaUIUtils::DoMoveX(Transform& t, float end, float d) { return Tweens().Position(&t, {end, 0, 0}, d, 1); }
Tweener LuaUIUtils::DoMoveY(Transform& t, float end, float d) { return Tweens().Position(&t, {0, end, 0}, d, 2); }
Tweener LuaUIUtils::DoMoveZ(Transform& t, float end, float d) { return Tweens().Position(&t, {0, 0, end}, d, 4); }
Tweener LuaUIUtils::DoLocalMove(Transform& t, Vector3 end, float d) { return Tweens().LocalPosition(&t, end, d); }
Tweener LuaUIUtils::DoLocalMoveX(Transform& t, float end, float d) {
  return Tweens().LocalPosition(&t, {end, 0, 0}, d, 1);
}
Tweener LuaUIUtils::DoLocalMoveY(Transform& t, float end, float d) {
  return Tweens().LocalPosition(&t, {0, end, 0}, d, 2);
}
Tweener LuaUIUtils::DoLocalMoveZ(Transform& t, float end, float d) {
  return Tweens().LocalPosition(&t, {0, 0, end}, d, 4);
}
Tweener LuaUIUtils::DoScale(Transform& t, Vector3 end, float d) { return Tweens().LocalScale(&t, end, d); }
Tweener LuaUIUtils::DoScaleX(Transform& t, float end, float d) { return Tweens().LocalScale(&t, {end, 0, 0}, d, 1); }
Tweener LuaUIUtils::DoScaleY(Transform& t, float end, float d) { return Tweens().LocalScale(&t, {0, end, 0}, d, 2); }
Tweener LuaUIUtils::DoScaleZ(Transform& t, float end, float d) { return Tweens().LocalScale(&t, {0, 0, end}, d, 4); }
Tweener LuaUIUtils::DoRotate(Transform& t, Vector3 end, float d) { return Tweens().Rotation(&t, end, d); }
Tweener LuaUIUtils::DoLocalRotate(Transform& t, Vector3 end, float d) { return Tweens().LocalRotation(&t, end, d); }
Tweener LuaUIUtils::DoFloat(float from, float to, float d, std::function<void(float)> onUpdate) {
  return Tweens().Number(from, to, d, std::move(onUpdate));
}

Tweener LuaUIUtils::SetEase(Tweener t, int ease) { return t.SetEase(ease); }
Tweener LuaUIUtils::SetDelay(Tweener t, float delay) { return t.SetDelay(delay); }
// Can only switch relative mode on; there is no argument to switch it off again.
Tweener LuaUIUtils::SetRelative(Tweener t) { return t.SetRelative(true); }
Tweener LuaUIUtils::OnStart(Tweener t, std::function<void()> fn) { return t.OnStart(std::move(fn)); }
Tweener LuaUIUtils::OnUpdate(Tweener t, std::function<void()> fn) { return t.OnUpdate(std::move(fn)); }
Tweener LuaUIUtils::OnComplete(Tweener t, std::function<void()> fn) { return t.OnComplete(std::move(fn)); }
void LuaUIUtils::Kill(Tweener t, bool complete) { t.Kill(complete); }

}  // namespace shell
