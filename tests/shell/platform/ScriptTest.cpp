// The SDK bridge as the scripts reach it, and the error report that goes
// through it to a script listener.
#include "PlatformFixture.h"

#include "engine/core/Application.h"

#include "engine/platform/FakeBridge.h"
#include "lua/modules/ScriptLibraries.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/luaapi/Surface.h"
#include "shell/platform/SDKForAndroid.h"
#include "tests/lua/bind/RunLua.h"

using namespace shell;
using rttest::LuaErrorOf;
using rttest::RunLua;

namespace {
// Runs Lua snippets in a context of its own, with the script libraries opened before the shell's
// own API is registered on top of them.
class ScriptTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    lua::modules::OpenScriptLibraries(ctx.L());
    luaapi::Register(ctx);
  }
  void TearDown() override {
    // The instance is shared by the whole process, so its state would otherwise carry over into
    // the next test.
    AssetDataPath::ResetForTests();
    PlatformTest::TearDown();
  }
  // Collects first, so that garbage does not count as growth. Lua reports whole kilobytes and the
  // remaining bytes separately: 300 and 512 give 300.5.
  double HeapKB() {
    lua_gc(ctx.L(), LUA_GCCOLLECT);
    return lua_gc(ctx.L(), LUA_GCCOUNT) + lua_gc(ctx.L(), LUA_GCCOUNTB) / 1024.0;
  }
  lua::bind::Context ctx;
};

TEST_F(ScriptTest, TheScriptsListenSendAndReadValues) {
  // SetDic events are stored under their key and not passed on, which is why the listener hears
  // two texts from three events. The rest are the answers of the bridge in place by default, with
  // no fake installed.
  RunLua(ctx, R"(
    heard = {}
    local sdk = SDKManager.GetInstance()
    sdk:Listen(function(s) heard[#heard + 1] = s end)
    sdk.MsdkApi:AfSdk_Event("Logout")
    assert(heard[1] == "LogoutCallBack", "answered before AfSdk_Event returned")
    sdk:JavaEvent("SetDic,area,3")
    sdk:JavaEvent("Pay,1")
    assert(sdk.MsdkApi:GetDic("area") == "3")
    assert(#heard == 2 and heard[2] == "Pay,1")
    assert(sdk.MsdkApi:GetLiuHai() == 0 and sdk.MsdkApi:GetSafeInsets() == "0,0,0,0")
    assert(sdk.MsdkApi:HasRight("x") and not sdk.MsdkApi:OpenQuitPanel())
  )");
}

TEST_F(ScriptTest, NilListenerIsSilentAndANilBridgeIsRefused) {
  Sdk();
  EXPECT_EQ(LuaErrorOf(ctx, R"(
    local sdk = SDKManager.GetInstance()
    sdk.CallBack = nil
    sdk:JavaEvent("nobody listens")
  )"),
            "");
  std::string error = LuaErrorOf(ctx, "SDKManager.GetInstance().MsdkApi = nil");
  EXPECT_NE(error.find("SDKManager.MsdkApi cannot be nil"), std::string::npos) << error;
  // The refused assignment must leave the earlier bridge in place. SetDic takes key and value as
  // one text, split at the comma.
  EXPECT_EQ(RunLua<std::string>(ctx, R"(
    local api = SDKManager.GetInstance().MsdkApi
    api:SetDic("still,works")
    return api:GetDic("still")
  )"),
            "works");
}

TEST_F(ScriptTest, NotificationDatesFromScriptsAreEpochSeconds) {
  auto fake = std::make_shared<engine::platform::FakeBridge>();
  fake->AddStaticObject(SDKForAndroid::kActivityClass, "SdkActivity", "SdkObject");
  fake->Returns(SDKForAndroid::kNotificationClass, "AddNotification", std::monostate{});
  engine::platform::InstallBridge(fake);
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  Sdk().MsdkApi = std::make_shared<SDKForAndroid>([now] { return now; });
  // Half seconds must survive the conversion from a Lua number: 1700000001.5 less the clock's
  // 1700000000 is 1.5 s, sent as 1500 ms.
  RunLua(ctx, R"(SDKManager.GetInstance().MsdkApi:NotificationMessage(3, "t", "c", 1700000001.5, false))");
  EXPECT_EQ(fake->Calls(),
            (std::vector<std::string>{std::string(SDKForAndroid::kNotificationClass) +
                                      ".AddNotification(int32 3, int64 1500, string \"t\", string \"c\")"}));
}

// A listener that fails with a new text each time: every report raises an
// error that is itself reported, one frame later, never from inside the
// report (that would recurse without end), and nothing piles up.
TEST_F(ScriptTest, AnErrorReportWhoseListenerAlwaysFailsRunsFlat) {
  engine::Application::SetPackagedPath("/opt/g/data");
  engine::Application::SetPersistentDataPath("/tmp/g");
  AssetDataPath::GetInstance();
  RunLua(ctx, R"(
    reports = 0
    SDKManager.GetInstance():Listen(function(event)
      reports = reports + 1
      error("listener failed " .. reports .. " on " .. event)
    end)
  )");
  // Starts the chain. The first report reaches the listener before Error returns, hence a count of
  // 1 with no frame run yet.
  engine::Log::Error("first");
  auto reports = [&] { return RunLua<int>(ctx, "return reports"); };
  EXPECT_EQ(reports(), 1);
  double heapAt1000 = 0;
  // The error raised in one frame is reported in the next, so after frame n the count is n + 1.
  // The heap baseline waits until frame 1000 to leave start-up growth out.
  for (int frame = 1; frame <= 10000; ++frame) {
    world.Step(0.02);
    ctx.Tick();
    if (frame == 1000) heapAt1000 = HeapKB();
    if (frame == 1 || frame == 1000) {
      EXPECT_EQ(reports(), frame + 1) << "one report per frame";
    }
  }
  // An upper bound: the first report plus one for each of 10000 frames. The exact count is checked
  // at frames 1 and 1000.
  EXPECT_LE(reports(), 10001);
  // 64 KB over the remaining 9000 frames is about 7 bytes a frame, so even one small object kept
  // per report would exceed it.
  EXPECT_LT(HeapKB() - heapAt1000, 64.0) << "the Lua heap grew";
  EXPECT_EQ(ctx.PendingReleases(), 0u);
  // Each error text differs, so a record of reported texts without a limit would hold thousands by
  // now.
  EXPECT_LE(AssetDataPath::GetInstance().ReportedCount(), AssetDataPath::kMaxReported + 1);
}

}  // namespace
