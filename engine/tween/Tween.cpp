/*
 * Steps values from a start to an end along an easing curve, and hands out handles that stay
 * harmless once their tween or manager is gone. A handle names a slot; the slot leads to a dense
 * record that updates stream through and to a separately allocated cold part holding the
 * callbacks. Creating a tween only fills these in; an update later runs out the delay, reads the
 * start value, writes eased values and finally frees the slot. User code may make or kill tweens
 * at nearly any point, so generations are rechecked and record references fetched again after it
 * runs.
 */
#include "engine/tween/Tween.h"

#include "engine/core/FrameHooks.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/ObjectTable.h"
#include "engine/core/RuntimeLocal.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace engine {
namespace {
// The short way from a to b in degrees, in (-180, 180].
float DeltaAngle(float a, float b) {
  // fmod keeps the sign of its first operand, so d lies in (-360, 360) and one correction is
  // enough. From 350 to 10, d is -340 and becomes 20; from 10 to 350, d is 340 and becomes -20.
  // Exactly -180 becomes 180.
  float d = std::fmod(b - a, 360.0f);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

bool IsRotation(TweenProperty p) { return p == TweenProperty::Rotation || p == TweenProperty::LocalRotation; }
// Read and Write cast the target to Transform on the strength of this test; a Custom owner may be
// any Object and is never cast.
bool IsTransform(TweenProperty p) { return p != TweenProperty::Custom && p != TweenProperty::Number; }

// Record::fast: the short steps of Update.
constexpr std::uint8_t kFastLocalPosition = 1;
constexpr std::uint8_t kFastLocalScale = 2;

// Counts user code running outside an update, while records must not move.
struct Guard {
  explicit Guard(int& n) : n(n) { ++n; }
  ~Guard() { --n; }
  int& n;
};
}  // namespace

// ---- Tweener -------------------------------------------------------------

namespace {
// Live managers, so a handle can tell whether its manager is still there.
struct Registry {
  // Guards both the list and the serial counter. The serial tells apart two managers that occupy
  // the same address one after the other.
  std::mutex mutex;
  std::vector<std::pair<const TweenManager*, std::uint64_t>> live;
  std::uint64_t next = 1;
};
Registry& Managers() {
  static Registry* r = new Registry;  // outlives static managers
  return *r;
}
}  // namespace

Tweener::Tweener(TweenManager* m, std::uint32_t index, std::uint32_t generation)
    : manager_(m), serial_(m->serial_), index_(index), generation_(generation) {}

// Compares the stored pointer without following it, so a handle may hold the address of a
// destroyed manager. A later manager at that address has another serial and does not match.
TweenManager* Tweener::Manager() const {
  if (!manager_) return nullptr;
  Registry& r = Managers();
  std::lock_guard lock(r.mutex);
  for (const auto& [m, serial] : r.live)
    if (m == manager_ && serial == serial_) return manager_;
  return nullptr;
}

bool Tweener::IsActive() const {
  auto* m = Manager();
  return m && m->Find(*this);
}
// A tween without a delay counts as playing from its creation, even before its first update.
bool Tweener::IsPlaying() const {
  auto* m = Manager();
  return m && m->Find(*this) && m->cold_[index_]->delay <= 0;
}
float Tweener::Elapsed() const {
  auto* m = Manager();
  auto* r = m ? m->Find(*this) : nullptr;
  return r ? r->elapsed : 0;
}
float Tweener::Duration() const {
  auto* m = Manager();
  auto* r = m ? m->Find(*this) : nullptr;
  return r ? r->duration : 0;
}

// Works on a running tween too: elapsed time stays, so the next step continues from the same
// moment on the new curve. The record must hold only known numbers, because Update indexes
// kEaseCurves with it unchecked.
Tweener& Tweener::SetEase(Ease ease) {
  if (!IsKnownEase(static_cast<int>(ease))) ease = Ease::Linear;  // as Evaluate reads it
  auto* m = Manager();
  if (auto* r = m ? m->Find(*this) : nullptr) r->ease = static_cast<std::uint8_t>(ease);
  return *this;
}

Tweener& Tweener::SetEase(int ease) {
  if (!IsKnownEase(ease)) {
    // Remembers the numbers already logged, so a script passing the same one every frame produces
    // a single warning.
    static std::set<int> reported;
    if (reported.insert(ease).second)
      Log::Warning("Tween ease " + std::to_string(ease) + " is unknown; easing linearly");
    return SetEase(Ease::Linear);
  }
  return SetEase(static_cast<Ease>(ease));
}

// Replaces whatever delay is left, so calling it during the wait restarts the wait. Negative
// values and NaN become 0. Once the tween has started the call is ignored, since Step would
// otherwise pause it midway.
Tweener& Tweener::SetDelay(float seconds) {
  auto* m = Manager();
  if (auto* r = m ? m->Find(*this) : nullptr)
    if (!r->started) m->cold_[index_]->delay = seconds > 0 ? seconds : 0;
  return *this;
}

// Fixed once the tween starts: Begin derives the change from this flag, and Apply reads it again
// to decide whether the end value is absolute.
Tweener& Tweener::SetRelative(bool relative) {
  auto* m = Manager();
  if (auto* r = m ? m->Find(*this) : nullptr)
    if (!r->started) r->relative = relative;
  return *this;
}

// Has no effect once the tween has started, as Step calls it only on the step that starts the
// tween.
Tweener& Tweener::OnStart(std::function<void()> fn) {
  if (auto* m = Manager(); m && m->Find(*this))
    m->cold_[index_]->onStart = fn ? std::make_shared<std::function<void()>>(std::move(fn)) : nullptr;
  return *this;
}

Tweener& Tweener::OnUpdate(std::function<void()> fn) {
  auto* m = Manager();
  if (auto* r = m ? m->Find(*this) : nullptr) {
    auto& cold = *m->cold_[index_];
    // The old callbacks go last: their destructors may make tweens, which can move r.
    auto old = std::exchange(cold.onUpdate, fn ? std::make_shared<std::function<void()>>(std::move(fn)) : nullptr);
    // Mirrored in the record so that Step can skip the callback without reading Cold. Refresh must
    // follow, because a tween with an update callback may not take Update's short way, which calls
    // nothing.
    r->hasUpdate = static_cast<bool>(cold.onUpdate);
    TweenManager::Refresh(*r);
    auto oldValue = std::exchange(cold.onValue, nullptr);  // an update callback replaces a number's value callback
  }
  return *this;
}

Tweener& Tweener::OnComplete(std::function<void()> fn) {
  if (auto* m = Manager(); m && m->Find(*this))
    m->cold_[index_]->onComplete = fn ? std::make_shared<std::function<void()>>(std::move(fn)) : nullptr;
  return *this;
}

void Tweener::Kill(bool complete) {
  if (auto* m = Manager(); m && m->Find(*this)) m->Finish(index_, complete);
}

// ---- TweenManager --------------------------------------------------------

namespace {
// Serials begin at 1, so none equals the 0 of a default handle.
std::uint64_t Enrol(const TweenManager* m) {
  Registry& r = Managers();
  std::lock_guard lock(r.mutex);
  r.live.emplace_back(m, r.next);
  return r.next++;
}
}  // namespace

TweenManager::TweenManager() : serial_(Enrol(this)) {}

// Unregisters before the members are destroyed. A callback's destructor that uses a handle during
// that teardown gets a null manager instead of half-destroyed vectors.
TweenManager::~TweenManager() {
  Registry& r = Managers();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.live, [this](const auto& e) { return e.first == this; });
}

