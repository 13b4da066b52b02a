#include "engine/tween/Tween.h"

#include "engine/core/FrameHooks.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/ObjectTable.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace engine {
namespace {
// The short way from a to b in degrees, in (-180, 180].
float DeltaAngle(float a, float b) {
  float d = std::fmod(b - a, 360.0f);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

bool IsRotation(TweenProperty p) { return p == TweenProperty::Rotation || p == TweenProperty::LocalRotation; }
bool IsTransform(TweenProperty p) { return p != TweenProperty::Custom && p != TweenProperty::Number; }
}  // namespace

// ---- Tweener -------------------------------------------------------------

bool Tweener::IsActive() const { return manager_ && manager_->Find(*this); }
bool Tweener::IsPlaying() const {
  auto* s = manager_ ? manager_->Find(*this) : nullptr;
  return s && s->delay <= 0;
}
float Tweener::Elapsed() const {
  auto* s = manager_ ? manager_->Find(*this) : nullptr;
  return s ? s->elapsed : 0;
}
float Tweener::Duration() const {
  auto* s = manager_ ? manager_->Find(*this) : nullptr;
  return s ? s->duration : 0;
}

Tweener& Tweener::SetEase(Ease ease) {
  if (auto* s = manager_ ? manager_->Find(*this) : nullptr) s->ease = static_cast<std::uint8_t>(ease);
  return *this;
}

Tweener& Tweener::SetEase(int ease) {
  if (!IsKnownEase(ease)) {
    static std::set<int> reported;
    if (reported.insert(ease).second)
      Log::Warning("Tween ease " + std::to_string(ease) + " is unknown; easing linearly");
    return SetEase(Ease::Linear);
  }
  return SetEase(static_cast<Ease>(ease));
}

Tweener& Tweener::SetDelay(float seconds) {
  if (auto* s = manager_ ? manager_->Find(*this) : nullptr)
    if (!s->started) s->delay = seconds > 0 ? seconds : 0;
  return *this;
}

Tweener& Tweener::SetRelative(bool relative) {
  if (auto* s = manager_ ? manager_->Find(*this) : nullptr)
    if (!s->started) s->relative = relative;
  return *this;
}

Tweener& Tweener::OnStart(std::function<void()> fn) {
  if (IsActive())
    manager_->cold_[index_]->onStart = fn ? std::make_shared<std::function<void()>>(std::move(fn)) : nullptr;
  return *this;
}

Tweener& Tweener::OnUpdate(std::function<void()> fn) {
  if (auto* s = manager_ ? manager_->Find(*this) : nullptr) {
    auto& cold = *manager_->cold_[index_];
    cold.onUpdate = fn ? std::make_shared<std::function<void()>>(std::move(fn)) : nullptr;
    s->hasUpdate = static_cast<bool>(cold.onUpdate);
    cold.onValue = nullptr;  // an update callback replaces a number's value callback
  }
  return *this;
}

Tweener& Tweener::OnComplete(std::function<void()> fn) {
  if (IsActive())
    manager_->cold_[index_]->onComplete = fn ? std::make_shared<std::function<void()>>(std::move(fn)) : nullptr;
  return *this;
}

void Tweener::Kill(bool complete) {
  if (manager_ && manager_->Find(*this)) manager_->Finish(index_, complete);
}

// ---- TweenManager --------------------------------------------------------

TweenManager::~TweenManager() = default;

TweenManager::Slot* TweenManager::Find(const Tweener& t) {
  if (t.manager_ != this || t.index_ == 0 || t.index_ >= slots_.size()) return nullptr;
  Slot& s = slots_[t.index_];
  return s.live && s.generation == t.generation_ ? &s : nullptr;
}
const TweenManager::Slot* TweenManager::Find(const Tweener& t) const {
  return const_cast<TweenManager*>(this)->Find(t);
}

Tweener TweenManager::Make(TweenProperty p, const Object* target, int count, TweenValue end, float duration) {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
    cold_.push_back(std::make_unique<Cold>());  // reused with its slot: freeing empties it
  }
  Slot& s = slots_[index];
  std::uint32_t generation = s.generation;
  s = Slot{};
  s.generation = generation;
  s.live = true;
  s.property = p;
  s.count = static_cast<std::uint8_t>(count);
  cold_[index]->end = end;
  s.duration = duration;
  if (target) s.target = target->Id();
  (updating_ ? added_ : running_).push_back({index, generation});
  ++live_;
  return Tweener(this, index, generation);
}

namespace {
TweenValue FromVector(Vector3 v) { return {v.x, v.y, v.z, 0}; }
}  // namespace

