#pragma once
// Small conveniences on engine objects for the scripts and the controls.
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"
#include "engine/tween/Tween.h"

#include <functional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace engine {
class CanvasGroup;
class Transform;
}  // namespace engine

namespace shell {

// Null tests that treat destroyed (or destroy-marked) objects as absent.
class RtEngineObjectExtention {
 public:
  static bool IsNull(const engine::Object* o);
  template <class T>
  static bool IsNull(const engine::Handle<T>& h) {
    return IsNull(h.Get());
  }
};

// Transform operations that take and give plain numbers.
class RtEngineExtensions {
 public:
  using Transform = engine::Transform;
  using Vector3 = engine::Vector3;
  static Vector3 Clone(Vector3 v) { return v; }
  static void SetIdentity(Transform& t);
  // Attach without keeping the world placement (null: to the root).
  static void SetParentAndIdentity(Transform& t, Transform* parent);
  static void SetParentAndLocalPRS(Transform& t, Transform* parent, Vector3 localPosition,
                                   engine::Quaternion localRotation, Vector3 localScale);
  static void SetParentAndLocalPosition(Transform& t, Transform* parent, Vector3 localPosition);
  static void SetParentAndPosition(Transform& t, Transform* parent, Vector3 position);
  static void GetPosition(const Transform& t, float& x, float& y, float& z);
  static void GetLocalPosition(const Transform& t, float& x, float& y, float& z);
  static void GetEulerAngles(const Transform& t, float& x, float& y, float& z);
  static void GetLocalEulerAngles(const Transform& t, float& x, float& y, float& z);
  static void GetLocalScale(const Transform& t, float& x, float& y, float& z);
  static void SetPosition(Transform& t, float x, float y, float z);
  static void SetLocalPosition(Transform& t, float x, float y, float z);
  static void SetEulerAngles(Transform& t, float x, float y, float z);
  static void SetLocalEulerAngles(Transform& t, float x, float y, float z);
  static void SetLocalScale(Transform& t, float x, float y, float z);

  // One pass at a time: at the end of the frame, sweep the assets nothing
  // references, then (forceGC) collect the scripts' garbage. A second start
  // while one runs ends at once. The flag clears when the pass ends, fails
  // or is stopped.
  static engine::Routine UnloadUnusedAssets(bool forceGC);
  static bool unloadingUnusedAssets;
  // Installed by the layers that hold such things: the asset cache's sweep
  // and the Lua host's full collection. Unset: nothing to do for that step.
  static std::function<void()> sweepUnusedAssets;
  static std::function<void()> collectGarbage;
};

class ExtensionMethod {
 public:
  // The target's canvas group: its own, or one added the first time. Cached
  // per object; a cached group that was destroyed is resolved again, and
  // entries of destroyed objects are dropped.
  static engine::CanvasGroup* GetCanvasGroup(engine::Transform& target);
  static engine::Tweener DOAlpha(engine::Transform& target, float endValue, float duration);
  static void SetAlpha(engine::Transform& target, float value);
  static std::size_t CanvasGroupCacheSize();

  // A uniformly random element; an empty list is an error.
  template <class T>
  static const T& RandomItem(const std::vector<T>& items) {
    if (items.empty()) throw std::out_of_range("RandomItem: the list is empty");
    std::uniform_int_distribution<std::size_t> pick(0, items.size() - 1);
    return items[pick(Random())];
  }
  static std::mt19937& Random();

  // Decimal text to a number, whatever the process locale: surrounding
  // ASCII spaces and a sign are accepted; anything else is an error that
  // names the text.
  static int ToInt(std::string_view text);
  static float ToFloat(std::string_view text);
};

}  // namespace shell
