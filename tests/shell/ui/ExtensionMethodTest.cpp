/*
 * Checks the extension helpers directly from C++: strict number parsing, random picks, transform
 * calls that take plain numbers, and the routine that unloads unused assets. Several tests touch
 * state that outlives them, namely the process locale, the random generator, and the static hooks
 * and flag of the unload routine. The locale and the hooks are put back at the end of the test
 * that changes them. The unload test also needs a world whose frames are stepped by hand, because
 * the sweep waits for the end of a frame.
 */
#include "shell/ui/ExtensionMethod.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {
using shell::ExtensionMethod;
using shell::RtEngineExtensions;

// If the locale is not installed, setlocale fails and changes nothing, so the test then proves
// only that parsing works in the current one.
TEST(ExtensionMethodTest, NumbersParseTheSameUnderAnyLocale) {
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // a comma locale, where installed
  struct Int {
    const char* text;
    int value;
  } ints[] = {{"42", 42}, {" 7 ", 7}, {"+5", 5}, {"-12", -12}};
  for (auto& c : ints) EXPECT_EQ(ExtensionMethod::ToInt(c.text), c.value) << c.text;
  // Text that is only partly a number is refused rather than cut short, and 2147483648 is one more
  // than a 32-bit int can hold.
  for (const char* bad : {"3.0", "2147483648", "0x10", "", "1,5", "True"})
    EXPECT_THROW(ExtensionMethod::ToInt(bad), std::invalid_argument) << bad;
  struct Float {
    const char* text;
    float value;
  } floats[] = {{"1.5", 1.5f}, {"1e3", 1000}, {"-.5", -0.5f}, {"2", 2}};
  for (auto& c : floats) EXPECT_FLOAT_EQ(ExtensionMethod::ToFloat(c.text), c.value) << c.text;
  for (const char* bad : {"1,5", "nan", "inf", "1.5x", ""})
    EXPECT_THROW(ExtensionMethod::ToFloat(bad), std::invalid_argument) << bad;
  std::setlocale(LC_ALL, "C");
}

TEST(ExtensionMethodTest, RandomItemRefusesAnEmptyList) {
  std::vector<int> none;
  EXPECT_THROW(ExtensionMethod::RandomItem(none), std::out_of_range);
  std::vector<int> three{1, 2, 3};
  // A fixed seed makes the 50 draws the same on each run with a given library, so the check that
  // all three values turn up cannot fail by chance.
  ExtensionMethod::Random().seed(7);
  std::vector<int> seen;
  for (int i = 0; i < 50; ++i) seen.push_back(ExtensionMethod::RandomItem(three));
  for (int v : {1, 2, 3}) EXPECT_NE(std::find(seen.begin(), seen.end(), v), seen.end());
}

TEST(ExtensionMethodTest, TransformsThroughPlainNumbers) {
  engine::World world;
  auto* parent = world.CreateGameObject("p")->transform();
  parent->set_position({10, 0, 0});
  parent->set_eulerAngles({0, 90, 0});
  auto* child = world.CreateGameObject("c")->transform();
  child->set_position({50, 50, 50});
  // The local position replaces the old world position of (50, 50, 50). Turned 90 degrees about y,
  // the offset (1, 0, 0) becomes (0, 0, -1), and adding the parent's (10, 0, 0) gives (10, 0, -1).
  RtEngineExtensions::SetParentAndLocalPosition(*child, parent, {1, 0, 0});
  float x, y, z;
  RtEngineExtensions::GetPosition(*child, x, y, z);
  EXPECT_NEAR(x, 10, 1e-5);
  EXPECT_NEAR(y, 0, 1e-5);
  EXPECT_NEAR(z, -1, 1e-5);
  RtEngineExtensions::SetLocalScale(*child, 3, 3, 3);
  RtEngineExtensions::SetParentAndIdentity(*child, parent);
  RtEngineExtensions::GetLocalScale(*child, x, y, z);
  // The scale was 3 on each axis, so a sum of 3 shows it went back to 1 each.
  EXPECT_EQ(x + y + z, 3);
  EXPECT_EQ(child->position(), parent->position());
  RtEngineExtensions::SetParentAndLocalPRS(*child, nullptr, {1, 2, 3}, engine::Quaternion::Identity(), {2, 2, 2});
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_EQ(child->position(), (engine::Vector3{1, 2, 3}));

  EXPECT_TRUE(shell::RtEngineObjectExtention::IsNull(nullptr));
  EXPECT_FALSE(shell::RtEngineObjectExtention::IsNull(child));
  engine::Handle<engine::Transform> h(child);
  world.Destroy(child->gameObject());
  EXPECT_TRUE(shell::RtEngineObjectExtention::IsNull(h));
}

}  // namespace

namespace {
// An empty component, there only to own the routines.
struct Host : engine::Behaviour {};

TEST(UnloadUnusedAssetsTest, OnePassAtATimeAndTheFlagClearsWhenStopped) {
  engine::World world;
  auto* host = world.CreateGameObject("host")->AddComponent<Host>();
  int sweeps = 0, collects = 0;
  // The hooks are static and capture this test's locals by reference, so they have to be cleared
  // before the test returns.
  RtEngineExtensions::sweepUnusedAssets = [&] { ++sweeps; };
  RtEngineExtensions::collectGarbage = [&] { ++collects; };
  world.Step(0.1);
  host->StartRoutine(RtEngineExtensions::UnloadUnusedAssets(true));
  host->StartRoutine(RtEngineExtensions::UnloadUnusedAssets(true));  // ends at once
  EXPECT_TRUE(RtEngineExtensions::unloadingUnusedAssets);
  EXPECT_EQ(sweeps, 0) << "waits for the end of the frame";
  world.Step(0.1);
  EXPECT_EQ(sweeps, 1);
  EXPECT_EQ(collects, 1);
  EXPECT_FALSE(RtEngineExtensions::unloadingUnusedAssets);

  // Stopping the routine before its frame ends must clear the flag without sweeping. The next pass
  // then runs and brings sweeps to 2, while its false argument leaves collects at 1.
  auto ref = host->StartRoutine(RtEngineExtensions::UnloadUnusedAssets(false));
  host->StopRoutine(ref);
  EXPECT_FALSE(RtEngineExtensions::unloadingUnusedAssets) << "a stopped pass clears the flag";
  host->StartRoutine(RtEngineExtensions::UnloadUnusedAssets(false));
  world.Step(0.1);
  EXPECT_EQ(sweeps, 2);
  EXPECT_EQ(collects, 1);
  RtEngineExtensions::sweepUnusedAssets = nullptr;
  RtEngineExtensions::collectGarbage = nullptr;
}
}  // namespace