Tweener TweenManager::Position(Transform* target, Vector3 end, float duration, unsigned axes) {
  auto t = Make(TweenProperty::Position, target, 3, FromVector(end), duration);
  slots_[t.index_].axes = static_cast<std::uint8_t>(axes & 7);
  return t;
}
Tweener TweenManager::LocalPosition(Transform* target, Vector3 end, float duration, unsigned axes) {
  auto t = Make(TweenProperty::LocalPosition, target, 3, FromVector(end), duration);
  slots_[t.index_].axes = static_cast<std::uint8_t>(axes & 7);
  return t;
}
Tweener TweenManager::LocalScale(Transform* target, Vector3 end, float duration, unsigned axes) {
  auto t = Make(TweenProperty::LocalScale, target, 3, FromVector(end), duration);
  slots_[t.index_].axes = static_cast<std::uint8_t>(axes & 7);
  return t;
}
Tweener TweenManager::Rotation(Transform* target, Vector3 endEuler, float duration) {
  return Make(TweenProperty::Rotation, target, 3, FromVector(endEuler), duration);
}
Tweener TweenManager::LocalRotation(Transform* target, Vector3 endEuler, float duration) {
  return Make(TweenProperty::LocalRotation, target, 3, FromVector(endEuler), duration);
}

Tweener TweenManager::Number(float from, float to, float duration, std::function<void(float)> onValue) {
  auto t = Make(TweenProperty::Number, nullptr, 1, {to, 0, 0, 0}, duration);
  Slot& s = slots_[t.index_];
  s.start[0] = from;  // the holder: read as the start value, written at each step
  if (onValue) cold_[t.index_]->onValue = std::make_shared<std::function<void(float)>>(std::move(onValue));
  return t;
}

Tweener TweenManager::Custom(int count, std::function<TweenValue()> get, std::function<void(const TweenValue&)> set,
                             TweenValue end, float duration, const Object* owner) {
  if (count < 1 || count > 4) throw std::invalid_argument("a tween holds 1 to 4 numbers");
  auto t = Make(TweenProperty::Custom, owner, count, end, duration);
  Cold& c = *cold_[t.index_];
  c.get = std::move(get);
  c.set = std::move(set);
  return t;
}

Tweener TweenManager::DelayedCall(float seconds, std::function<void()> fn, const Object* owner) {
  auto t = Make(TweenProperty::Custom, owner, 1, {}, 0);
  Slot& s = slots_[t.index_];
  s.delay = seconds > 0 ? seconds : 0;
  if (fn) cold_[t.index_]->onComplete = std::make_shared<std::function<void()>>(std::move(fn));
  return t;
}

bool TweenManager::TargetAlive(const Slot& s) const {
  if (!s.target) return true;
  // Destroying an object marks its components too.
  Object* o = ResolveIn(ObjectIdTable(), s.target);
  return o && !o->IsPendingDestroy();
}

TweenValue TweenManager::Read(std::uint32_t index) const {
  const Slot& s = slots_[index];
  auto* tr = IsTransform(s.property) ? static_cast<Transform*>(Object::Resolve(s.target)) : nullptr;
  switch (s.property) {
    case TweenProperty::Position:
      return FromVector(tr->position());
    case TweenProperty::LocalPosition:
      return FromVector(tr->localPosition());
    case TweenProperty::LocalScale:
      return FromVector(tr->localScale());
    case TweenProperty::Rotation:
      return FromVector(tr->eulerAngles());
    case TweenProperty::LocalRotation:
      return FromVector(tr->localEulerAngles());
    case TweenProperty::Number:
      return s.start;
    case TweenProperty::Custom:
      return cold_[index]->get ? cold_[index]->get() : TweenValue{};
  }
  return {};
}

void TweenManager::Write(std::uint32_t index, const TweenValue& v, Object* target) {
  const Slot& s = slots_[index];
  if (s.property == TweenProperty::Custom) {
    if (cold_[index]->set) cold_[index]->set(v);
    return;
  }
  if (s.property == TweenProperty::Number) {
    if (cold_[index]->onValue) {
      auto fn = cold_[index]->onValue;
      try {
        (*fn)(v[0]);
      } catch (...) {
        Log::CurrentException("Tween value callback");
      }
    }
    return;
  }
  auto* tr = static_cast<Transform*>(target);
  auto merge = [&](Vector3 now) {
    if (s.axes & 1) now.x = v[0];
    if (s.axes & 2) now.y = v[1];
    if (s.axes & 4) now.z = v[2];
    return now;
  };
  switch (s.property) {
    case TweenProperty::Position:
      tr->set_position(merge(tr->position()));
      break;
    case TweenProperty::LocalPosition:
      tr->set_localPosition(merge(tr->localPosition()));
      break;
    case TweenProperty::LocalScale:
      tr->set_localScale(merge(tr->localScale()));
      break;
    case TweenProperty::Rotation:
      tr->set_eulerAngles({v[0], v[1], v[2]});
      break;
    case TweenProperty::LocalRotation:
      tr->set_localEulerAngles({v[0], v[1], v[2]});
      break;
    default:
      break;
  }
}

