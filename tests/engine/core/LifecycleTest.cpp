/*
 * Pins down the order in which a World calls behaviour hooks, and what creating, disabling,
 * destroying, finding, copying and scene loading do to objects. Probe appends one entry per hook
 * to the shared list g_calls, and the tests advance the world with Step and compare the list with
 * the expected sequence. Frame empties the list before stepping, so hooks that run at once, such
 * as Awake, have to be checked before the next Frame. The fixture switches fixed steps off, which
 * keeps FixedUpdate out of the expected lists.
 */
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace engine;

namespace {
// Global because probes, the coroutine in the frame table and the Mover type all append to it,
// which puts their calls in one common order.
std::vector<std::string> g_calls;

// Records every hook as "<name>.<Hook>", and runs an optional action in Update.
class Probe : public Behaviour {
 public:
  explicit Probe(std::string tag = "") : tag_(std::move(tag)) {}
  // Runs after the hook has been recorded, so whatever the action causes is listed behind
  // "Update".
  std::function<void(Probe&)> onUpdate;
  std::function<void(Probe&)> onStart;
  void Awake() override { Log("Awake"); }
  void OnEnable() override { Log("OnEnable"); }
  void Start() override {
    Log("Start");
    if (onStart) onStart(*this);
  }
  void FixedUpdate() override { Log("FixedUpdate"); }
  void Update() override {
    Log("Update");
    if (onUpdate) onUpdate(*this);
  }
  void LateUpdate() override { Log("LateUpdate"); }
  void OnDisable() override { Log("OnDisable"); }
  void OnDestroy() override { Log("OnDestroy"); }
  void OnTransformParentChanged() override { Log("ParentChanged"); }