// The returned pointer holds only until a tween is made or the records are compacted; both can
// move records.
TweenManager::Record* TweenManager::Find(const Tweener& t) {
  if (t.manager_ != this || t.index_ == 0 || t.index_ >= slots_.size()) return nullptr;
  return Alive(t.index_, t.generation_) ? &RecordOf(t.index_) : nullptr;
}
const TweenManager::Record* TweenManager::Find(const Tweener& t) const {
  return const_cast<TweenManager*>(this)->Find(t);
}

// Grants the short way only when it gives the same result as a full step: the start and change are
// known, all three axes are written, and no update callback waits. Call it after changing any of
// these inputs. Relative tweens qualify, as their change is already computed.
void TweenManager::Refresh(Record& r) {
  r.fast = 0;
  if (!r.slot || !r.started || r.hasUpdate || r.axes != 7 || !r.target) return;
  if (r.property == TweenProperty::LocalPosition) r.fast = kFastLocalPosition;
  if (r.property == TweenProperty::LocalScale) r.fast = kFastLocalScale;
}

// The threshold keeps compaction cheap per tween: with 64 dead of 100 records it runs, with 64
// dead of 200 it waits until 100 are dead. It is held back during updates and user code, whose
// callers still rely on record positions.
Tweener TweenManager::Make(TweenProperty p, const Object* target, int count, TweenValue end, float duration) {
  // Made and killed without updates in between: drop the dead records.
  if (!updating_ && !invoking_ && dead_ >= 64 && dead_ * 2 >= records_.size()) Compact();
  std::uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    // slots_ and cold_ grow together, so one index serves both.
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
    cold_.push_back(std::make_unique<Cold>());  // reused with its slot: freeing empties it
  }
  Slot& s = slots_[slot];
  s.live = true;
  // New records go at the end, which makes creation order the running order.
  s.record = static_cast<std::uint32_t>(records_.size());
  Record& r = records_.emplace_back();
  r.slot = slot;
  r.property = p;
  r.count = static_cast<std::uint8_t>(count);
  r.duration = duration;
  if (target) {
    // The id decides whether the raw pointer may be followed; the pointer alone says nothing about
    // the object's life.
    r.target = target->Id();
    r.object = const_cast<Object*>(target);
  }
  // Free has already taken the callbacks out of a reused Cold, so only the plain values need
  // resetting.
  Cold& c = *cold_[slot];
  c.delay = 0;
  c.end = end;
  ++live_;
  // The generation is not raised here: Free did that, which already cut off handles to the slot's
  // earlier tween.
  return Tweener(this, slot, s.generation);
}

