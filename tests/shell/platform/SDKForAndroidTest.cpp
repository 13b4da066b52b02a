/*
 * Drives SDKForAndroid against a recording fake bridge, so what reaches the Java side is checked
 * as lines of text and what comes back is set by the fixture. SetUp installs the bridge first;
 * Android() then builds the object with a settable clock, hands it to the shared SDK manager and
 * empties the call record. Events answered locally arrive in heard, while forwarded ones show up
 * in the fake's calls.
 */
#include "PlatformFixture.h"

#include "engine/platform/FakeBridge.h"
#include "shell/platform/SDKForAndroid.h"

using namespace shell;
using engine::platform::FakeBridge;
using engine::platform::Value;
using namespace std::chrono;

namespace {
// A fake SDK layer: the activity's SdkActivity object and the notification
// manager, answering as configured.
class AndroidTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    fake = std::make_shared<FakeBridge>();
    fake->AddStaticObject(SDKForAndroid::kActivityClass, "SdkActivity", "SdkObject");
    // Reads login when the call is made, so a test can set it after SetUp, as long as that happens
    // before the first event asks.
    fake->On("SdkObject", "IsSdkLogin", [this](std::span<const Value>) -> Value { return login; });
    fake->Returns("SdkObject", "AfSdk_Event", std::monostate{});
    fake->Returns("SdkObject", "OpenQuitPanel", true);
    fake->Returns("SdkObject", "GetLiuHai", std::int32_t{88});
    fake->Returns("SdkObject", "GetSafeInsets", std::string("0,80,0,34"));
    fake->Returns("SdkObject", "IsFullScreen", true);
    fake->On("SdkObject", "HasRight",
             [](std::span<const Value> a) -> Value { return std::get<std::string>(a[0]) == "camera"; });
    // Registered under the class name, not SdkObject: the notification manager's methods are
    // recorded as calls on the class itself.
    for (const char* m : {"AddRepeatingNotification", "AddNotification", "CancelNotifications"})
      fake->Returns(SDKForAndroid::kNotificationClass, m, std::monostate{});
    engine::platform::InstallBridge(fake);
  }
  // The clock reads now through the fixture at call time. TakeCalls throws away what construction
  // recorded, so expected lists start with the test's own calls.
  std::shared_ptr<SDKForAndroid> Android() {
    auto sdk = std::make_shared<SDKForAndroid>([this] { return now; });
    Sdk().MsdkApi = sdk;
    fake->TakeCalls();
    return sdk;
  }
  std::shared_ptr<FakeBridge> fake;
  bool login = false;
  system_clock::time_point now = system_clock::time_point(seconds(1'700'000'000));
};

TEST_F(AndroidTest, WithAnSdkLoginEveryEventGoesToTheSdk) {
  login = true;
  auto sdk = Android();
  sdk->AfSdk_Event("Logout");
  sdk->AfSdk_Event("Rk.sendGameEvent,x,x");
  EXPECT_TRUE(heard.empty());  // no local answer
  // One IsSdkLogin for two events: the answer is asked for on the first event and kept afterwards.
  EXPECT_EQ(fake->TakeCalls(), (std::vector<std::string>{
                                   "SdkObject.IsSdkLogin()",
                                   "SdkObject.AfSdk_Event(string \"Logout\")",
                                   "SdkObject.AfSdk_Event(string \"Rk.sendGameEvent,x,x\")",
                               }));
  EXPECT_TRUE(sdk->OpenQuitPanel());
  EXPECT_TRUE(sdk->IsSdkLogin());
}

TEST_F(AndroidTest, WithoutAnSdkLoginLoggingOutIsAnsweredHere) {
  auto sdk = Android();
  sdk->AfSdk_Event("Logout");
  sdk->AfSdk_Event("SwitchAccount");
  sdk->AfSdk_Event("Init");
  // Logout and SwitchAccount both end in LogoutCallBack; Init still goes to the SDK without a
  // login.
  EXPECT_EQ(heard, (std::vector<std::string>{"LogoutCallBack", "LogoutCallBack"}));
  EXPECT_EQ(fake->TakeCalls(),
            (std::vector<std::string>{"SdkObject.IsSdkLogin()", "SdkObject.AfSdk_Event(string \"Init\")"}));
  // The fake would answer true, so false together with an empty record shows the bridge is not
  // asked.
  EXPECT_FALSE(sdk->OpenQuitPanel());  // the panel is the SDK login's
  EXPECT_TRUE(fake->TakeCalls().empty());
}

TEST_F(AndroidTest, QueriesAreAnsweredByTheSdk) {
  auto sdk = Android();
  EXPECT_EQ(sdk->GetLiuHai(), 88);
  EXPECT_EQ(sdk->GetSafeInsets(), "0,80,0,34");
  EXPECT_TRUE(sdk->IsFullScreen());
  EXPECT_TRUE(sdk->HasRight("camera"));
  EXPECT_FALSE(sdk->HasRight("microphone"));
  EXPECT_TRUE(sdk->CanAskRight("microphone"));  // not the SDK's
  EXPECT_EQ(fake->TakeCalls(), (std::vector<std::string>{
                                   "SdkObject.GetLiuHai()",
                                   "SdkObject.GetSafeInsets()",
                                   "SdkObject.IsFullScreen()",
                                   "SdkObject.HasRight(string \"camera\")",
                                   "SdkObject.HasRight(string \"microphone\")",
                               }));
}

TEST_F(AndroidTest, NotificationsBecomeDelaysOnTheManager) {
  auto sdk = Android();
  // 1,500,200 microseconds is 1500.2 ms, and the calls below carry 1501: a part of a millisecond
  // rounds up.
  auto soon = now + duration_cast<system_clock::duration>(microseconds(1'500'200));
  sdk->NotificationMessage(7, "t", "c", soon, true);
  sdk->NotificationMessage(7, "t", "c", soon, false);
  // A time equal to now or already past yields no call, even when repeating is asked for, so two
  // of the four requests are missing below.
  sdk->NotificationMessage(8, "t", "c", now, false);
  sdk->NotificationMessage(9, "t", "c", now - hours(1), true);
  sdk->CleanNotification();
  const std::string m = SDKForAndroid::kNotificationClass;
  // The extra last argument of the repeating call is the interval, one day: 24 * 60 * 60 * 1000 =
  // 86400000 ms.
  EXPECT_EQ(fake->TakeCalls(), (std::vector<std::string>{
                                   m + ".AddRepeatingNotification(int32 7, int64 1501, string \"t\", string \"c\", "
                                       "int64 86400000)",
                                   m + ".AddNotification(int32 7, int64 1501, string \"t\", string \"c\")",
                                   m + ".CancelNotifications()",
                               }));
}

TEST_F(AndroidTest, ABridgeWithoutTheSdkObjectIsLoggedAndTheDefaultsApply) {
  auto empty = std::make_shared<FakeBridge>();
  engine::platform::InstallBridge(empty);
  SDKForAndroid sdk;
  EXPECT_FALSE(sdk.HasSdkObject());
  EXPECT_EQ(logged, (std::vector<std::string>{"Error: Rt.SDKForAndroid:no static field " +
                                              std::string(SDKForAndroid::kActivityClass) + ".SdkActivity"}));
  Sdk();
  sdk.AfSdk_Event("QuitUI");
  EXPECT_EQ(heard, (std::vector<std::string>{"QuitUI"}));
  EXPECT_EQ(sdk.GetSafeInsets(), "0,0,0,0");
  // This object was built without a test clock, so the time is taken from the real one. An hour
  // ahead rules out being dropped as past; the empty record below is due to the absent SDK object.
  sdk.NotificationMessage(1, "t", "c", system_clock::now() + hours(1), false);
  sdk.CleanNotification();
  EXPECT_TRUE(empty->Calls().empty());
}

}  // namespace
