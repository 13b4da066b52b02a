/*
 * Exercises the calls into platform SDK code without a device, using a scripted FakeBridge. A test
 * first gives the fake its static objects, canned results and handlers, then calls through the
 * typed interface and compares the results, the recorded calls and the exact error texts. The
 * choice of the current bridge by configuration is tested as well; that bridge is global, so the
 * test clears it before and after.
 */
#include "engine/platform/Bridge.h"
#include "engine/platform/FakeBridge.h"

#include "engine/core/Config.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

using namespace engine::platform;

namespace {

TEST(BridgeTest, TheDesktopHasNoBridgeAndSaysSo) {
  engine::Runtime runtime(rttest::QuietOptions(false));  // the setting goes with it
  // Drops any installed bridge, so that CurrentBridge has to go by the setting.
  InstallBridge(nullptr);
  try {
    CurrentBridge();
    FAIL() << "the desktop has no SDK layer";
  } catch (const BridgeError& e) {
    EXPECT_STREQ(e.what(), "no Java bridge on this platform (platform.bridge is \"none\")");
  }
  EXPECT_THROW(MakeBridge("jni"), BridgeError);
  // The earlier failure is not remembered: after the setting changes, the next lookup makes a
  // fake.
  engine::Config::Set("platform.bridge", "fake");
  EXPECT_NE(dynamic_cast<FakeBridge*>(&CurrentBridge()), nullptr);
  // The runtime takes back the setting but this call removes the fake, which later tests would
  // otherwise find.
  InstallBridge(nullptr);
}

TEST(BridgeTest, ArgumentsKeepTheirWidthAndResultsTheirType) {
  FakeBridge fake;
  ObjectRef sdk = fake.AddStaticObject("Host", "Sdk", "SdkObject");
  fake.Returns("SdkObject", "GetLiuHai", std::int32_t{80});
  fake.Returns("SdkObject", "GetSafeInsets", std::string("1,2,3,4"));
  // std::get throws unless the second argument arrives as exactly int64, so a narrowed 1501 would
  // fail here instead of giving 3002.
  fake.On("Manager", "Add",
          [](std::span<const Value> args) -> Value { return std::int64_t{std::get<std::int64_t>(args[1]) * 2}; });

  EXPECT_EQ(fake.GetStaticField("Host", "Sdk"), sdk);
  EXPECT_EQ(fake.CallAs<std::int32_t>(sdk, "GetLiuHai"), 80);
  EXPECT_EQ(fake.CallAs<std::string>(sdk, "GetSafeInsets"), "1,2,3,4");
  EXPECT_EQ(fake.CallStaticAs<std::int64_t>("Manager", "Add", std::int32_t{7}, std::int64_t{1501}, "t", true, 0.5),
            3002);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{
                              "SdkObject.GetLiuHai()",
                              "SdkObject.GetSafeInsets()",
                              "Manager.Add(int32 7, int64 1501, string \"t\", bool true, double 0.5)",
                          }));

  // A result of another type is an error naming the method and both types.
  try {
    // The stored 80 is int32, and it is refused rather than converted to true.
    fake.CallAs<bool>(sdk, "GetLiuHai");
    FAIL();
  } catch (const BridgeError& e) {
    EXPECT_STREQ(e.what(), "SdkObject.GetLiuHai returned int32, bool expected");
  }
}

TEST(BridgeTest, WhatTheFakeWasNotGivenFailsAsOnTheDevice) {
  FakeBridge fake;
  ObjectRef sdk = fake.AddStaticObject("Host", "Sdk", "SdkObject");
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { fake.GetStaticField("Host", "Other"); }, "no static field Host.Other"},
      {[&] { fake.CallAs(sdk, "Missing", std::int64_t{1}); }, "no method SdkObject.Missing(int64 1)"},
      {[&] { fake.CallAs(nullptr, "X"); }, "call of X on a null object"},
  };
  for (auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const BridgeError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