namespace {
TweenValue FromVector(Vector3 v) { return {v.x, v.y, v.z, 0}; }
}  // namespace

Tweener TweenManager::Position(Transform* target, Vector3 end, float duration, unsigned axes) {
  auto t = Make(TweenProperty::Position, target, 3, FromVector(end), duration);
  // Bits above the three axes are dropped. Refresh is not needed yet, since Begin calls it when
  // the tween starts.
  RecordOf(t.index_).axes = static_cast<std::uint8_t>(axes & 7);
  return t;
}
Tweener TweenManager::LocalPosition(Transform* target, Vector3 end, float duration, unsigned axes) {
  auto t = Make(TweenProperty::LocalPosition, target, 3, FromVector(end), duration);
  RecordOf(t.index_).axes = static_cast<std::uint8_t>(axes & 7);
  return t;
}
Tweener TweenManager::LocalScale(Transform* target, Vector3 end, float duration, unsigned axes) {
  auto t = Make(TweenProperty::LocalScale, target, 3, FromVector(end), duration);
  RecordOf(t.index_).axes = static_cast<std::uint8_t>(axes & 7);
  return t;
}
Tweener TweenManager::Rotation(Transform* target, Vector3 endEuler, float duration) {
  return Make(TweenProperty::Rotation, target, 3, FromVector(endEuler), duration);
}
Tweener TweenManager::LocalRotation(Transform* target, Vector3 endEuler, float duration) {
  return Make(TweenProperty::LocalRotation, target, 3, FromVector(endEuler), duration);
}

// Has no target, so only its end or a kill stops it. From 2 to 10 the change is 8, and at an eased
// 0.5 the callback receives 6.
Tweener TweenManager::Number(float from, float to, float duration, std::function<void(float)> onValue) {
  auto t = Make(TweenProperty::Number, nullptr, 1, {to, 0, 0, 0}, duration);
  RecordOf(t.index_).start[0] = from;  // the holder: read as the start value, written at each step
  if (onValue) cold_[t.index_]->onValue = std::make_shared<std::function<void(float)>>(std::move(onValue));
  return t;
}

