#pragma once
// Test helpers over engine::Runtime. A fixture deriving from FreshRuntime
// gets a runtime of its own for each test: its own log and handlers,
// main-thread queue, configuration, folders, frame hooks, object table and a
// world on a manual clock, all dropped when the test ends. Nothing to reset
// by hand.
//
//   class MyTest : public rttest::FreshRuntime {};
//   TEST_F(MyTest, Works) { world.CreateGameObject("a"); world.Step(0.1); }
#include "engine/core/Runtime.h"
#include "engine/core/World.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace rttest {

// Options of a test's runtime: log lines are not echoed to stderr; makeWorld
// false for a fixture that makes its worlds itself.
inline engine::RuntimeOptions QuietOptions(bool makeWorld = true) {
  engine::RuntimeOptions o;
  o.echo = false;
  o.makeWorld = makeWorld;
  return o;
}

class FreshRuntime : public ::testing::Test {
 protected:
  static engine::RuntimeOptions Quiet() { return QuietOptions(); }
  explicit FreshRuntime(engine::RuntimeOptions options = Quiet()) : runtime(std::move(options)) {}

  engine::Runtime runtime;
  engine::World& world = runtime.world();
};

// The same for a parameterized test.
template <class T>
class FreshRuntimeWithParam : public ::testing::TestWithParam<T> {
 protected:
  explicit FreshRuntimeWithParam(engine::RuntimeOptions options = QuietOptions()) : runtime(std::move(options)) {}

  engine::Runtime runtime;
  engine::World& world = runtime.world();
};

// What a process holds open: threads (from /proc/self/task) and descriptors.
inline int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}
// The thread count once it reaches expected, or after a second: a joined
// thread's /proc entry can outlive the join by a moment on a loaded machine.
inline int ThreadCountSettled(int expected) {
  int n = ThreadCount();
  for (int i = 0; i < 100 && n != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = ThreadCount();
  }
  return n;
}
inline int DescriptorCount() {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the iterator's own
}

}  // namespace rttest