 private:
  // Without a tag the object's name is read at the time of the call. Inside this class the name
  // Log means this method and hides the engine's logger.
  void Log(const char* hook) { g_calls.push_back((tag_.empty() ? name() : tag_) + "." + hook); }
  std::string tag_;
};

class LifecycleTest : public rttest::FreshRuntime {
 protected:
  void SetUp() override {
    g_calls.clear();
    world.time().fixedDeltaTime = 0;  // no fixed steps unless a test asks
  }
  // Returns a copy, so a later clear does not disturb a result already taken.
  std::vector<std::string> Frame() {
    g_calls.clear();
    world.Step(1.0 / 30);
    return g_calls;
  }
};

using Calls = std::vector<std::string>;

TEST_F(LifecycleTest, AddingToAnActiveObjectAwakesAndEnablesAtOnceAndStartsBeforeFirstUpdate) {
  GameObject* a = world.CreateGameObject("a");
  a->AddComponent<Probe>();
  // Checked without a Step, which shows that both hooks run inside AddComponent.
  EXPECT_EQ(g_calls, (Calls{"a.Awake", "a.OnEnable"}));
  EXPECT_EQ(Frame(), (Calls{"a.Start", "a.Update", "a.LateUpdate"}));
  // The second frame has no Start: it runs once per component.
  EXPECT_EQ(Frame(), (Calls{"a.Update", "a.LateUpdate"}));
}

TEST_F(LifecycleTest, FrameOrderTable) {
  // Each row: what happens during one object's Update, and the calls of the
  // next two frames.
  struct Row {
    const char* what;
    std::function<void(World&, Probe&)> action;
    Calls frame1, frame2;
  };
  // In the first row n wakes inside a's Update but gets neither Update nor LateUpdate in that
  // frame. In the next frame its Start comes before a's Update, so starting is a pass of its own
  // ahead of the updates.
  std::vector<Row> rows = {
      {"object created mid-Update starts next frame, before its first Update",
       [](World& w, Probe&) { w.CreateGameObject("n")->AddComponent<Probe>(); },
       {"a.Start", "a.Update", "n.Awake", "n.OnEnable", "a.LateUpdate"},
       {"n.Start", "a.Update", "n.Update", "a.LateUpdate", "n.LateUpdate"}},
      {"disabled during its own Update: OnDisable at once, no LateUpdate",
       [](World&, Probe& p) { p.set_enabled(false); },
       {"a.Start", "a.Update", "a.OnDisable"},
       {}},
      {"deactivated object: OnDisable, then no calls",
       [](World&, Probe& p) { p.gameObject()->SetActive(false); },
       {"a.Start", "a.Update", "a.OnDisable"},
       {}},
      {"destroyed during Update: no more calls, OnDisable and OnDestroy at the end of the frame",
       [](World& w, Probe& p) { w.Destroy(p.gameObject()); },
       {"a.Start", "a.Update", "a.OnDisable", "a.OnDestroy"},
       {}},
      {"a routine waiting for the next frame resumes after that frame's Update, before LateUpdate",
       [](World&, Probe& p) {
         // The routine runs up to its first co_await inside StartRoutine, hence "r.begin" within
         // a's Update. The lambda captures nothing, which matters because the closure is gone
         // after this statement while the suspended coroutine lives on.
         p.StartRoutine([]() -> Routine {
           g_calls.push_back("r.begin");
           co_await NextFrame{};
           g_calls.push_back("r.resumed");
         }());
       },
       {"a.Start", "a.Update", "r.begin", "a.LateUpdate"},
       {"a.Update", "r.resumed", "a.LateUpdate"}},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A new world per row keeps one row's objects out of the next row's lists.
    World w;
    w.time().fixedDeltaTime = 0;
    auto* p = w.CreateGameObject("a")->AddComponent<Probe>();
    // Limits the action to the first Update, so the second frame shows its after-effects and not a
    // repeat.
    bool done = false;
    p->onUpdate = [&](Probe& self) {
      if (!done) {
        done = true;
        row.action(w, self);
      }
    };
    // Drops Awake and OnEnable, which ran while the object was set up, so frame1 begins with
    // "a.Start".
    g_calls.clear();
    w.Step(1.0 / 30);
    EXPECT_EQ(g_calls, row.frame1);
    g_calls.clear();
    w.Step(1.0 / 30);
    EXPECT_EQ(g_calls, row.frame2);
  }
}

TEST_F(LifecycleTest, DestroyingALaterBehaviourDuringUpdateSkipsItsUpdate) {
  auto* a = world.CreateGameObject("a")->AddComponent<Probe>();
  GameObject* b = world.CreateGameObject("b");
  b->AddComponent<Probe>();
  // Uses up the Start calls, so the next frame shows updates alone.
  Frame();
  Handle<GameObject> hb(b);
  a->onUpdate = [&](Probe&) { world.Destroy(hb.Get()); };
  // b is still waiting to be destroyed when its turn comes, yet it gets neither Update nor
  // LateUpdate. Its OnDisable and OnDestroy follow at the end of the frame.
  EXPECT_EQ(Frame(), (Calls{"a.Update", "a.LateUpdate", "b.OnDisable", "b.OnDestroy"}));
  EXPECT_FALSE(hb);
}

TEST_F(LifecycleTest, InactiveObjectAwakesOnlyWhenActivated) {
  GameObject* parent = world.CreateGameObject("parent");
  parent->SetActive(false);
  // The child is active itself but sits under an inactive parent, and that is enough to hold back
  // Awake.
  GameObject* child = world.CreateGameObject("child", parent->transform());
  child->AddComponent<Probe>();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(Frame().empty());
  parent->SetActive(true);
  // Activating the parent wakes the child on the spot; Start still waits for the next frame.
  EXPECT_EQ(g_calls, (Calls{"child.Awake", "child.OnEnable"}));
  EXPECT_EQ(Frame(), (Calls{"child.Start", "child.Update", "child.LateUpdate"}));
}

TEST_F(LifecycleTest, ReparentingUnderAnInactiveParentDisablesAndNotifies) {
  GameObject* hidden = world.CreateGameObject("hidden");
  hidden->SetActive(false);
  GameObject* a = world.CreateGameObject("a");
  a->AddComponent<Probe>();
  Frame();
  g_calls.clear();
  a->transform()->SetParent(hidden->transform());
  // Order matters here: the behaviour is disabled before it hears about its new parent.
  EXPECT_EQ(g_calls, (Calls{"a.OnDisable", "a.ParentChanged"}));
  EXPECT_FALSE(a->activeInHierarchy());
  // Only the state in the hierarchy changed. The object's own flag stays set.
  EXPECT_TRUE(a->activeSelf());
}

TEST_F(LifecycleTest, FixedStepsFollowScaledTime) {
  world.time().fixedDeltaTime = 0.02f;
  world.CreateGameObject("a")->AddComponent<Probe>();
  Frame();  // starts; the first 1/30 s holds one fixed step
  g_calls.clear();
  world.Step(0.1);
  // 0.1 s holds five steps of 0.02 s. Adding the 0.0133 s left from the first frame gives 0.1133
  // s, which is still five.
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "a.FixedUpdate"), 5);
  // At scale zero no scaled time passes, so even a long frame yields no fixed step.
  world.time().timeScale = 0;
  g_calls.clear();
  world.Step(0.1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "a.FixedUpdate"), 0);
}