Tweener TweenManager::Custom(int count, std::function<TweenValue()> get, std::function<void(const TweenValue&)> set,
                             TweenValue end, float duration, const Object* owner) {
  // Checked before Make, so a bad count leaves no record behind. The upper limit is the size of
  // TweenValue.
  if (count < 1 || count > 4) throw std::invalid_argument("a tween holds 1 to 4 numbers");
  auto t = Make(TweenProperty::Custom, owner, count, end, duration);
  Cold& c = *cold_[t.index_];
  c.get = std::move(get);
  c.set = std::move(set);
  return t;
}

// A tween of zero duration without getter or setter: the first step after the delay finds it done,
// writes nothing and runs fn as the completion callback. With a delay of 0 that is the next
// update, never this call.
Tweener TweenManager::DelayedCall(float seconds, std::function<void()> fn, const Object* owner) {
  auto t = Make(TweenProperty::Custom, owner, 1, {}, 0);
  Cold& c = *cold_[t.index_];
  c.delay = seconds > 0 ? seconds : 0;
  if (fn) c.onComplete = std::make_shared<std::function<void()>>(std::move(fn));
  return t;
}

bool TweenManager::TargetAlive(const Record& r) const {
  // No target means nothing to outlive, as with numbers and ownerless custom tweens.
  if (!r.target) return true;
  // Destroying an object marks its components too.
  Object* o = ResolveIn(ObjectIdTable(), r.target);
  return o && !o->IsPendingDestroy();
}

// Called with the target checked alive.
TweenValue TweenManager::Read(std::uint32_t slot) {
  const Record& r = RecordOf(slot);
  auto* tr = IsTransform(r.property) && r.target ? static_cast<Transform*>(r.object) : nullptr;
  // A transform tween made on a null target reads zeros, and Write skips it, so it runs its time
  // without touching anything.
  if (IsTransform(r.property) && !tr) return {};
  switch (r.property) {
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
      return r.start;
    case TweenProperty::Custom: {
      auto get = cold_[slot]->get;  // by value: the getter may kill its own tween
      if (!get) return {};
      Guard busy(invoking_);
      return get();
    }
  }
  return {};
}

