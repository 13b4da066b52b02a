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
// The default manager steps in the frame's tween phase (after routines,
// before LateUpdate and before the deferred destroys) with the scaled delta.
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

// A handle to a tween; copyable, never dangling.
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
  Tweener(TweenManager* m, std::uint32_t index, std::uint32_t generation)
      : manager_(m), index_(index), generation_(generation) {}
  TweenManager* manager_ = nullptr;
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
  TweenManager() = default;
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
  // What a step reads, one cache line per tween; the rest lives in Cold.
  struct alignas(64) Slot {
    std::uint32_t generation = 1;
    // live, started, hasUpdate and axes are adjacent: a step tests them as one word.
    bool live = false;
    bool started = false;
    bool hasUpdate = false;  // an update callback is set
    std::uint8_t axes = 7;
    bool relative = false;
    TweenProperty property = TweenProperty::Custom;
    std::uint8_t count = 0;  // numbers in use
    std::uint8_t ease = static_cast<std::uint8_t>(Ease::Unset);
    float duration = 0, delay = 0, elapsed = 0;
    ObjectId target;
    TweenValue start{}, change{};
  };
  static_assert(sizeof(Slot) == 64);
  // Read when a tween starts or ends, or a callback runs.
  struct Cold {
    TweenValue end{};
    std::function<TweenValue()> get;
    std::function<void(const TweenValue&)> set;
    std::shared_ptr<std::function<void(float)>> onValue;  // Number tweens
    Callback onStart, onUpdate, onComplete;
  };

  Tweener Make(TweenProperty p, const Object* target, int count, TweenValue end, float duration);
  Slot* Find(const Tweener& t);
  const Slot* Find(const Tweener& t) const;
  bool TargetAlive(const Slot& s) const;
  TweenValue Read(std::uint32_t index) const;
  void Write(std::uint32_t index, const TweenValue& v, Object* target);
  void Begin(std::uint32_t index);  // reads the start value
  void Apply(std::uint32_t index, float eased, bool atEnd, Object* target);
  // Runs one callback of slot index guarded; the slot may be gone afterwards.
  void Invoke(Callback cb, const char* what);
  struct Entry;
  void Step(Entry e, float dt);
  static bool ShortWayFlags(const Slot& s);
  void Free(std::uint32_t index);
  void Finish(std::uint32_t index, bool complete);

  std::vector<Slot> slots_{1};                  // slot 0 is never used
  std::vector<std::unique_ptr<Cold>> cold_{1};  // by slot; stable while callbacks run
  std::vector<std::uint32_t> free_;
  struct Entry {
    std::uint32_t index, generation;
  };
  std::vector<Entry> running_, added_;
  int updating_ = 0;
  bool freed_ = false;  // a slot went dead since the running list was last swept
  std::size_t live_ = 0;
};

// The default manager, stepped in every frame's tween phase.
TweenManager& Tweens();

}  // namespace engine