TEST_F(LifecycleTest, AnExceptionInAHookIsLoggedAndTheFrameGoesOn) {
  auto* a = world.CreateGameObject("a")->AddComponent<Probe>();
  world.CreateGameObject("b")->AddComponent<Probe>();
  auto* c = world.CreateGameObject("c")->AddComponent<Probe>();
  world.CreateGameObject("d")->AddComponent<Probe>();
  // A throwing Update costs a nothing else: it still gets its LateUpdate below.
  a->onUpdate = [](Probe&) { throw std::runtime_error("boom"); };
  // A hook that destroys its own object and then throws is named without it.
  c->onUpdate = [this](Probe& p) {
    world.DestroyImmediate(p.gameObject());
    throw std::runtime_error("gone");
  };
  std::vector<std::string> logged;
  // Other log types are filtered out, so the count below covers hook failures alone.
  Log::AddHandler([&](const LogMessage& m) {
    if (m.type == LogType::Exception) logged.push_back(m.text);
  });
  auto calls = Frame();
  // c is destroyed inside its own Update, so its OnDisable and OnDestroy appear there, d is still
  // updated after it, and c is missing from the LateUpdate pass.
  EXPECT_EQ(calls, (Calls{"a.Start", "b.Start", "c.Start", "d.Start", "a.Update", "b.Update", "c.Update", "c.OnDisable",
                          "c.OnDestroy", "d.Update", "a.LateUpdate", "b.LateUpdate", "d.LateUpdate"}));
  ASSERT_EQ(logged.size(), 2u);
  // The report names the hook and the object. For c the object no longer exists, so the text says
  // that instead of reading a name.
  EXPECT_EQ(logged[0], "Behaviour.Update ('a'): boom");
  EXPECT_EQ(logged[1], "Behaviour.Update (destroyed by the hook): gone");
}

TEST_F(LifecycleTest, HandlesReadNullAfterDestroyAndAreNeverReused) {
  std::vector<Handle<GameObject>> dead;
  for (int i = 0; i < 100; ++i) {
    GameObject* go = world.CreateGameObject("x");
    dead.emplace_back(go);
    world.DestroyImmediate(go);
  }
  std::vector<GameObject*> fresh;
  // Created after a hundred deaths, so any storage or id the world recycles would turn up among
  // these.
  for (int i = 0; i < 100; ++i) fresh.push_back(world.CreateGameObject("y"));
  for (auto& h : dead) {
    EXPECT_FALSE(h);
    EXPECT_EQ(h.Get(), nullptr);
    // Using a dead handle throws rather than following a stale pointer; Get is the way to test for
    // null without an exception.
    EXPECT_THROW((void)h->name(), NullObjectError);
    // Compares every dead id with every live one, so an old handle cannot come to refer to a new
    // object.
    for (auto* f : fresh) EXPECT_NE(h.Id(), f->Id());
  }
  // Deferred destroy: alive until the end of the frame.
  Handle<GameObject> later(fresh[0]);
  // The transform has a handle of its own, to show that components die together with their object.
  Handle<Transform> its(fresh[0]->transform());
  world.Destroy(fresh[0]);
  EXPECT_TRUE(later);
  world.Step(0.01);
  EXPECT_FALSE(later);
  EXPECT_FALSE(its);
}