void TweenManager::Write(std::uint32_t slot, const TweenValue& v, Object* target) {
  const Record& r = RecordOf(slot);
  if (r.property == TweenProperty::Custom) {
    // Copied, like the value callback below, so a setter that kills its own tween does not destroy
    // the function being run. r must not be used after the call, which may have grown the record
    // array.
    if (auto set = cold_[slot]->set) {
      Guard busy(invoking_);
      set(v);
    }
    return;
  }
  if (r.property == TweenProperty::Number) {
    if (auto fn = cold_[slot]->onValue) {
      Guard busy(invoking_);
      try {
        (*fn)(v[0]);
      } catch (...) {
        Log::CurrentException("Tween value callback");
      }
    }
    return;
  }
  auto* tr = static_cast<Transform*>(target);
  if (!tr) return;
  const unsigned axes = r.axes;
  // Starts from the current value and replaces only the selected axes. With axes 5, x and z are
  // written while y stays free for other code or another tween.
  auto merge = [&](Vector3 now) {
    if (axes & 1) now.x = v[0];
    if (axes & 2) now.y = v[1];
    if (axes & 4) now.z = v[2];
    return now;
  };
  switch (r.property) {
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

bool TweenManager::Begin(std::uint32_t slot) {
  // The getter may kill this tween and a new one may take the slot, so a live slot is not proof
  // enough; the generation is.
  const std::uint32_t generation = slots_[slot].generation;
  TweenValue start = Read(slot);
  if (!Alive(slot, generation)) return false;
  // Taken only after Read, because a getter that makes tweens can reallocate records_.
  Record& r = RecordOf(slot);
  const TweenValue& end = cold_[slot]->end;
  r.started = true;
  r.start = start;
  // An absolute end of 10 from 2 gives a change of 8; a relative end of 10 gives 10. A rotation
  // from 350 to 10 gives 20, but a relative rotation is not wrapped, so 720 makes two full turns.
  for (int i = 0; i < r.count; ++i) {
    if (r.relative)
      r.change[i] = end[i];
    else if (IsRotation(r.property))
      r.change[i] = DeltaAngle(start[i], end[i]);
    else
      r.change[i] = end[i] - start[i];
  }
  Refresh(r);
  return true;
}

void TweenManager::Apply(std::uint32_t slot, float eased, bool atEnd, Object* target) {
  const Record& r = RecordOf(slot);
  // Rotations end on start plus change instead of the given angle: 350 plus 20 writes 370, the
  // same orientation as 10, without a jump in the numbers.
  TweenValue v{};
  for (int i = 0; i < r.count; ++i) {
    // The exact end value at the end, free of rounding.
    if (atEnd && !r.relative && !IsRotation(r.property))
      v[i] = cold_[slot]->end[i];
    else
      v[i] = r.start[i] + r.change[i] * eased;
  }
  Write(slot, v, target);
}

// cb is held by value: a callback that kills its own tween frees the slot's copy.
void TweenManager::Invoke(Callback cb, const char* what) {
  if (!cb) return;
  Guard busy(invoking_);
  try {
    (*cb)();
  } catch (...) {
    Log::CurrentException(what);
  }
}

void TweenManager::Free(std::uint32_t slot) {
  Slot& s = slots_[slot];
  if (!s.live) return;
  s.live = false;
  // Ends every handle to this tween before the slot can be handed out again.
  ++s.generation;
  Record& r = records_[s.record];
  // Slot 0 marks the record dead until Compact drops it. fast must be cleared as well, since
  // Update tests it before looking at slot.
  r.slot = 0;
  r.fast = 0;
  ++dead_;
  free_.push_back(slot);
  --live_;
  // Dropped after the slot reads dead, so a callback destructor that
  // re-enters sees a consistent manager.
  Guard busy(invoking_);
  Cold& cold = *cold_[slot];
  // All are moved into locals before any is destroyed at return. A destructor that makes a tween
  // may get this very slot, and its new callbacks must not be wiped. The guard is destroyed last,
  // so it covers those destructors.
  auto get = std::move(cold.get);
  auto set = std::move(cold.set);
  auto a = std::move(cold.onStart), b = std::move(cold.onUpdate), c = std::move(cold.onComplete);
  auto d = std::move(cold.onValue);
}

// Ends a tween outside its normal course. A dead target turns completion into a plain drop without
// callbacks.
void TweenManager::Finish(std::uint32_t slot, bool complete) {
  if (!complete || !TargetAlive(RecordOf(slot))) {
    Free(slot);
    return;
  }
  const std::uint32_t generation = slots_[slot].generation;
  Cold& cold = *cold_[slot];
  // A tween completed before it started still needs its start value, as a relative end builds on
  // it. The start callback is not called on this path.
  if (!RecordOf(slot).started && (RecordOf(slot).property != TweenProperty::Custom || cold.get))
    if (!Begin(slot)) return;
  const Record& r = RecordOf(slot);
  if (r.property != TweenProperty::Custom || cold.set) Apply(slot, 1, true, ResolveIn(ObjectIdTable(), r.target));
  if (!Alive(slot, generation)) return;
  // Copied first because Free empties Cold. Both run after the slot is freed, so inside them the
  // tween already reads inactive and a further Kill does nothing.
  Callback update = cold.onUpdate, done = cold.onComplete;
  Free(slot);
  Invoke(update, "Tween update callback");
  Invoke(done, "Tween completion callback");
}

// One step of a tween in any state: delays, starts, callbacks, ends. Runs
// inside Update only, so records stay put; the array may grow.
void TweenManager::Step(const std::size_t i, float dt) {
  const std::uint32_t slot = records_[i].slot;
  if (!slot) return;
  const std::uint32_t generation = slots_[slot].generation;
  const ObjectIdTableSlots& objects = ObjectIdTable();
  // Valid until user code runs; after that it is fetched again by index, because new tweens may
  // have reallocated the array.
  Record* r = &records_[i];
  Object* target = nullptr;
  if (r->target) {
    target = ResolveIn(objects, r->target);
    // Destroying an object marks its components too.
    if (!target || target->IsPendingDestroy()) [[unlikely]] {
      Free(slot);
      return;
    }
  }
  Cold& cold = *cold_[slot];  // stays put; the slot's, while the generation holds
  float step = dt;
  if (cold.delay > 0) [[unlikely]] {
    cold.delay -= step;
    if (cold.delay > 0) return;
    // With 0.05 s of delay left and a dt of 0.08, the delay becomes -0.03 and the tween advances
    // by 0.03 in the same step.
    step = -cold.delay;  // time left over after the delay carries into the tween
    cold.delay = 0;
  }
  if (!r->started) [[unlikely]] {
    if (r->property != TweenProperty::Custom || cold.get) {
      if (!Begin(slot)) return;
    }
    r = &records_[i];
    // Begin has done this already, except for custom tweens without a getter, which skip it and
    // start from zeros.
    r->started = true;
    Refresh(*r);
    Invoke(cold.onStart, "Tween start callback");
    if (!Alive(slot, generation)) return;
    r = &records_[i];
    // Resolved again, since the getter or the start callback may have destroyed the object.
    target = r->target ? ResolveIn(objects, r->target) : nullptr;
    if (r->target && (!target || target->IsPendingDestroy())) {
      Free(slot);
      return;
    }
  }
  // A step of no time can start a tween but neither advances it nor calls its update callback.
  // Tweens without a positive duration pass through and complete.
  if (r->duration > 0 && !(step > 0)) return;  // no tween time passed
  r->elapsed += step;
  // Written as a negation so that a NaN duration also counts as done instead of running forever.
  const bool done = !(r->duration > 0) || r->elapsed >= r->duration;
  if (done) r->elapsed = r->duration > 0 ? r->duration : 0;
  const float eased = done ? 1.0f : Evaluate(static_cast<Ease>(r->ease), r->elapsed / r->duration);
  if (r->property != TweenProperty::Custom || cold.set) Apply(slot, eased, done, target);
  if (!Alive(slot, generation)) return;
  // Looks the record up by index, as the setter may have moved the array.
  if (!records_[i].hasUpdate && !done) return;
  Invoke(cold.onUpdate, "Tween update callback");
  if (!Alive(slot, generation) || !done) return;
  // Read after the update callback, so a completion callback set there still counts. It is taken
  // before Free empties Cold, and runs with the slot already available to tweens it makes.
  Callback complete = cold.onComplete;
  Free(slot);
  Invoke(std::move(complete), "Tween completion callback");
}

// Drops dead records, keeping the running order.
void TweenManager::Compact() {
  // Handles store slot numbers, so moving a record only requires updating its slot. With a dead
  // record between two live ones, the second moves from index 2 to 1 and its slot follows.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (!records_[i].slot) continue;
    if (kept != i) records_[kept] = records_[i];
    slots_[records_[kept].slot].record = static_cast<std::uint32_t>(kept);
    ++kept;
  }
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(kept), records_.end());
  dead_ = 0;
}

