/*
 * Runs coroutine routines through a real world and checks when each one resumes, ends and gives up
 * its frame. The fixture makes one host object per test. Routines are started on that host, and
 * world.Step moves them on frame by frame. The coroutines append to a string log whose order of
 * entries is what the tests compare. Tracker writes its own destruction into the same log, so the
 * teardown of a coroutine frame can be placed among the steps.
 */
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace {
struct Host : Behaviour {};

struct Tracker {
  // The log must outlive the tracker. The fixture's members are destroyed before its base, so a
  // routine that holds a Tracker has to finish or be stopped inside the test body.
  std::vector<std::string>* log;
  std::string name;
  ~Tracker() { log->push_back(name + " destroyed"); }
};

class RoutineTest : public rttest::FreshRuntime {
 protected:
  // The base class is built first, so world is ready when the host is created here.
  RoutineTest() { host = world.CreateGameObject("host")->AddComponent<Host>(); }
  Host* host;
  std::vector<std::string> log;
};

Routine Steps(std::vector<std::string>& log) {
  log.push_back("first");
  co_await NextFrame{};
  log.push_back("second");
  co_await NextFrame{};
  log.push_back("third");
}

TEST_F(RoutineTest, StartingRunsToTheFirstSuspensionThenOneStepPerFrame) {
  host->StartRoutine(Steps(log));
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
  world.Step(0.1);
  EXPECT_EQ(log.back(), "second");
  world.Step(0.1);
  EXPECT_EQ(log.back(), "third");
  EXPECT_EQ(world.RoutineCount(), 0u);
}

Routine WaitBoth(std::vector<std::string>& log) {
  co_await WaitSeconds{1.0f};
  log.push_back("scaled");
}
Routine WaitReal(std::vector<std::string>& log) {
  co_await WaitRealSeconds{1.0f};
  log.push_back("real");
}

TEST_F(RoutineTest, RealAndScaledWaitsDifferUnderATimeScale) {
  world.time().timeScale = 0.5f;
  host->StartRoutine(WaitBoth(log));
  host->StartRoutine(WaitReal(log));
  for (int i = 0; i < 6; ++i) world.Step(0.25);  // 1.5 s real, 0.75 s game time
  EXPECT_EQ(log, (std::vector<std::string>{"real"}));
  // Two more steps make eight in all: 8 * 0.25 * 0.5 = 1.0 s of game time, just enough for the
  // scaled wait. These fractions are exact in binary, so rounding cannot delay it by a frame.
  for (int i = 0; i < 2; ++i) world.Step(0.25);
  EXPECT_EQ(log, (std::vector<std::string>{"real", "scaled"}));
}

Routine Guarded(std::vector<std::string>& log) {
  // The tracker lives in the coroutine frame, so its entry appears only if destroying the
  // suspended frame runs the destructors of its locals.
  Tracker t{&log, "frame local"};
  co_await WaitSeconds{100.0f};
  log.push_back("never");
}

TEST_F(RoutineTest, DestroyingTheOwnerStopsTheRoutineAndRunsItsDestructors) {
  RoutineRef ref = host->StartRoutine(Guarded(log));
  EXPECT_TRUE(ref.IsRunning());
  world.Step(0.1);
  world.Destroy(host->gameObject());
  world.Step(0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"frame local destroyed"}));
  EXPECT_FALSE(ref.IsRunning());
}

Routine Inner(std::vector<std::string>& log, bool fail) {
  Tracker t{&log, "inner"};
  co_await NextFrame{};
  if (fail) throw std::runtime_error("inner failed");
  log.push_back("inner done");
}
Routine Outer(std::vector<std::string>& log, bool fail) {
  try {
    co_await Inner(log, fail);
    log.push_back("outer after inner");
  } catch (const std::exception& e) {
    // The exception thrown in Inner comes out of the co_await expression, after the unwinding of
    // Inner has already destroyed its tracker.
    log.push_back(std::string("caught ") + e.what());
  }
}

TEST_F(RoutineTest, NestedRoutinesRunInlineAndPassErrorsUp) {
  host->StartRoutine(Outer(log, false));
  world.Step(0.1);
  // One step is enough: it resumes Inner, and once Inner ends and its frame is gone, Outer goes on
  // within the same step.
  EXPECT_EQ(log, (std::vector<std::string>{"inner done", "inner destroyed", "outer after inner"}));
  log.clear();
  host->StartRoutine(Outer(log, true));
  world.Step(0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"inner destroyed", "caught inner failed"}));
}

Routine StopNested(std::vector<std::string>& log) {
  Tracker t{&log, "outer"};
  co_await Inner(log, false);
}

TEST_F(RoutineTest, StoppingWhileNestedDestroysEveryFrame) {
  RoutineRef ref = host->StartRoutine(StopNested(log));
  // Starting already ran both bodies up to Inner's NextFrame, so both trackers exist without any
  // step. Teardown goes from the innermost frame outwards.
  host->StopRoutine(ref);
  EXPECT_EQ(log, (std::vector<std::string>{"inner destroyed", "outer destroyed"}));
}

Routine Throws() {
  co_await NextFrame{};
  throw std::runtime_error("routine broke");
}

TEST_F(RoutineTest, AnEscapingExceptionIsLoggedAndEndsOnlyThatRoutine) {
  std::vector<std::string> errors;
  // The handler holds a reference to the local errors vector, so it is removed by its id before
  // the test ends.
  int id = Log::AddHandler([&](const LogMessage& m) {
    if (m.type == LogType::Exception) errors.push_back(m.text);
  });
  Log::SetEcho(false);
  host->StartRoutine(Throws());
  host->StartRoutine(Steps(log));
  // The first step makes Throws fail. Steps needs the second one to reach its third entry, which
  // shows that it outlived the failure.
  world.Step(0.1);
  world.Step(0.1);
  Log::SetEcho(true);
  Log::RemoveHandler(id);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("routine broke"), std::string::npos);
  EXPECT_EQ(log.back(), "third");
}

struct Flag : AsyncOperation {
  bool done = false;
  bool IsDone() const override { return done; }
};

// The flag is held by reference and must outlive the routine, while the RoutineRef is copied into
// the frame.
Routine AwaitAll(std::vector<std::string>& log, Flag& op, RoutineRef other) {
  co_await op;
  log.push_back("operation done");
  co_await other;
  log.push_back("other done");
  co_await WaitUntil{[&] { return log.size() > 3; }};
  log.push_back("condition");
  co_await EndOfFrame{};
  log.push_back("end of frame");
}

TEST_F(RoutineTest, AwaitablesForOperationsOtherRoutinesConditionsAndEndOfFrame) {
  Flag op;
  std::vector<std::string> side;
  RoutineRef other = host->StartRoutine(Steps(side));
  host->StartRoutine(AwaitAll(log, op, other));
  world.Step(0.1);
  EXPECT_TRUE(log.empty());
  op.done = true;
  world.Step(0.1);  // operation seen; Steps ends this frame too
  EXPECT_EQ(log, (std::vector<std::string>{"operation done", "other done"}));
  // The log holds two entries here. Two more make its size 4, which meets the condition of size >
  // 3, and the end-of-frame wait then completes in the same step.
  log.push_back("x");
  log.push_back("y");
  world.Step(0.1);
  EXPECT_EQ(log.back(), "end of frame");
  EXPECT_EQ(log[log.size() - 2], "condition");
}
}  // namespace
