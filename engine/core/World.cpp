/*
 * Owns the objects, scenes, behaviours and routines of one world and drives them frame by frame.
 * RunFrame fixes the order: time, queued messages and scene loads first, then starts, fixed steps,
 * updates, routines and rendering hooks, and the deferred destroys last. Hooks may create, destroy
 * or switch objects at nearly any point, so the code walks copies made of handles and resolves
 * each one again after a hook has run. Behaviours keep their slot in behaviours_ while a pass
 * runs; removal leaves a null there until CompactBehaviours closes the gaps.
 */
#include "engine/core/World.h"

#include "engine/core/Application.h"
#include "engine/core/FrameHooks.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/RoutineTask.h"
#include "engine/core/RuntimeParts.h"

#include <algorithm>

namespace engine {
namespace {
constexpr int kMaxFixedSteps = 8;
// Bounds Start hooks that keep creating more behaviours; what is left stays in startQueue_ for the
// next RunStarts.
constexpr int kMaxStartRounds = 64;

// Calls a hook of a behaviour; an exception is logged and the frame goes on.
template <class F>
inline void Guard(Behaviour* b, const char* hook, F&& f) {
  Log::Guarded([b, hook] { return std::string(b->TypeName()) + "." + hook + " ('" + b->name() + "')"; }, f);
}
}  // namespace

namespace ApplicationInternal {
std::vector<std::pair<Notice, bool>> TakeNotices();
}

World::World(std::unique_ptr<Clock> clock) : clock_(std::move(clock)), routines_(*this) {
  startTime_ = lastFrame_ = clock_->Now();
  ddolScene_ = nextSceneHandle_++;
  scenes_[ddolScene_] = std::make_unique<Scene>(ddolScene_, "DontDestroyOnLoad");
  activeScene_ = nextSceneHandle_++;
  scenes_[activeScene_] = std::make_unique<Scene>(activeScene_, "Main");
  // The world stays tied to the parts it was made under: its frames and its destructor switch the
  // current world there, even if other parts serve by then.
  runtime_ = &detail::Parts();
  previous_ = runtime_->currentWorld;
  runtime_->currentWorld = this;
}

World::~World() {
  // A reference to the slot that World::Current() reads, so the assignments below change the
  // current world for the hooks and then put it back.
  World*& current = runtime_->currentWorld;
  World* saved = current;
  current = this;
  // Every object is destroyed with its hooks, as on quit.
  for (auto& [handle, scene] : scenes_) {
    // A copy, because DestroyObjectNow erases each root from the scene's own list.
    auto roots = scene->roots_;
    for (auto* t : roots)
      if (Object::Resolve(t->Id())) DestroyObjectNow(t->gameObject());
  }
  routines_.EndAll();
  objects_.clear();
  // If this world was current, the one it replaced returns; a different current world is left in
  // place.
  current = saved == this ? previous_ : saved;
}

World& World::Current() {
  World* w = detail::Parts().currentWorld;
  if (!w) throw std::logic_error("no engine world exists");
  return *w;
}

World* World::CurrentOrNull() { return detail::Parts().currentWorld; }

void World::MakeCurrent() { runtime_->currentWorld = this; }

// ---- time and the frame ----------------------------------------------------

void World::AdvanceTime() {
  double now = clock_->Now();
  // A clock that steps back yields a frame of zero length instead of negative time.
  double unscaled = std::max(0.0, now - lastFrame_);
  lastFrame_ = now;
  TimeState& t = time_;
  t.unscaledDeltaTime = static_cast<float>(unscaled);
  // The limit applies before the scale: with a maximum of 0.1 and a scale of 2, a stall of 0.5 s
  // advances game time by 0.2, while unscaledTime gains the full 0.5.
  t.deltaTime = static_cast<float>(std::min<double>(unscaled, t.maximumDeltaTime) * t.timeScale);
  t.time += t.deltaTime;
  t.unscaledTime += unscaled;
  t.realtimeSinceStartup = now - startTime_;
  t.timeSinceLevelLoad += t.deltaTime;
  ++t.frameCount;
}

bool World::RunFrame() {
  World*& current = runtime_->currentWorld;
  World* saved = current;
  current = this;
  double frameStart = clock_->Now();
  AdvanceTime();

  MainThread::Drain();
  Log::DeliverQueued();
  DeliverNotices();
  // Loads asked for by LoadScene wait until here, where none of this frame's behaviour passes is
  // under way, so no scene is torn down in the middle of one.
  DoPendingSceneLoad();
  RunFrameHooks(FramePhase::Early);
  RunFrameHooks(FramePhase::Input);

  // Runs before the fixed steps so that a new behaviour has its Start before its first
  // FixedUpdate; the second call below does the same for those that the steps created, ahead of
  // Update.
  RunStarts();
  fixedAccumulator_ += time_.deltaTime;
  int steps = 0;
  // With a fixed step of 0.02 and 0.05 accumulated, two steps run and 0.01 carries over to the
  // next frame. A fixed step of zero or less runs none.
  while (time_.fixedDeltaTime > 0 && fixedAccumulator_ >= time_.fixedDeltaTime && steps < kMaxFixedSteps) {
    // While this is set, Time::deltaTime() returns the fixed step, so code shared by FixedUpdate
    // and Update reads the right length.
    time_.inFixedStep = true;
    CallEachRunnable("FixedUpdate", [](Behaviour* b) { b->FixedUpdate(); });
    RunFrameHooks(FramePhase::FixedStep);
    time_.inFixedStep = false;
    time_.fixedTime += time_.fixedDeltaTime;
    fixedAccumulator_ -= time_.fixedDeltaTime;
    ++steps;
  }
  if (steps == kMaxFixedSteps) fixedAccumulator_ = 0;  // a long stall does not snowball

  RunStarts();
  CallEachRunnable("Update", [](Behaviour* b) { b->Update(); });
  RunFrameHooks(FramePhase::AfterUpdate);
  routines_.ResumeWaiting();
  RunFrameHooks(FramePhase::Tweens);
  CallEachRunnable("LateUpdate", [](Behaviour* b) { b->LateUpdate(); });
  RunFrameHooks(FramePhase::AfterLateUpdate);
  RunFrameHooks(FramePhase::Render);
  routines_.ResumeEndOfFrame();
  RunFrameHooks(FramePhase::EndOfFrame);
  // Objects passed to Destroy stay readable through all the hooks above. The compaction follows
  // because these destroys empty further slots.
  FinishDestroys();
  CompactBehaviours();
  routines_.DropFinished();

  bool goOn = !Application::QuitRequested();
  if (goOn) Cap(frameStart);
  // With no world current before the frame, this one stays current afterwards.
  current = saved ? saved : this;
  return goOn;
}

bool World::Step(double dt) {
  // Only a manual clock is moved by dt; with any other clock the frame takes its length from real
  // time.
  if (auto* m = manualClock()) m->Advance(dt);
  return RunFrame();
}

long long World::Run(long long frames) {
  long long n = 0;
  // A negative count runs until a quit is requested. The frame that saw the request is included in
  // the result.
  while (frames < 0 || n < frames) {
    ++n;
    if (!RunFrame()) break;
  }
  return n;
}

void World::Cap(double frameStart) {
  int fps = Application::TargetFrameRate();
  if (fps <= 0 || clock_->IsManual()) return;
  // The deadline counts from the start of the frame, so work is part of it: at 50 frames per
  // second, 5 ms of work leaves about 15 ms of sleep.
  clock_->SleepUntil(frameStart + 1.0 / fps);
}

// Only the behaviour's own fields (no second cache line per call), tested
// together: one branch instead of four.
inline bool World::IsRunnable(const Behaviour* b) {
  return b && (b->started_ & b->enabled_ & b->objectActive_ & !b->pendingDestroy_);
}

template <class F>
void World::ForEachRunnable(F&& f) {
  // While this is above zero CompactBehaviours does nothing, so indexes stay valid even if hooks
  // remove behaviours. f must not throw, or the count would stay raised; DeliverNotices wraps its
  // calls in Guard for that reason.
  ++iterating_;
  size_t n = behaviours_.size();  // behaviours added during the pass wait for the next frame
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = behaviours_[i];
    if (IsRunnable(b)) f(b);
  }
  --iterating_;
}