void TweenManager::Update(float dt) {
  if (updating_) return;  // no nested steps from inside a callback
  ++updating_;
  // Most steps move a started transform tween that does not end this frame
  // and has no callback to run (Record::fast); those take the short way
  // below, checking the target through the object table's generation before
  // touching it. Everything else, and every step of no time, goes through
  // Step. Tweens made meanwhile land past count and start at the next update.
  const ObjectIdTableSlots& table = ObjectIdTable();
  // Fixed before the loop, so tweens appended by callbacks are not stepped in this update.
  const std::size_t count = records_.size();
  // The short way needs a positive dt: it keeps the elapsed share strictly above 0, as kEaseCurves
  // requires.
  if (dt > 0) {
    const detail::ObjectTableSlot* objects = table.data();
    std::size_t objectCount = table.size();
    Record* r = records_.data();
    Record* end = r + count;
    for (; r != end; ++r) {
      if (r->fast) {
        const ObjectId id = r->target;
        const float elapsed = r->elapsed + dt;
        // The order of these tests matters: the object may be followed only after the index and
        // generation match. A tween that would reach its end here fails the last test and goes to
        // Step.
        if (id.index < objectCount && objects[id.index].generation == id.generation && !r->object->IsPendingDestroy() &&
            elapsed < r->duration) [[likely]] {
          // Stored only once the short way is certain; Step adds dt itself and would otherwise
          // count it twice.
          r->elapsed = elapsed;
          const float eased = kEaseCurves[r->ease](elapsed / r->duration);  // inside (0, 1)
          const Vector3 v{r->start[0] + r->change[0] * eased, r->start[1] + r->change[1] * eased,
                          r->start[2] + r->change[2] * eased};
          auto* tr = static_cast<Transform*>(r->object);
          if (r->fast == kFastLocalPosition)
            tr->set_localPosition(v);
          else
            tr->set_localScale(v);
          continue;
        }
      }
      if (!r->slot) continue;
      // Kept as an index across Step, which may reallocate the records and leave r and end
      // pointing at freed memory.
      const std::size_t i = static_cast<std::size_t>(r - records_.data());
      Step(i, dt);
      // A callback may have made tweens or objects.
      r = records_.data() + i, end = records_.data() + count;
      objects = table.data(), objectCount = table.size();
    }
  } else {
    // Indexes afresh on each pass, so growth of the array during Step does no harm.
    for (std::size_t i = 0; i < count; ++i)
      if (records_[i].slot) Step(i, dt);
  }
  --updating_;
  // Most frames end no tween: the compaction runs only after one ended.
  if (dead_) Compact();
}

