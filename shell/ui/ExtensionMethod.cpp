/*
 * Wraps engine calls on transforms, canvas groups, asset sweeping and text parsing in static
 * functions, so most calls here stand alone. State that outlives a call is kept in three places:
 * the flag and hooks of the unload pass, a process-wide cache from object id to canvas group, and
 * one random generator. The alpha functions both go through GetCanvasGroup, which may add a
 * component to the object. The unload pass does nothing for a step whose hook has not been set.
 */
#include "shell/ui/ExtensionMethod.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/Canvas.h"

#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>

namespace shell {
using engine::Transform;
using engine::Vector3;

// An object also counts as null once its id no longer resolves to this same pointer, or while it
// is only marked for destruction.
bool RtEngineObjectExtention::IsNull(const engine::Object* o) {
  if (!o) return true;
  const engine::Object* live = engine::Object::Resolve(o->Id());
  return live != o || o->IsPendingDestroy();
}

void RtEngineExtensions::SetIdentity(Transform& t) {
  t.set_localPosition({0, 0, 0});
  t.set_localRotation(engine::Quaternion::Identity());
  t.set_localScale({1, 1, 1});
}
void RtEngineExtensions::SetParentAndIdentity(Transform& t, Transform* parent) {
  t.SetParent(parent, false);
  SetIdentity(t);
}
void RtEngineExtensions::SetParentAndLocalPRS(Transform& t, Transform* parent, Vector3 p, engine::Quaternion r,
                                              Vector3 s) {
  t.SetParent(parent, false);
  t.set_localPosition(p);
  t.set_localRotation(r);
  t.set_localScale(s);
}
void RtEngineExtensions::SetParentAndLocalPosition(Transform& t, Transform* parent, Vector3 p) {
  t.SetParent(parent, false);
  t.set_localPosition(p);
}
// Here p is a world position, so it must be set after the parent: attaching with false keeps the
// local values and would move the object again.
void RtEngineExtensions::SetParentAndPosition(Transform& t, Transform* parent, Vector3 p) {
  t.SetParent(parent, false);
  t.set_position(p);
}

namespace {
void Out(Vector3 v, float& x, float& y, float& z) { x = v.x, y = v.y, z = v.z; }
}  // namespace
void RtEngineExtensions::GetPosition(const Transform& t, float& x, float& y, float& z) { Out(t.position(), x, y, z); }
void RtEngineExtensions::GetLocalPosition(const Transform& t, float& x, float& y, float& z) {
  Out(t.localPosition(), x, y, z);
}
void RtEngineExtensions::GetEulerAngles(const Transform& t, float& x, float& y, float& z) {
  Out(t.eulerAngles(), x, y, z);
}
void RtEngineExtensions::GetLocalEulerAngles(const Transform& t, float& x, float& y, float& z) {
  Out(t.localEulerAngles(), x, y, z);
}
void RtEngineExtensions::GetLocalScale(const Transform& t, float& x, float& y, float& z) {
  Out(t.localScale(), x, y, z);
}
void RtEngineExtensions::SetPosition(Transform& t, float x, float y, float z) { t.set_position({x, y, z}); }
void RtEngineExtensions::SetLocalPosition(Transform& t, float x, float y, float z) { t.set_localPosition({x, y, z}); }
void RtEngineExtensions::SetEulerAngles(Transform& t, float x, float y, float z) { t.set_eulerAngles({x, y, z}); }
void RtEngineExtensions::SetLocalEulerAngles(Transform& t, float x, float y, float z) {
  t.set_localEulerAngles({x, y, z});
}
void RtEngineExtensions::SetLocalScale(Transform& t, float x, float y, float z) { t.set_localScale({x, y, z}); }

bool RtEngineExtensions::unloadingUnusedAssets = false;
std::function<void()> RtEngineExtensions::sweepUnusedAssets;
std::function<void()> RtEngineExtensions::collectGarbage;

engine::Routine RtEngineExtensions::UnloadUnusedAssets(bool forceGC) {
  // A refused second start leaves before Clear exists, so it cannot reset the flag that the
  // running pass still owns.
  if (unloadingUnusedAssets) co_return;
  // Set before the wait, so a pass started while this one is suspended sees it.
  unloadingUnusedAssets = true;
  struct Clear {
    ~Clear() { unloadingUnusedAssets = false; }  // also when the routine is stopped or throws
  } clear;
  co_await engine::EndOfFrame{};
  // Calls a copy, so the hook may be replaced or cleared while it runs.
  if (auto sweep = sweepUnusedAssets) sweep();
  if (forceGC)
    if (auto collect = collectGarbage) collect();
}

namespace {
struct GroupCache {
  // object id -> its group; ids are never reused, so a stale key cannot match a new object.
  std::unordered_map<std::int64_t, engine::Handle<engine::CanvasGroup>> byObject;
  // Entry count that triggers the next sweep. It becomes twice the survivors, at least 64: 50 left
  // gives 100, 10 left gives 64. Sweeps thus stay rare as the cache grows.
  std::size_t sweepAt = 64;
  void Sweep() {
    std::erase_if(byObject, [](const auto& e) { return !e.second.Get() || e.second->IsPendingDestroy(); });
    sweepAt = std::max<std::size_t>(64, byObject.size() * 2);
  }
};
GroupCache& Cache() {
  static GroupCache c;
  return c;
}
}  // namespace

engine::CanvasGroup* ExtensionMethod::GetCanvasGroup(Transform& target) {
  GroupCache& cache = Cache();
  engine::GameObject* go = target.gameObject();
  std::int64_t key = go->InstanceId();
  auto it = cache.byObject.find(key);
  if (it != cache.byObject.end()) {
    engine::CanvasGroup* g = it->second.Get();
    if (g && !g->IsPendingDestroy()) return g;
    cache.byObject.erase(it);  // destroyed since: resolve again
  }
  engine::CanvasGroup* g = go->GetComponent<engine::CanvasGroup>();
  // A group awaiting destruction can still be found on the object; using it would lose the alpha
  // at the end of the frame, so a new one is added instead.
  if (g && g->IsPendingDestroy()) g = nullptr;
  if (!g) g = go->AddComponent<engine::CanvasGroup>();
  if (cache.byObject.size() >= cache.sweepAt) cache.Sweep();
  cache.byObject[key] = g;
  return g;
}

// Sweeps first, so the count covers live groups only; this also resets the threshold for the next
// sweep.
std::size_t ExtensionMethod::CanvasGroupCacheSize() {
  Cache().Sweep();
  return Cache().byObject.size();
}

// The group is found or added right here, not when the tween first runs. The callbacks hold a
// handle rather than a raw pointer, and only the first of the four tween values carries the alpha.
engine::Tweener ExtensionMethod::DOAlpha(Transform& target, float endValue, float duration) {
  engine::Handle<engine::CanvasGroup> group(GetCanvasGroup(target));
  return engine::Tweens().Custom(
      1,
      [group] {
        return engine::TweenValue{group->alpha, 0, 0, 0};
      },
      [group](const engine::TweenValue& v) { group->alpha = v[0]; }, {endValue, 0, 0, 0}, duration, group.Get());
}

void ExtensionMethod::SetAlpha(Transform& target, float value) { GetCanvasGroup(target)->alpha = value; }

// Seeded once, on the first call; later calls, including those from RandomItem, continue the same
// sequence.
std::mt19937& ExtensionMethod::Random() {
  static std::mt19937 engine(std::random_device{}());
  return engine;
}

namespace {
// Returns a view into the caller's text, without copying; text of blanks alone gives an empty
// view.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}
// Callers pass the untrimmed text, so the message shows exactly what was given.
[[noreturn]] void Bad(std::string_view what, std::string_view text) {
  throw std::invalid_argument(std::string(what) + ": \"" + std::string(text) + "\" is not a number");
}
}  // namespace

int ExtensionMethod::ToInt(std::string_view text) {
  std::string_view s = Trim(text);
  // std::from_chars accepts a leading minus but not a plus, so the plus is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Parsing stops at the first character that does not fit, so the end must be checked too: " 42 "
  // gives 42, "12a" stops at the a and throws. 2147483648 throws for a 32-bit int because it is
  // out of range.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) Bad("ToInt", text);
  return value;
}

float ExtensionMethod::ToFloat(std::string_view text) {
  std::string_view s = Trim(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  float value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // std::from_chars also reads "inf" and "nan", which the finite check turns away. Exponents are
  // fine, so "1.5e3" gives 1500, while "1,5" stops at the comma and throws.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) Bad("ToFloat", text);
  return value;
}

}  // namespace shell