void World::RebuildRunnable() {
  runnable_.clear();
  // Each entry keeps its slot in behaviours_, so that CallEachRunnable can leave this list midway
  // and go on in the full one.
  for (size_t i = 0; i < behaviours_.size(); ++i)
    if (IsRunnable(behaviours_[i])) runnable_.push_back({behaviours_[i], i});
  runnableAt_ = changes_;
}

template <class F>
void World::CallEachRunnable(const char* hook, F&& call) {
  ++iterating_;
  const size_t n = behaviours_.size();  // behaviours added during the pass wait for the next frame
  // While nothing changes, the pass walks the list of runnable behaviours
  // made when something last changed; once a hook changes something, the
  // rest of the pass looks at each behaviour. A nested pass always looks.
  bool listed = iterating_ == 1;
  // Only the outermost pass may rebuild, since a nested one would replace the list that the outer
  // pass is still walking.
  if (listed && runnableAt_ != changes_) RebuildRunnable();
  const std::uint64_t seen = changes_;
  size_t k = 0, i = 0;  // next in runnable_, next in behaviours_
  // One guard for the whole pass: a hook that throws is logged and the pass
  // goes on after it, and a call that does not throw pays nothing for it.
  for (;;) {
    try {
      if (listed) {
        const size_t m = runnable_.size();
        // changes_ is compared before each call, so the first hook that changes something ends the
        // use of the list.
        for (; k < m && changes_ == seen; ++k) call(runnable_[k].behaviour);
        listed = false;
        // Resumes just behind the last behaviour called. With listed slots 0, 3 and 5 and a change
        // made by the call at 3, k is 2 and the scan goes on at slot 4. If the list was used up, i
        // becomes n and the pass ends.
        i = k == m ? n : (k == 0 ? 0 : runnable_[k - 1].index + 1);
      }
      for (; i < n; ++i) {
        Behaviour* b = behaviours_[i];
        if (IsRunnable(b)) call(b);
      }
      break;
    } catch (...) {
      // Steps past the behaviour that threw before the loop enters the try block again; otherwise
      // the same hook would be called without end.
      size_t at = listed ? runnable_[k++].index : i++;
      Behaviour* b = behaviours_[at];  // null once its own hook destroyed it
      auto name = [b, hook] {
        return b ? std::string(b->TypeName()) + "." + hook + " ('" + b->name() + "')"
                 : std::string("Behaviour.") + hook + " (destroyed by the hook)";
      };
      Log::CurrentExceptionNamed(name);
    }
  }
  --iterating_;
}