void TweenManager::Begin(std::uint32_t index) {
  TweenValue start = Read(index);
  Slot& s = slots_[index];
  const TweenValue& end = cold_[index]->end;
  s.started = true;
  s.start = start;
  for (int i = 0; i < s.count; ++i) {
    if (s.relative)
      s.change[i] = end[i];
    else if (IsRotation(s.property))
      s.change[i] = DeltaAngle(start[i], end[i]);
    else
      s.change[i] = end[i] - start[i];
  }
}

void TweenManager::Apply(std::uint32_t index, float eased, bool atEnd, Object* target) {
  Slot& s = slots_[index];
  TweenValue v{};
  for (int i = 0; i < s.count; ++i) {
    // The exact end value at the end, free of rounding.
    if (atEnd && !s.relative && !IsRotation(s.property))
      v[i] = cold_[index]->end[i];
    else
      v[i] = s.start[i] + s.change[i] * eased;
  }
  Write(index, v, target);
}

// cb is held by value: a callback that kills its own tween frees the slot's copy.
void TweenManager::Invoke(Callback cb, const char* what) {
  if (!cb) return;
  try {
    (*cb)();
  } catch (...) {
    Log::CurrentException(what);
  }
}

void TweenManager::Free(std::uint32_t index) {
  Slot& s = slots_[index];
  if (!s.live) return;
  s.live = false;
  freed_ = true;
  ++s.generation;
  // Dropped after the slot reads dead, so a callback destructor that
  // re-enters sees a consistent manager.
  Cold& cold = *cold_[index];
  auto get = std::move(cold.get);
  auto set = std::move(cold.set);
  auto a = std::move(cold.onStart), b = std::move(cold.onUpdate), c = std::move(cold.onComplete);
  auto d = std::move(cold.onValue);
  free_.push_back(index);
  --live_;
}

void TweenManager::Finish(std::uint32_t index, bool complete) {
  Slot* s = &slots_[index];
  if (!complete || !TargetAlive(*s)) {
    Free(index);
    return;
  }
  std::uint32_t generation = s->generation;
  if (!s->started && (s->property != TweenProperty::Custom || cold_[index]->get)) Begin(index);
  s = &slots_[index];
  if (s->property != TweenProperty::Custom || cold_[index]->set) Apply(index, 1, true, Object::Resolve(s->target));
  s = &slots_[index];
  if (!s->live || s->generation != generation) return;
  Callback update = cold_[index]->onUpdate, done = cold_[index]->onComplete;
  Free(index);
  Invoke(update, "Tween update callback");
  Invoke(done, "Tween completion callback");
}

// One step of a tween in any state: delays, starts, callbacks, ends.
void TweenManager::Step(const Entry e, float dt) {
  const ObjectIdTableSlots& objects = ObjectIdTable();
  auto alive = [&] { return slots_[e.index].live && slots_[e.index].generation == e.generation; };
  Slot* s = &slots_[e.index];
  if (!s->live || s->generation != e.generation) return;
  Object* target = nullptr;
  if (s->target) {
    target = ResolveIn(objects, s->target);
    // Destroying an object marks its components too.
    if (!target || target->IsPendingDestroy()) [[unlikely]] {
      Free(e.index);
      return;
    }
  }
  float step = dt;
  if (s->delay > 0) [[unlikely]] {
    s->delay -= step;
    if (s->delay > 0) return;
    step = -s->delay;  // time left over after the delay carries into the tween
    s->delay = 0;
  }
  if (!s->started) [[unlikely]] {
    if (s->property != TweenProperty::Custom || cold_[e.index]->get) Begin(e.index);
    slots_[e.index].started = true;
    Invoke(cold_[e.index]->onStart, "Tween start callback");
    if (!alive()) return;
    s = &slots_[e.index];
    target = s->target ? ResolveIn(objects, s->target) : nullptr;
    if (s->target && (!target || target->IsPendingDestroy())) {
      Free(e.index);
      return;
    }
  }
  if (s->duration > 0 && !(step > 0)) return;  // no tween time passed
  s->elapsed += step;
  const bool done = !(s->duration > 0) || s->elapsed >= s->duration;
  if (done) s->elapsed = s->duration > 0 ? s->duration : 0;
  const float eased = done ? 1.0f : Evaluate(static_cast<Ease>(s->ease), s->elapsed / s->duration);
  if (!done && s->axes == 7 &&
      (s->property == TweenProperty::LocalPosition || s->property == TweenProperty::LocalScale)) {
    // The common case, without the general write's dispatch.
    Vector3 v{s->start[0] + s->change[0] * eased, s->start[1] + s->change[1] * eased,
              s->start[2] + s->change[2] * eased};
    auto* tr = static_cast<Transform*>(target);
    if (s->property == TweenProperty::LocalPosition)
      tr->set_localPosition(v);
    else
      tr->set_localScale(v);
    if (!s->hasUpdate) return;
  } else if (s->property != TweenProperty::Custom || cold_[e.index]->set) {
    Apply(e.index, eased, done, target);
  }
  if (!slots_[e.index].hasUpdate && !done) return;
  if (!alive()) return;
  Invoke(cold_[e.index]->onUpdate, "Tween update callback");
  if (!alive() || !done) return;
  Callback complete = cold_[e.index]->onComplete;
  Free(e.index);
  Invoke(std::move(complete), "Tween completion callback");
}