TEST_F(LifecycleTest, DestroyingAParentDestroysItsChildrenAndComponents) {
  GameObject* root = world.CreateGameObject("root");
  GameObject* child = world.CreateGameObject("child", root->transform());
  auto* probe = child->AddComponent<Probe>();
  Handle<Probe> hp(probe);
  Handle<GameObject> hc(child);
  // Taken after everything is built, so the check measures the drop and does not depend on what
  // else is alive.
  size_t before = Object::LiveCount();
  world.DestroyImmediate(root);
  EXPECT_FALSE(hc);
  EXPECT_FALSE(hp);
  EXPECT_EQ(Object::LiveCount(), before - 5);  // two objects, two transforms, one probe
  // The probe has no tag, so this entry also shows that the object's name can still be read during
  // OnDestroy.
  EXPECT_EQ(g_calls.back(), "child.OnDestroy");
}

TEST_F(LifecycleTest, DestroyingOneComponentKeepsTheObject) {
  GameObject* a = world.CreateGameObject("a");
  auto* p = a->AddComponent<Probe>();
  world.DestroyImmediate(p);
  EXPECT_EQ(a->GetComponent<Probe>(), nullptr);
  // No frame runs in this test: Awake and OnEnable come from adding the component, the other two
  // from DestroyImmediate itself.
  EXPECT_EQ(g_calls, (Calls{"a.Awake", "a.OnEnable", "a.OnDisable", "a.OnDestroy"}));
}

TEST_F(LifecycleTest, ScenesAndSurvivors) {
  int built = 0;
  // The builder populates the scene when it is loaded, not when it is registered; built counts how
  // often it runs.
  world.RegisterScene("Town", [&](Scene& s) {
    ++built;
    world.CreateGameObject("townsfolk");
    EXPECT_EQ(s.name(), "Town");
  });
  GameObject* keeper = world.CreateGameObject("keeper");
  world.DontDestroyOnLoad(keeper);
  Handle<GameObject> gone(world.CreateGameObject("gone"));
  Handle<GameObject> kept(keeper);
  world.LoadScene("Town");
  EXPECT_TRUE(gone);  // takes effect next frame
  world.Step(0.1);
  // The load replaces ordinary objects, while the one passed to DontDestroyOnLoad is carried over.
  EXPECT_FALSE(gone);
  EXPECT_TRUE(kept);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(world.activeScene().name(), "Town");
  EXPECT_NE(GameObject::Find("townsfolk"), nullptr);
  // The 0.1 s of the step that performs the load is not counted towards the new scene.
  EXPECT_EQ(world.time().timeSinceLevelLoad, 0.0);
}

TEST_F(LifecycleTest, FindByNameAndPathAndComponentQueries) {
  GameObject* ui = world.CreateGameObject("UI");
  GameObject* panel = world.CreateGameObject("Panel", ui->transform());
  GameObject* button = world.CreateGameObject("Button", panel->transform());
  button->AddComponent<Probe>("button");
  GameObject* hidden = world.CreateGameObject("Hidden", ui->transform());
  hidden->AddComponent<Probe>("hidden");
  hidden->SetActive(false);

  // A bare name is matched at any depth; with slashes the argument is a path from the root.
  EXPECT_EQ(GameObject::Find("Button"), button);
  EXPECT_EQ(GameObject::Find("UI/Panel/Button"), button);
  EXPECT_EQ(GameObject::Find("Hidden"), nullptr);  // inactive objects are not found
  // Unlike the global search, looking among a transform's children also returns inactive ones.
  EXPECT_EQ(ui->transform()->Find("Hidden")->gameObject(), hidden);
  EXPECT_EQ(ui->transform()->Find("Panel/Nope"), nullptr);

  // By default the probe on the inactive object is left out; passing true includes it.
  EXPECT_EQ(ui->GetComponentsInChildren<Probe>().size(), 1u);
  EXPECT_EQ(ui->GetComponentsInChildren<Probe>(true).size(), 2u);
  // The search starts at the object itself, so it returns the button's own transform and not the
  // panel's.
  EXPECT_EQ(button->GetComponentInParent<Transform>(), button->transform());
  EXPECT_NE(ui->GetComponentInChildren<Probe>(), nullptr);
  // The button lies below UI, so this would close a loop. The refusal is a false return value, not
  // an exception.
  EXPECT_FALSE(ui->transform()->SetParent(button->transform()));  // no cycles
}