void World::RunStarts() {
  for (int round = 0; round < kMaxStartRounds && !startQueue_.empty(); ++round) {
    std::vector<Handle<Behaviour>> batch;
    // The swap leaves the queue empty, so behaviours queued by these Start hooks form the next
    // round and do not disturb this loop.
    batch.swap(startQueue_);
    for (auto& h : batch) {
      Behaviour* b = h.Get();
      if (!b) continue;
      // Cleared even if the checks below skip the behaviour, so one that is disabled now can be
      // queued again later.
      b->startQueued_ = false;
      if (b->started_ || b->pendingDestroy_ || !b->isActiveAndEnabled()) continue;
      // Set before the call, so a Start that throws is not repeated and the behaviour counts as
      // runnable from here on.
      b->started_ = true;
      OnBehaviourChanged();
      Guard(b, "Start", [b] { b->Start(); });
    }
  }
}

void World::QueueStart(Behaviour* b) {
  if (b->startQueued_ || b->started_) return;
  b->startQueued_ = true;
  startQueue_.emplace_back(b);
}

void World::OnBehaviourAdded(Behaviour* b) {
  // The stored slot lets removal find the entry without a search.
  b->listIndex_ = behaviours_.size();
  behaviours_.push_back(b);
  OnBehaviourChanged();
}

void World::OnBehaviourRemoved(Behaviour* b) {
  // The slot must still hold b, which makes a second removal harmless. The index of -1 set below
  // fails the bounds test as well.
  if (b->listIndex_ < behaviours_.size() && behaviours_[b->listIndex_] == b) {
    behaviours_[b->listIndex_] = nullptr;
    ++removedBehaviours_;
    OnBehaviourChanged();
  }
  b->listIndex_ = static_cast<size_t>(-1);
}

