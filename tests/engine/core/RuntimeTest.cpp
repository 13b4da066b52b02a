/*
 * Checks what a Runtime owns and how it takes over: while one is alive, Config, Log, Application,
 * the frame hooks and World::Current work on its parts, and its destruction brings back those of
 * the runtime before it. Worker and Recorder write into one event list, so the order of service
 * starts, world teardown and service stops can be compared as a whole. Other tests cover a service
 * that fails to start, threads that keep logging while runtimes change, and the state used when no
 * runtime was made.
 */
#include "engine/core/Application.h"
#include "engine/core/Config.h"
#include "engine/core/FrameHooks.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Runtime.h"
#include "engine/core/World.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace engine;

namespace {
// Recorder is built by AddComponent without arguments, so it finds its list through this pointer.
// It must point to a live vector whenever a Recorder is destroyed.
std::vector<std::string>* g_events = nullptr;

struct Recorder : Behaviour {
  void OnDestroy() override { g_events->push_back("world: OnDestroy"); }
};

// A service with a worker thread that runs until stopped.
class Worker : public RuntimeService {
 public:
  // Events are added in Start and Stop, not on the thread that Start launches, so the list needs
  // no lock against that thread.
  Worker(std::string name, std::vector<std::string>& events) : name_(std::move(name)), events_(events) {}
  const char* Name() const override { return name_.c_str(); }
  void Start() override {
    events_.push_back(name_ + ": start");
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!stop_) {
        Log::Info(name_ + " working");  // a worker may log until it is joined
        // Waiting releases the mutex, which lets Stop set the flag. The 1 ms limit keeps the
        // thread logging even when nobody notifies it.
        cv_.wait_for(lock, std::chrono::milliseconds(1));
      }
    });
  }
  void Stop() noexcept override {
    {
      // The flag changes under the mutex, so the thread cannot miss it between testing stop_ and
      // starting to wait. The block ends before join because the thread must take the mutex again
      // to leave its wait; holding it here would deadlock.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    // Added after the join, so this entry also proves that the thread has ended.
    events_.push_back(name_ + ": stop");
  }

 private:
  std::string name_;
  std::vector<std::string>& events_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
};

RuntimeOptions Quiet() {
  RuntimeOptions o;
  o.echo = false;
  return o;
}
}  // namespace

TEST(RuntimeTest, AFreshRuntimeHasFreshPartsAndTheOuterOnesComeBackWhenItStops) {
  Runtime outer(Quiet());
  Config::Set("k", "outer");
  std::vector<std::string> outerLog;
  Log::AddHandler([&](const LogMessage& m) { outerLog.push_back(m.text); });
  int hookRuns = 0;
  AddFrameHook(FramePhase::AfterUpdate, [&] { ++hookRuns; });
  Application::SetPersistentDataPath("/data/outer");
  Handle<GameObject> outerObject(outer.world().CreateGameObject("outer"));
  // The quit request is made on the outer runtime before the inner one exists. The inner world's
  // Step must still return true, and the outer one's returns false later.
  Application::Quit();
  {
    RuntimeOptions o = Quiet();
    o.settings = {"k=inner", "only=inner"};
    Runtime inner(std::move(o));
    EXPECT_EQ(&World::Current(), &inner.world());
    EXPECT_EQ(Config::Get("k"), "inner");
    EXPECT_EQ(Application::PersistentDataPath(), "");
    EXPECT_FALSE(outerObject) << "handles of another runtime do not resolve in this one";
    Log::Error("inner line");
    EXPECT_TRUE(inner.world().Step(0.1)) << "the outer runtime's quit request is not this one's";
    EXPECT_EQ(hookRuns, 0);
  }
  EXPECT_EQ(&World::Current(), &outer.world());
  EXPECT_EQ(Config::Get("k"), "outer");
  EXPECT_FALSE(Config::Find("only"));
  EXPECT_EQ(Application::PersistentDataPath(), "/data/outer");
  EXPECT_TRUE(outerObject);
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty vector.
  EXPECT_TRUE(outerLog.empty()) << outerLog.front();
  EXPECT_FALSE(outer.world().Step(0.1));
  // The hook ran once, in the step just above: a step that returns false because of the quit
  // request still runs its AfterUpdate hooks.
  EXPECT_EQ(hookRuns, 1);
}

