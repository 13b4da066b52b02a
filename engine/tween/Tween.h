#pragma once
// Tweens: a value of an engine object (or a plain number) eased from its
// current value to an end value over a duration of game time.
//
//   auto t = engine::Tweens().LocalScale(tr, {0.9f, 0.9f, 0.9f}, 0.2f)
//                .SetEase(engine::Ease::OutBack).OnComplete([] { ... });
//
// Rules:
// - A new tween does nothing until the next update of its manager, so the
//   settings chained after creating it apply before it starts. The start
//   value (and a relative end) is read when the delay has run out.
// - A duration <= 0 completes at its first update, never inside the call
//   that made it.
// - The target is checked alive at every step; once it is destroyed (or
//   marked for destroy) the tween is dropped without callbacks.
// - Handles are generation-checked: every operation on a completed or
//   killed tween does nothing, and a slot's next tween never answers to an
//   old handle.
// - A callback that throws is logged; the tween goes on.
// - Rotations ease their Euler angles, each axis the short way round.
// The default manager (one per runtime) steps in the frame's tween phase
// (after routines, before LateUpdate and before the deferred destroys) with
// the scaled delta.
#include "engine/core/Object.h"
#include "engine/math/Vector.h"
#include "engine/tween/Ease.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class Transform;
class TweenManager;

// A handle to a tween; copyable, never dangling, even past its manager.
class Tweener {
 public:
  Tweener() = default;

  // Not yet completed or killed.
  bool IsActive() const;
  bool IsPlaying() const;  // active and past its delay
  float Elapsed() const;   // seconds of tween time so far (0 while delayed)
  float Duration() const;

  Tweener& SetEase(Ease ease);
  Tweener& SetEase(int ease);  // an unknown number eases linearly (logged once per number)
  Tweener& SetDelay(float seconds);
  Tweener& SetRelative(bool relative = true);
  Tweener& OnStart(std::function<void()> fn);
  Tweener& OnUpdate(std::function<void()> fn);
  Tweener& OnComplete(std::function<void()> fn);
  // Stops the tween and frees it; with complete, first writes the end value,
  // calls the update callback once and then the completion callback.
  void Kill(bool complete = false);

  bool operator==(const Tweener&) const = default;

 private:
  friend class TweenManager;
  Tweener(TweenManager* m, std::uint32_t index, std::uint32_t generation);
  // The manager while it lives, else null.
  TweenManager* Manager() const;
  TweenManager* manager_ = nullptr;
  std::uint64_t serial_ = 0;  // manager_'s, told apart from a later one at the same address
  std::uint32_t index_ = 0;
  std::uint32_t generation_ = 0;
};

// What a tween reads and writes: up to four numbers.
using TweenValue = std::array<float, 4>;

enum class TweenProperty : std::uint8_t {
  Custom,    // getter and setter functions
  Position,  // transform world position
  LocalPosition,
  LocalScale,
  Rotation,       // world Euler angles
  LocalRotation,  // local Euler angles
  Number,         // a number held by the tween itself
};

class TweenManager {
 public:
  TweenManager();
  ~TweenManager();
  TweenManager(const TweenManager&) = delete;
  TweenManager& operator=(const TweenManager&) = delete;

  // Transform tweens. axes selects the components written (bit 0 x, 1 y,
  // 2 z); the others keep whatever they hold at each step.
  Tweener Position(Transform* target, Vector3 end, float duration, unsigned axes = 7);
  Tweener LocalPosition(Transform* target, Vector3 end, float duration, unsigned axes = 7);
  Tweener LocalScale(Transform* target, Vector3 end, float duration, unsigned axes = 7);
  Tweener Rotation(Transform* target, Vector3 endEuler, float duration);
  Tweener LocalRotation(Transform* target, Vector3 endEuler, float duration);
  // A number owned by the tween, from from to to; onValue gets each new value.
  Tweener Number(float from, float to, float duration, std::function<void(float)> onValue);
  // Anything else: count numbers through get and set. The tween stops when
  // owner (if given) is gone.
  Tweener Custom(int count, std::function<TweenValue()> get, std::function<void(const TweenValue&)> set, TweenValue end,
                 float duration, const Object* owner = nullptr);
  // A call after seconds of game time, on the tween clock (so in the tween
  // phase, before deferred destroys). Killing the handle cancels it.
  Tweener DelayedCall(float seconds, std::function<void()> fn, const Object* owner = nullptr);