void World::CompactBehaviours() {
  // Waits until no pass is running, because closing the gaps shifts the slots that a pass counts
  // by.
  if (iterating_ || removedBehaviours_ == 0) return;
  std::erase(behaviours_, nullptr);
  for (size_t i = 0; i < behaviours_.size(); ++i) behaviours_[i]->listIndex_ = i;
  removedBehaviours_ = 0;
  OnBehaviourChanged();
}

// ---- notices ---------------------------------------------------------------

void World::RaiseNotice(Notice notice, bool value) { notices_.emplace_back(notice, value); }

void World::DeliverNotices() {
  auto raised = ApplicationInternal::TakeNotices();
  notices_.insert(notices_.end(), raised.begin(), raised.end());
  if (notices_.empty()) return;
  // Taken out of the member first, so a notice raised by one of these hooks waits for the next
  // delivery.
  auto batch = std::move(notices_);
  notices_.clear();
  for (const auto& entry : batch) {
    Notice notice = entry.first;  // plain copies: lambdas cannot capture structured bindings everywhere
    bool value = entry.second;
    if (notice == Notice::LowMemory) continue;  // Application's listeners had it already
    // Reaches only behaviours that are started, enabled and on active objects; the notice is not
    // kept for the others.
    ForEachRunnable([notice, value](Behaviour* b) {
      switch (notice) {
        case Notice::Focus:
          Guard(b, "OnApplicationFocus", [&] { b->OnApplicationFocus(value); });
          break;
        case Notice::Pause:
          Guard(b, "OnApplicationPause", [&] { b->OnApplicationPause(value); });
          break;
        case Notice::Quit:
          Guard(b, "OnApplicationQuit", [&] { b->OnApplicationQuit(); });
          break;
        case Notice::LowMemory:
          break;
      }
    });
  }
}

// ---- objects ---------------------------------------------------------------

GameObject* World::CreateGameObject(std::string name, Transform* parent) {
  auto owned = std::unique_ptr<GameObject>(new GameObject(*this, std::move(name)));
  GameObject* go = owned.get();
  objects_[go->Id().index] = std::move(owned);
  if (parent && Object::Resolve(parent->Id())) {
    // Linked directly and not through SetParent, since a new object has no old sibling list to
    // leave and no world placement to preserve.
    go->transform_->parent_ = parent;
    parent->children_.push_back(go->transform_);
    ++Transform::changeStamp_;
  } else {
    go->sceneHandle_ = activeScene_;
    scenes_.at(activeScene_)->roots_.push_back(go->transform_);
  }
  // With suppressActivation_ set the flag stays as constructed, and SetActiveInHierarchy does
  // nothing either, so no activation hooks run.
  if (!suppressActivation_) {
    bool parentActive = parent ? parent->gameObject()->activeInHierarchy() : true;
    go->activeInHierarchy_ = parentActive && go->activeSelf_;
  }
  return go;
}

Scene& World::SceneOf(const GameObject* go) {
  const Transform* t = go->transform_;
  while (t->parent_) t = t->parent_;
  // Only the root's handle counts; the one stored in a child may be out of date. An unknown handle
  // falls back to the active scene.
  auto it = scenes_.find(t->gameObject()->sceneHandle_);
  if (it == scenes_.end()) return *scenes_.at(activeScene_);
  return *it->second;
}

Scene* World::FindScene(int handle) {
  auto it = scenes_.find(handle);
  return it == scenes_.end() ? nullptr : it->second.get();
}