TEST(RuntimeTest, StopDestroysTheWorldThenStopsServicesInReverseJoiningTheirThreads) {
  std::vector<std::string> events;
  g_events = &events;
  int threadsBefore = rttest::ThreadCount();
  {
    RuntimeOptions o = Quiet();
    o.services.push_back(std::make_unique<Worker>("settings", events));
    o.services.push_back(std::make_unique<Worker>("web", events));
    Runtime rt(std::move(o));
    rt.world().CreateGameObject("r")->AddComponent<Recorder>();
    // A service added to a running runtime is started at once and joins the end of the list, so it
    // is the first to be stopped.
    rt.AddService(std::make_unique<Worker>("network", events));
    EXPECT_EQ(rt.ServiceNames(), (std::vector<std::string>{"settings", "web", "network"}));
    EXPECT_EQ(rttest::ThreadCount(), threadsBefore + 3);
    EXPECT_NE(rt.FindService("web"), nullptr);
    rt.world().Step(0.1);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"settings: start", "web: start", "network: start", "world: OnDestroy",
                                              "network: stop", "web: stop", "settings: stop"}));
  EXPECT_EQ(rttest::ThreadCountSettled(threadsBefore), threadsBefore);
  g_events = nullptr;
}

TEST(RuntimeTest, AServiceThatFailsToStartStopsTheOnesBeforeItAndTheErrorReachesTheCaller) {
  std::vector<std::string> events;
  RuntimeOptions o = Quiet();
  o.services.push_back(std::make_unique<Worker>("first", events));
  // The failure sits in the middle of the list: "first" has to be stopped again, "broken" gets no
  // stop call because its start did not complete, and "never" is not started.
  o.services.push_back(MakeRuntimeService(
      "broken", [] { throw std::runtime_error("cannot open settings.db"); },
      [&] { events.push_back("broken: stop"); }));
  o.services.push_back(std::make_unique<Worker>("never", events));
  EXPECT_THROW(
      {
        try {
          Runtime rt(std::move(o));
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "cannot open settings.db");
          // Thrown again so that the outer EXPECT_THROW also sees the exception; without it a
          // constructor that succeeds could not be told from one that fails.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(events, (std::vector<std::string>{"first: start", "first: stop"}));
  EXPECT_FALSE(Runtime::HasExplicit());
}

TEST(RuntimeTest, LinesAndWorkFromOtherThreadsReachTheirOwnRuntimeOnly) {
  Runtime rt(Quiet());
  std::vector<std::string> lines;
  Log::AddHandler([&](const LogMessage& m) { lines.push_back(m.text); });
  std::atomic<bool> go{true};
  std::atomic<int> started{0};
  // Threads keep writing while runtimes come and go: each line lands in one
  // live runtime, never in a stopped one.
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      Log::Info("writer " + std::to_string(t));
      MainThread::Post([] {});
      // Counted after the first line and post, so all four writers have reached rt before the loop
      // below makes another runtime. That is why Drain later finds work even if every later post
      // went elsewhere.
      ++started;
      while (go) {
        Log::Info("writer " + std::to_string(t));
        MainThread::Post([] {});
      }
    });
  while (started < 4) std::this_thread::yield();
  for (int i = 0; i < 50; ++i) {
    Runtime passing(Quiet());
    passing.world().Step(0.1);
  }
  go = false;
  // The threads use go and started by reference, so they must be joined before those locals go
  // away.
  for (auto& w : writers) w.join();
  Log::Info("main");
  EXPECT_EQ(lines.back(), "main");
  EXPECT_GT(MainThread::Drain(), 0);
  rt.world().Step(0.1);
  EXPECT_GT(lines.size(), 1u);
}

TEST(RuntimeTest, WithoutAnyRuntimeTheProcessRuntimeServes) {
  ASSERT_FALSE(Runtime::HasExplicit());
  Config::Set("process.key", "1");
  {
    Runtime rt(Quiet());
    EXPECT_FALSE(Config::Find("process.key"));
  }
  EXPECT_EQ(Config::Get("process.key"), "1");
  // The process runtime outlives this test, so a key left in it would be seen by later ones.
  Config::Unset("process.key");
  World plain;  // made without a runtime, as older code does
  EXPECT_EQ(&World::Current(), &plain);
}

class FreshRuntimeTest : public rttest::FreshRuntime {};

TEST_F(FreshRuntimeTest, TheHelperGivesEachTestItsOwnWorld) {
  EXPECT_EQ(&World::Current(), &world);
  EXPECT_EQ(world.time().frameCount, 0);
  // Starting from zero makes the next count exact and shows that no object of an earlier test is
  // counted here.
  EXPECT_EQ(Object::LiveCount(), 0u);
  world.CreateGameObject("a");
  EXPECT_EQ(Object::LiveCount(), 2u);  // the object and its transform
}
