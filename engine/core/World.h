#pragma once
// The world: objects, scenes, time and the frame loop. One frame runs, in order:
//   1. work queued from other threads, queued log messages, application
//      notices, a pending scene load
//   2. Early frame hooks (web transfers), then input
//   3. Start of behaviours not yet started, fixed steps (FixedUpdate, physics)
//   4. Start again (for objects made in fixed steps), Update
//   5. routines waiting on frames, time, conditions and operations
//   6. tweens, LateUpdate, cameras in depth order
//   7. end-of-frame routines, EndOfFrame hooks
//   8. deferred destroys, then the frame-rate cap (real clock only)
// A behaviour created during a frame gets its Start at the next Start pass,
// always before its first Update. An object marked for destroy gets no more
// frame calls and is removed at step 8.
#include "engine/core/Clock.h"
#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "engine/core/RoutineScheduler.h"
#include "engine/core/Scene.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

namespace detail {
struct RuntimeParts;
}

struct TimeState {
  float deltaTime = 0;
  float unscaledDeltaTime = 0;
  float fixedDeltaTime = 0.02f;
  float maximumDeltaTime = 1.0f / 3.0f;
  float timeScale = 1;
  double time = 0;
  double unscaledTime = 0;
  double fixedTime = 0;
  double realtimeSinceStartup = 0;
  double timeSinceLevelLoad = 0;
  long long frameCount = 0;
  bool inFixedStep = false;
};

enum class Notice { Focus, Pause, Quit, LowMemory };

class World {
 public:
  // Becomes the current world until destroyed (or another is made current).
  explicit World(std::unique_ptr<Clock> clock = std::make_unique<ManualClock>());
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  static World& Current();  // throws if there is none
  static World* CurrentOrNull();
  void MakeCurrent();

  // One frame, in the documented order. Returns false once quit was asked.
  bool RunFrame();
  // With a manual clock: advance by dt, then run one frame.
  bool Step(double dt);
  // Frames until quit or frames ran out (frames < 0: unbounded).
  long long Run(long long frames);

  Clock& clock() { return *clock_; }
  ManualClock* manualClock() { return clock_->IsManual() ? static_cast<ManualClock*>(clock_.get()) : nullptr; }
  TimeState& time() { return time_; }
  double RealtimeSinceStartup() const { return clock_->Now() - startTime_; }

  // Objects.
  GameObject* CreateGameObject(std::string name, Transform* parent = nullptr);
  void Destroy(Object* object);           // deferred to the end of the frame
  void DestroyImmediate(Object* object);  // now (not from inside that object's own hooks' callers)
  void DontDestroyOnLoad(GameObject* object);
  GameObject* Find(std::string_view nameOrPath) const;

  // Scenes. LoadScene takes effect at the start of the next frame: every
  // object of the loaded scenes except the survivors is destroyed, then the
  // scene's builder (if one is registered under that name) fills the new one.
  using SceneBuilder = std::function<void(Scene&)>;
  void RegisterScene(std::string name, SceneBuilder builder);
  void LoadScene(std::string name);
  Scene& activeScene() { return *scenes_.at(activeScene_); }
  Scene& dontDestroyScene() { return *scenes_.at(ddolScene_); }
  Scene* FindScene(int handle);
  int AddSceneLoadedListener(std::function<void(Scene&)> fn);

  // Notices raised by Application, handed to behaviours at the next frame.
  void RaiseNotice(Notice notice, bool value = false);

  // Routines (used by Behaviour and the awaitables).
  RoutineRef StartRoutine(Behaviour* owner, Routine routine);
  void StopRoutine(const RoutineRef& ref);
  void StopRoutines(const Behaviour* owner);
  std::size_t RoutineCount() const;

  // Behaviours (used by GameObject and Behaviour).
  void OnBehaviourAdded(Behaviour* b);
  void OnBehaviourRemoved(Behaviour* b);
  void QueueStart(Behaviour* b);
  // A behaviour's started, enabled, active or destroy state changed (or one
  // came or went): the frame loop's list of runnable ones is out of date.
  void OnBehaviourChanged() { ++changes_; }

  // Waits of the awaitables.
  void WaitNextFrame(Routine::Handle h);
  void WaitEndOfFrame(Routine::Handle h);
  void WaitTime(Routine::Handle h, double until, bool real);
  void WaitCondition(Routine::Handle h, std::function<bool()> condition);
  void WaitTask(Routine::Handle h, std::shared_ptr<RoutineTask> task);

 private:
  friend class GameObject;
  friend class Transform;
  void AdvanceTime();
  void DeliverNotices();
  void DoPendingSceneLoad();
  void RunStarts();
  template <class F>
  void ForEachRunnable(F&& f);
  template <class F>
  void CallEachRunnable(const char* hook, F&& call);
  static bool IsRunnable(const Behaviour* b);
  void RebuildRunnable();
  void FinishDestroys();
  void CompactBehaviours();
  void DestroyObjectNow(GameObject* go);
  void DestroyComponentNow(Component* c);
  void SetActiveInHierarchy(GameObject* go, bool parentActive);
  void NotifyParentChanged(GameObject* go);
  void Cap(double frameStart);
  Scene& SceneOf(const GameObject* go);

  std::unique_ptr<Clock> clock_;
  double startTime_ = 0, lastFrame_ = 0;
  TimeState time_;

  std::unordered_map<std::uint32_t, std::unique_ptr<GameObject>> objects_;
  std::vector<Behaviour*> behaviours_;  // creation order; null once removed
  std::size_t removedBehaviours_ = 0;
  struct Runnable {
    Behaviour* behaviour;
    std::size_t index;  // in behaviours_
  };
  std::vector<Runnable> runnable_;  // as of change count runnableAt_
  std::uint64_t changes_ = 1, runnableAt_ = 0;
  int iterating_ = 0;
  std::vector<Handle<Behaviour>> startQueue_;
  std::vector<Handle<Object>> destroyQueue_;

  std::map<int, std::unique_ptr<Scene>> scenes_;
  int nextSceneHandle_ = 1, activeScene_ = 0, ddolScene_ = 0;
  std::unordered_map<std::string, SceneBuilder> sceneBuilders_;
  std::vector<std::string> pendingSceneLoads_;
  std::vector<std::pair<int, std::function<void(Scene&)>>> sceneLoaded_;

  std::vector<std::pair<Notice, bool>> notices_;  // main thread; Application queues cross-thread ones

  RoutineScheduler routines_;
  detail::RuntimeParts* runtime_ = nullptr;  // the runtime this world belongs to
  World* previous_ = nullptr;
  int suppressActivation_ = 0;  // Instantiate builds its copy inactive
  double fixedAccumulator_ = 0;
};

// Time of the current world.
namespace Time {
float deltaTime();
float unscaledDeltaTime();
float fixedDeltaTime();
float timeScale();
void set_timeScale(float s);
double time();
double unscaledTime();
double realtimeSinceStartup();
double timeSinceLevelLoad();
long long frameCount();
}  // namespace Time

}  // namespace engine