// Applies an activity change to one object, runs the hooks it causes and then descends. An object
// is active when its parent is and its own activeSelf_ is set, so an unchanged result also ends
// the descent: nothing below can differ.
void World::SetActiveInHierarchy(GameObject* go, bool parentActive) {
  if (suppressActivation_) return;
  bool active = parentActive && go->activeSelf_;
  if (active == go->activeInHierarchy_) return;
  go->activeInHierarchy_ = active;
  Handle<GameObject> self(go);
  std::vector<Handle<Behaviour>> behaviours;
  for (auto& c : go->components_)
    if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
      // All behaviours of the object get the new state before the first hook runs, so no hook
      // meets a half-switched object.
      b->objectActive_ = active;
      OnBehaviourChanged();
      behaviours.emplace_back(b);
    }
  for (auto& h : behaviours) {
    Behaviour* b = h.Get();
    // A hook may destroy a later behaviour or switch the object back. In the second case the
    // nested call has already dealt with the behaviours, and this loop must not undo it.
    if (!b || go->activeInHierarchy_ != active) continue;
    if (active) {
      if (!b->awoken_) {
        // Awake runs once, and even for a disabled behaviour; OnEnable also needs enabled_.
        // Setting the flag first keeps a nested activation from calling Awake again.
        b->awoken_ = true;
        Guard(b, "Awake", [b] { b->Awake(); });
      }
      // Resolved again because Awake may have destroyed the behaviour. enableCalled_ pairs the
      // hooks: OnDisable runs only after an OnEnable that it has not yet answered.
      if ((b = h.Get()) && b->enabled_ && !b->enableCalled_) {
        b->enableCalled_ = true;
        Guard(b, "OnEnable", [b] { b->OnEnable(); });
      }
      if ((b = h.Get()) && !b->started_) QueueStart(b);
    } else if (b->enableCalled_) {
      b->enableCalled_ = false;
      Guard(b, "OnDisable", [b] { b->OnDisable(); });
    }
  }
  if (!self) return;
  std::vector<Handle<GameObject>> kids;
  // Gathered after this object's hooks, so children they added are included; the check below skips
  // those destroyed or moved elsewhere in the meantime.
  for (auto* t : go->transform_->children_) kids.emplace_back(t->gameObject());
  for (auto& k : kids)
    if (GameObject* child = k.Get(); child && self && child->transform_->parent_ == go->transform_)
      SetActiveInHierarchy(child, go->activeInHierarchy_);
}

void World::NotifyParentChanged(GameObject* go) {
  // The whole list is collected before the first hook runs, because a hook may change the tree
  // being walked.
  std::vector<Handle<Behaviour>> list;
  go->Walk(true, [&](const GameObject& g) {
    for (auto& c : g.components_)
      if (auto* b = dynamic_cast<Behaviour*>(c.get())) list.emplace_back(b);
    return true;
  });
  for (auto& h : list)
    if (Behaviour* b = h.Get()) Guard(b, "OnTransformParentChanged", [b] { b->OnTransformParentChanged(); });
}

void World::Destroy(Object* object) {
  if (!object || object->pendingDestroy_) return;
  if (auto* go = dynamic_cast<GameObject*>(object)) {
    // Marks the whole subtree at once, so none of its behaviours runs again this frame, but only
    // the top object is queued. FinishDestroys does the actual work.
    go->Walk(true, [](const GameObject& g) {
      const_cast<GameObject&>(g).pendingDestroy_ = true;
      for (auto& c : g.components_) c->pendingDestroy_ = true;
      return true;
    });
  } else if (dynamic_cast<Transform*>(object)) {
    Log::Error("Destroying the Transform of '" + static_cast<Component*>(object)->name() +
               "' is not allowed; destroy the object instead");
    return;
  }
  object->pendingDestroy_ = true;
  destroyQueue_.emplace_back(object);
  OnBehaviourChanged();
}

void World::DestroyImmediate(Object* object) {
  if (!object) return;
  if (auto* go = dynamic_cast<GameObject*>(object))
    DestroyObjectNow(go);
  else if (auto* c = dynamic_cast<Component*>(object))
    DestroyComponentNow(c);
}

void World::FinishDestroys() {
  // Loops because OnDestroy hooks may queue more objects. A queued component whose object went
  // earlier no longer resolves and is skipped.
  while (!destroyQueue_.empty()) {
    std::vector<Handle<Object>> batch;
    batch.swap(destroyQueue_);
    for (auto& h : batch)
      if (Object* o = h.Get()) DestroyImmediate(o);
  }
}

void World::DestroyComponentNow(Component* c) {
  if (dynamic_cast<Transform*>(c)) {
    Log::Error("Destroying the Transform of '" + c->name() + "' is not allowed; destroy the object instead");
    return;
  }
  GameObject* go = c->gameObject();
  // Tells whether a hook has already destroyed this component, in which case the steps that remain
  // must not touch it.
  Handle<Component> h(c);
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    if (b->enableCalled_) {
      b->enableCalled_ = false;
      Guard(b, "OnDisable", [b] { b->OnDisable(); });
    }
    StopRoutines(b);
    // A behaviour that never had its Awake gets no OnDestroy.
    if (h && b->awoken_) Guard(b, "OnDestroy", [b] { b->OnDestroy(); });
  }
  if (!h || !go) return;
  auto& comps = go->components_;
  auto it = std::find_if(comps.begin(), comps.end(), [c](auto& p) { return p.get() == c; });
  if (it != comps.end()) {
    comps.erase(it);
    ++GameObject::componentsStamp_;
  }
}

