/*
 * Checks the device facts the engine reports on Linux and the overrides that replace them.
 * Overrides are static and outlive a test, so each one is taken back with nullopt, after which the
 * real value is reported again.
 */
#include "engine/platform/Device.h"

#include <gtest/gtest.h>

using namespace engine::platform;

namespace {

TEST(DeviceTest, FactsOfTheDesktopAndTheirOverrides) {
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(Device::OperatingSystem().rfind("Linux ", 0), 0u) << Device::OperatingSystem();
  EXPECT_FALSE(Device::Model().empty());
  EXPECT_GT(Device::SystemMemoryMB(), 0);

  Device::OverrideOperatingSystem("Android OS 8.1.0 / API-27 (OPM1)");
  Device::OverrideModel("Phone 1");
  EXPECT_EQ(Device::OperatingSystem(), "Android OS 8.1.0 / API-27 (OPM1)");
  EXPECT_EQ(Device::Model(), "Phone 1");
  Device::OverrideOperatingSystem(std::nullopt);
  Device::OverrideModel(std::nullopt);
  EXPECT_EQ(Device::OperatingSystem().rfind("Linux ", 0), 0u);

  for (auto r : {NetworkReachability::NotReachable, NetworkReachability::ReachableViaCarrierDataNetwork,
                 NetworkReachability::ReachableViaLocalAreaNetwork}) {
    Device::OverrideReachability(r);
    EXPECT_EQ(Device::Reachability(), r);
  }
  Device::OverrideReachability(std::nullopt);
  Device::Reachability();  // the device's own answer, whatever the machine's network
}

TEST(DeviceTest, TheSafeAreaIsTheWholeScreenUnlessSet) {
  Device::SetScreenSize(2160, 1080);
  EXPECT_EQ(Device::ScreenWidth(), 2160);
  EXPECT_EQ(Device::ScreenHeight(), 1080);
  EXPECT_EQ(Device::SafeArea(), engine::Rect(0, 0, 2160, 1080));
  // Insets of 80 on both sides: 80 + 2000 leaves 80 of 2160.
  Device::SetSafeArea(engine::Rect(80, 0, 2000, 1080));
  EXPECT_EQ(Device::SafeArea(), engine::Rect(80, 0, 2000, 1080));
  Device::SetSafeArea(std::nullopt);
  // Leaves a plain screen size behind for tests that run later in the process.
  Device::SetScreenSize(1280, 720);
}

}  // namespace