TEST_F(LifecycleTest, InstantiateCopiesRegisteredComponentsAndRunsAwake) {
  struct Mover : Behaviour {
    float speed = 1;
    void Awake() override { g_calls.push_back("Mover.Awake"); }
  };
  // Ties a name to the type and to its member, which is what lets SetField write speed by name and
  // check the type of the value.
  ComponentRegistry::Register<Mover>("Mover").Field("speed", &Mover::speed);
  GameObject* src = world.CreateGameObject("Unit");
  src->transform()->set_localPosition({1, 2, 3});
  auto* m = src->AddComponent<Mover>();
  // 2.5 differs from the default of 1, so finding it in the copy proves that the value was copied
  // and not merely default-constructed.
  ComponentRegistry::SetField(*m, "speed", FieldValue{2.5});
  world.CreateGameObject("Child", src->transform());
  // Removes the Awake of the source, so the single entry expected later belongs to the copy.
  g_calls.clear();

  GameObject* copy = GameObject::Instantiate(*src);
  EXPECT_EQ(copy->name(), "Unit(Clone)");
  EXPECT_EQ(copy->transform()->localPosition(), Vector3(1, 2, 3));
  ASSERT_NE(copy->GetComponent<Mover>(), nullptr);
  EXPECT_NE(copy->GetComponent<Mover>(), m);
  EXPECT_FLOAT_EQ(copy->GetComponent<Mover>()->speed, 2.5f);
  EXPECT_EQ(copy->transform()->childCount(), 1);
  EXPECT_EQ(g_calls, (Calls{"Mover.Awake"}));
  // A value of the wrong type and an unknown field name are both refused with the same exception
  // type.
  EXPECT_THROW(ComponentRegistry::SetField(*m, "speed", FieldValue{std::string("fast")}), std::invalid_argument);
  EXPECT_THROW(ComponentRegistry::SetField(*m, "nope", FieldValue{1.0}), std::invalid_argument);
}
}  // namespace

TEST_F(LifecycleTest, WhatAHookChangesDuringAPassHoldsForTheRestOfThatPass) {
  auto* a = world.CreateGameObject("a")->AddComponent<Probe>();
  auto* b = world.CreateGameObject("b")->AddComponent<Probe>();
  auto* c = world.CreateGameObject("c")->AddComponent<Probe>();
  auto* d = world.CreateGameObject("d")->AddComponent<Probe>();
  auto* e = world.CreateGameObject("e")->AddComponent<Probe>();
  Frame();
  // c is disabled a frame ahead, so that its OnDisable and the Start calls are out of the list
  // before the real check.
  c->set_enabled(false);
  Frame();
  // a, early in the pass, disables b, enables c again, destroys d and hides e.
  a->onUpdate = [&](Probe&) {
    b->set_enabled(false);
    c->set_enabled(true);
    world.DestroyImmediate(d->gameObject());
    e->gameObject()->SetActive(false);
    a->onUpdate = nullptr;
  };
  // c is enabled before its turn in the pass and so still gets its Update, without a second Start.
  // b, d and e lose theirs although they were eligible when the pass began.
  EXPECT_EQ(Frame(), (Calls{"a.Update", "b.OnDisable", "c.OnEnable", "d.OnDisable", "d.OnDestroy", "e.OnDisable",
                            "c.Update", "a.LateUpdate", "c.LateUpdate"}));
  // The action has been cleared, so this frame shows that the changes last beyond the pass that
  // made them.
  EXPECT_EQ(Frame(), (Calls{"a.Update", "c.Update", "a.LateUpdate", "c.LateUpdate"}));
}