void World::DestroyObjectNow(GameObject* root) {
  if (root->destroying_) return;
  auto collect = [root] {
    std::vector<Handle<GameObject>> all;
    root->Walk(true, [&](const GameObject& g) {
      all.emplace_back(&g);
      return true;
    });
    return all;
  };
  auto subtree = collect();
  // The flag makes a hook's attempt to destroy any of these objects again return at once, so the
  // loops below keep control of the teardown.
  for (auto& h : subtree) h->destroying_ = true;
  auto behavioursOf = [](GameObject* g) {
    std::vector<Handle<Behaviour>> out;
    for (auto& c : g->components_)
      if (auto* b = dynamic_cast<Behaviour*>(c.get())) out.emplace_back(b);
    return out;
  };
  // Two separate loops: every OnDisable in the subtree comes before the first OnDestroy, so an
  // OnDestroy hook still finds the other objects there but already disabled.
  for (auto& h : subtree)
    if (GameObject* g = h.Get())
      for (auto& hb : behavioursOf(g))
        if (Behaviour* b = hb.Get(); b && b->enableCalled_) {
          b->enableCalled_ = false;
          Guard(b, "OnDisable", [b] { b->OnDisable(); });
        }
  for (auto& h : subtree)
    if (GameObject* g = h.Get())
      for (auto& hb : behavioursOf(g))
        if (Behaviour* b = hb.Get()) {
          StopRoutines(b);
          if (b->awoken_) Guard(b, "OnDestroy", [b] { b->OnDestroy(); });
        }
  if (!Object::Resolve(root->Id())) return;
  // Children added by the hooks go with the rest.
  subtree = collect();
  auto& siblings = root->transform_->Siblings();
  // Only the top object has to leave a sibling list; the lists further down vanish with their
  // owners.
  siblings.erase(std::remove(siblings.begin(), siblings.end(), root->transform_), siblings.end());
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it)
    if (GameObject* g = it->Get()) objects_.erase(g->Id().index);
}

void World::DontDestroyOnLoad(GameObject* go) {
  if (!go) return;
  Transform* root = go->transform_;
  if (root->parent_) {
    Log::Warning("DontDestroyOnLoad only works for root objects; '" + go->name() + "' is a child");
    return;
  }
  auto& roots = SceneOf(go).roots_;
  roots.erase(std::remove(roots.begin(), roots.end(), root), roots.end());
  // Moving the root is enough, as SceneOf looks up the scene of the children through it.
  go->sceneHandle_ = ddolScene_;
  scenes_.at(ddolScene_)->roots_.push_back(root);
}

// Without a slash the name may match an object at any depth. A leading slash limits it to roots,
// so "/a" finds only a root named a. In "a/b" the first part must name a root and Transform::Find
// follows the rest; if that finds nothing active, later roots of the same name are tried.
GameObject* World::Find(std::string_view path) const {
  bool rooted = !path.empty() && path.front() == '/';
  if (rooted) path.remove_prefix(1);
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  for (auto& [handle, scene] : scenes_) {
    for (auto* t : scene->roots_) {
      if (slash != std::string_view::npos) {
        if (t->name() != first) continue;
        Transform* found = t->Find(path.substr(slash + 1));
        if (found && found->gameObject()->activeInHierarchy()) return found->gameObject();
        continue;
      }
      GameObject* hit = nullptr;
      t->gameObject()->Walk(false, [&](const GameObject& g) {
        if (g.name() == path) hit = const_cast<GameObject*>(&g);
        // Ends the walk at the first match, and after the root itself when the path began with a
        // slash.
        return hit == nullptr && !rooted;
      });
      if (hit && (!rooted || hit->transform()->parent() == nullptr)) return hit;
    }
  }
  return nullptr;
}

// ---- scenes ----------------------------------------------------------------