  // One step of every running tween by dt seconds.
  void Update(float dt);
  // Tweens made during an update start at the next one.
  std::size_t ActiveCount() const;
  // Kills every tween on target (a Transform or any Object given as owner).
  int KillTarget(const Object* target, bool complete = false);
  void KillAll(bool complete = false);

 private:
  friend class Tweener;
  using Callback = std::shared_ptr<std::function<void()>>;
  // What a step reads, one cache line per tween, kept densely in running
  // order so an update streams through them; the rest lives in Cold.
  // Records move only when the array is compacted after an update.
  struct alignas(64) Record {
    Object* object = nullptr;  // the target; valid while its table entry keeps target's generation
    ObjectId target;
    float elapsed = 0, duration = 0;
    std::uint32_t slot = 0;  // the handle's slot; 0 once the tween is dead
    // Which short step applies (kFast*), or 0 for the full one: set whenever
    // what decides it changes.
    std::uint8_t fast = 0;
    std::uint8_t ease = static_cast<std::uint8_t>(Ease::Unset);  // a known ease number
    TweenProperty property : 3 = TweenProperty::Custom;
    bool started : 1 = false;
    bool hasUpdate : 1 = false;  // an update callback is set
    bool relative : 1 = false;
    std::uint8_t axes : 4 = 7;
    std::uint8_t count : 4 = 0;  // numbers in use
    TweenValue start{}, change{};
  };
  static_assert(sizeof(Record) == 64);
  // A handle's way to its record.
  struct Slot {
    std::uint32_t generation = 1;
    std::uint32_t record = 0;
    bool live = false;
  };
  // Read when a tween starts or ends, or a callback runs.
  struct Cold {
    float delay = 0;
    TweenValue end{};
    std::function<TweenValue()> get;
    std::function<void(const TweenValue&)> set;
    std::shared_ptr<std::function<void(float)>> onValue;  // Number tweens
    Callback onStart, onUpdate, onComplete;
  };

  Tweener Make(TweenProperty p, const Object* target, int count, TweenValue end, float duration);
  Record* Find(const Tweener& t);
  const Record* Find(const Tweener& t) const;
  Record& RecordOf(std::uint32_t slot) { return records_[slots_[slot].record]; }
  bool Alive(std::uint32_t slot, std::uint32_t generation) const {
    return slots_[slot].live && slots_[slot].generation == generation;
  }
  static void Refresh(Record& r);
  bool TargetAlive(const Record& r) const;
  TweenValue Read(std::uint32_t slot);
  void Write(std::uint32_t slot, const TweenValue& v, Object* target);
  bool Begin(std::uint32_t slot);  // reads the start value; false when the tween died meanwhile
  void Apply(std::uint32_t slot, float eased, bool atEnd, Object* target);
  // Runs one callback guarded; the tween may be gone afterwards.
  void Invoke(Callback cb, const char* what);
  void Step(std::size_t record, float dt);
  void Free(std::uint32_t slot);
  void Finish(std::uint32_t slot, bool complete);
  void Compact();

  const std::uint64_t serial_;
  std::vector<Record> records_;                 // running order; dead ones until compacted
  std::vector<Slot> slots_{1};                  // slot 0 is never used
  std::vector<std::unique_ptr<Cold>> cold_{1};  // by slot; stable while callbacks run
  std::vector<std::uint32_t> free_;
  int updating_ = 0;
  int invoking_ = 0;      // callbacks running outside an update: records must stay put
  std::size_t dead_ = 0;  // dead records not yet compacted away
  std::size_t live_ = 0;
};

// The current runtime's manager, stepped in every frame of that runtime's
// tween phase; a runtime's tweens end with it. Without a runtime, one for
// the process.
TweenManager& Tweens();

}  // namespace engine