std::size_t TweenManager::ActiveCount() const { return live_; }

int TweenManager::KillTarget(const Object* target, bool complete) {
  if (!target) return 0;
  ObjectId id = target->Id();
  // Handles are collected first, because completing a tween runs callbacks that may make or kill
  // others. One killed meanwhile is skipped by its generation, though it still counts in the
  // result; new ones are left running.
  std::vector<Tweener> found;
  for (std::uint32_t i = 1; i < slots_.size(); ++i)
    if (slots_[i].live && RecordOf(i).target == id) found.push_back(Tweener(this, i, slots_[i].generation));
  for (auto& t : found) t.Kill(complete);
  return static_cast<int>(found.size());
}

// Goes in slot order, not running order. Tweens made by completion callbacks during the call
// survive it.
void TweenManager::KillAll(bool complete) {
  std::vector<Tweener> found;
  for (std::uint32_t i = 1; i < slots_.size(); ++i)
    if (slots_[i].live) found.push_back(Tweener(this, i, slots_[i].generation));
  for (auto& t : found) t.Kill(complete);
}

// ---- The default manager: one per runtime ---------------------------------

namespace {
// Serves as a key by its address; the value is not read.
const char kTweenHook = 0;  // frame hooks belong to a runtime: once in each

struct RuntimeTweens {
  void Started() {
    // The hook captures this, so the object must stay at its address for as long as the hook can
    // run. Without a current world the step is skipped and no tween time passes.
    AddFrameHookOnce(&kTweenHook, FramePhase::Tweens, [this] {
      if (World* w = World::CurrentOrNull()) manager.Update(w->time().deltaTime);
    });
  }
  // What the callbacks hold (script functions) goes before the services
  // started earlier stop.
  void Stopping() noexcept { manager.KillAll(false); }
  TweenManager manager;
};
}  // namespace

TweenManager& Tweens() {
  // Never deleted, so code running during static destruction can still reach it.
  static auto* tweens = new RuntimeLocal<RuntimeTweens>("tweens");
  return tweens->Get().manager;
}

}  // namespace engine