void World::RegisterScene(std::string name, SceneBuilder builder) {
  sceneBuilders_[std::move(name)] = std::move(builder);
}

void World::LoadScene(std::string name) { pendingSceneLoads_.push_back(std::move(name)); }

int World::AddSceneLoadedListener(std::function<void(Scene&)> fn) {
  // Shared by all worlds, so listener ids do not repeat between them.
  static int next = 1;
  sceneLoaded_.emplace_back(next, std::move(fn));
  return next++;
}

std::vector<GameObject*> Scene::GetRootGameObjects() const {
  std::vector<GameObject*> out;
  for (auto* t : roots_) out.push_back(t->gameObject());
  return out;
}

void World::DoPendingSceneLoad() {
  // A builder or listener that calls LoadScene extends this queue, so its scene is loaded within
  // the same call and replaces the one just built.
  while (!pendingSceneLoads_.empty()) {
    std::string name = pendingSceneLoads_.front();
    pendingSceneLoads_.erase(pendingSceneLoads_.begin());
    for (auto it = scenes_.begin(); it != scenes_.end();) {
      // The scene that survives loads is the only one left standing.
      if (it->first == ddolScene_) {
        ++it;
        continue;
      }
      auto roots = it->second->roots_;
      for (auto* t : roots)
        if (Object::Resolve(t->Id())) DestroyObjectNow(t->gameObject());
      it = scenes_.erase(it);
    }
    activeScene_ = nextSceneHandle_++;
    Scene& scene = *(scenes_[activeScene_] = std::make_unique<Scene>(activeScene_, name));
    time_.timeSinceLevelLoad = 0;
    auto builder = sceneBuilders_.find(name);
    // A name without a builder still gives an empty scene, and the listeners are told as usual.
    if (builder != sceneBuilders_.end())
      Log::Guarded([&name] { return "LoadScene('" + name + "')"; }, [&] { builder->second(scene); });
    // A copy, so a listener may register another one; the newcomer first hears of the next load.
    auto listeners = sceneLoaded_;
    for (auto& [id, fn] : listeners) Log::Guarded("sceneLoaded", [&] { fn(scene); });
  }
}

// ---- routines (the scheduler is RoutineScheduler.cpp) ------------------------

RoutineRef World::StartRoutine(Behaviour* owner, Routine routine) { return routines_.Start(owner, std::move(routine)); }
void World::StopRoutine(const RoutineRef& ref) { routines_.Stop(ref); }
// Both destroy paths call this before OnDestroy, so no routine goes on running for an owner that
// is gone.
void World::StopRoutines(const Behaviour* owner) { routines_.StopAll(owner); }
std::size_t World::RoutineCount() const { return routines_.Count(); }
void World::WaitNextFrame(Routine::Handle h) { routines_.WaitNextFrame(h); }
void World::WaitEndOfFrame(Routine::Handle h) { routines_.WaitEndOfFrame(h); }
void World::WaitTime(Routine::Handle h, double until, bool real) { routines_.WaitTime(h, until, real); }
void World::WaitCondition(Routine::Handle h, std::function<bool()> condition) {
  routines_.WaitCondition(h, std::move(condition));
}
void World::WaitTask(Routine::Handle h, std::shared_ptr<RoutineTask> task) { routines_.WaitTask(h, std::move(task)); }

// ---- Time ------------------------------------------------------------------

namespace Time {
float deltaTime() {
  auto& t = World::Current().time();
  return t.inFixedStep ? t.fixedDeltaTime : t.deltaTime;
}
float unscaledDeltaTime() { return World::Current().time().unscaledDeltaTime; }
float fixedDeltaTime() { return World::Current().time().fixedDeltaTime; }
float timeScale() { return World::Current().time().timeScale; }
// Negative scales become zero, so game time can stand still but not run backwards.
void set_timeScale(float s) { World::Current().time().timeScale = s < 0 ? 0 : s; }
double time() { return World::Current().time().time; }
double unscaledTime() { return World::Current().time().unscaledTime; }
double realtimeSinceStartup() { return World::Current().RealtimeSinceStartup(); }
double timeSinceLevelLoad() { return World::Current().time().timeSinceLevelLoad; }
long long frameCount() { return World::Current().time().frameCount; }
}  // namespace Time

}  // namespace engine