// Live, started, no update callback, every axis.
bool TweenManager::ShortWayFlags(const Slot& s) {
  static_assert(offsetof(Slot, started) == offsetof(Slot, live) + 1 &&
                offsetof(Slot, hasUpdate) == offsetof(Slot, live) + 2 &&
                offsetof(Slot, axes) == offsetof(Slot, live) + 3);
  static constexpr unsigned char kWant[4] = {1, 1, 0, 7};
  return std::memcmp(reinterpret_cast<const unsigned char*>(&s) + offsetof(Slot, live), kWant, 4) == 0;
}

void TweenManager::Update(float dt) {
  if (updating_) return;  // no nested steps from inside a callback
  ++updating_;
  const ObjectIdTableSlots& objects = ObjectIdTable();
  // Most steps move a started transform tween that does not end this frame
  // and has no callback to run; those take the short way below, everything
  // else goes through Step. Nothing in the short way can move the arrays.
  const bool timePasses = dt > 0;
  // Local copies: the compiler cannot see that Evaluate leaves them be.
  const Entry* run = running_.data();
  Slot* slots = slots_.data();
  std::size_t count = running_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Entry e = run[i];
    Slot& s = slots[e.index];
    if (timePasses && s.generation == e.generation && ShortWayFlags(s) && s.target &&
        (s.property == TweenProperty::LocalPosition || s.property == TweenProperty::LocalScale)) {
      Object* target = ResolveIn(objects, s.target);
      const float elapsed = s.elapsed + dt;
      if (target && !target->IsPendingDestroy() && s.duration > 0 && elapsed < s.duration) [[likely]] {
        s.elapsed = elapsed;
        const float eased = Evaluate(static_cast<Ease>(s.ease), elapsed / s.duration);
        Vector3 v{s.start[0] + s.change[0] * eased, s.start[1] + s.change[1] * eased, s.start[2] + s.change[2] * eased};
        auto* tr = static_cast<Transform*>(target);
        if (s.property == TweenProperty::LocalPosition)
          tr->set_localPosition(v);
        else
          tr->set_localScale(v);
        continue;
      }
    }
    Step(e, dt);
    run = running_.data(), slots = slots_.data(), count = running_.size();  // a callback may have made tweens
  }
  --updating_;
  // Most frames end no tween: the sweep runs only after one ended.
  if (freed_) {
    freed_ = false;
    std::erase_if(running_,
                  [&](const Entry& e) { return !slots_[e.index].live || slots_[e.index].generation != e.generation; });
  }
  if (!added_.empty()) {
    running_.insert(running_.end(), added_.begin(), added_.end());
    added_.clear();
  }
}

std::size_t TweenManager::ActiveCount() const { return live_; }

int TweenManager::KillTarget(const Object* target, bool complete) {
  if (!target) return 0;
  ObjectId id = target->Id();
  std::vector<Tweener> found;
  for (std::uint32_t i = 1; i < slots_.size(); ++i)
    if (slots_[i].live && slots_[i].target == id) found.push_back(Tweener(this, i, slots_[i].generation));
  for (auto& t : found) t.Kill(complete);
  return static_cast<int>(found.size());
}

void TweenManager::KillAll(bool complete) {
  std::vector<Tweener> found;
  for (std::uint32_t i = 1; i < slots_.size(); ++i)
    if (slots_[i].live) found.push_back(Tweener(this, i, slots_[i].generation));
  for (auto& t : found) t.Kill(complete);
}

TweenManager& Tweens() {
  static TweenManager manager;
  static const char kTweenHook = 0;  // frame hooks belong to a runtime: once in each
  AddFrameHookOnce(&kTweenHook, FramePhase::Tweens, [] {
    if (World* w = World::CurrentOrNull()) manager.Update(w->time().deltaTime);
  });
  return manager;
}

}  // namespace engine
