/*
 * Checks an overlay that draws either a frame rate with content text or a running log. Content
 * belongs to one component, while the log lines and the IsScreenLog switch are static and shared.
 * With the switch off AddContent collects and Log drops its text; with it on the roles swap.
 * Labels turns the active half into text and rectangles for a given screen size, and scripts reach
 * the same calls through the Lua surface.
 */
#include "shell/diagnostics/FPS.h"

#include "engine/core/GameObject.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"
#include "lua/modules/ScriptLibraries.h"
#include "shell/luaapi/Surface.h"
#include "tests/lua/bind/RunLua.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

using namespace shell;

namespace {
class FPSTest : public ::testing::Test {
 protected:
  // The static log and switch outlive the fixture's world, so without this a later test could
  // start in log mode.
  void TearDown() override { FPS::ResetForTests(); }
  FPS& Overlay() { return *world.CreateGameObject("FPS")->AddComponent<FPS>(); }
  // Declared before the world so that it is built first and destroyed last.
  engine::Runtime runtime{rttest::QuietOptions(false)};  // log, main thread, object table
  engine::World world;
};

TEST_F(FPSTest, ContentKeepsTheLast26LinesAndIsIgnoredInLogMode) {
  FPS& fps = Overlay();
  // 27 lines against a limit of 26: line1 drops out, line2 to line27 stay.
  for (int i = 1; i <= 27; ++i) fps.AddContent("line" + std::to_string(i));
  std::string expected;
  for (int i = 2; i <= 27; ++i) expected += (i > 2 ? "\n" : "") + ("line" + std::to_string(i));
  EXPECT_EQ(fps.ContentText(), expected);
  FPS::IsScreenLog = true;
  fps.AddContent("ignored");
  EXPECT_EQ(fps.ContentText(), expected);
}

TEST_F(FPSTest, TheLogIsOnlyKeptInLogModeAndHoldsTheLast100Lines) {
  FPS::Log("nobody sees this");
  EXPECT_TRUE(FPS::LogLines().empty());
  EXPECT_EQ(world.Find("FPS"), nullptr);  // no object made either

  FPS::IsScreenLog = true;
  // 101 entries against a limit of 100 push out l1. The comma in the prefixes below keeps l2 from
  // matching l20.
  for (int i = 1; i <= 101; ++i) FPS::Log("l" + std::to_string(i));
  ASSERT_EQ(FPS::LogLines().size(), 100u);
  EXPECT_EQ(FPS::LogLines().front().rfind("l2,", 0), 0u);
  EXPECT_EQ(FPS::LogLines().back().rfind("l101,", 0), 0u);
  engine::GameObject* go = world.Find("FPS");
  ASSERT_NE(go, nullptr);
  EXPECT_NE(go->GetComponent<FPS>(), nullptr);
}

TEST_F(FPSTest, LogLinesCarryTheTimeInTenthsAndTheGap) {
  FPS::IsScreenLog = true;
  auto at = [&](double realTime) { world.manualClock()->Advance(realTime - world.RealtimeSinceStartup()); };
  at(12.34);
  FPS::Log("a");
  at(14.07);
  FPS::Log("b");
  at(14.09);
  FPS::Log("c");
  // Times are cut to tenths, not rounded: 14.07 and 14.09 both give 14, so the gaps are 14 - 12.3
  // = 1.7 and 0. The first gap counts from zero.
  EXPECT_EQ(std::vector<std::string>(FPS::LogLines().begin(), FPS::LogLines().end()),
            (std::vector<std::string>{"a,12.3差12.3", "b,14差1.7", "c,14差0"}));
}

TEST_F(FPSTest, WhatAGuiPassDraws) {
  FPS& fps = Overlay();
  for (int i = 0; i < 3; ++i) world.Step(0.25);  // 3 frames in 0.75 s
  EXPECT_FLOAT_EQ(fps.Fps(), 4.0f);
  fps.AddContent("hp 10");
  fps.AddContent("mp 3");

  EXPECT_TRUE(fps.Labels(false, 1280, 720).empty());
  auto labels = fps.Labels(true, 1280, 720);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].text, "fps:4.00");
  EXPECT_EQ(labels[0].rect, engine::Rect(10, 10, 120, 45));
  EXPECT_EQ(labels[1].text, "hp 10\nmp 3");
  // Starts lower than the rate and takes what is left: 1280 - 10 = 1270 wide, 720 - 40 = 680 high.
  EXPECT_EQ(labels[1].rect, engine::Rect(10, 40, 1270, 680));

  FPS::IsScreenLog = true;
  FPS::Log("first");
  FPS::Log("second");
  labels = fps.Labels(true, 1280, 720);  // no frame rate in log mode, even when shown
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].rect, engine::Rect(10, 10, 1280, 720));
  // Newest line first, and unlike the content text each line ends with a newline.
  EXPECT_EQ(labels[0].text, FPS::LogLines()[1] + "\n" + FPS::LogLines()[0] + "\n");
}

TEST_F(FPSTest, TheScriptsReachTheOverlay) {
  FPS& fps = Overlay();
  lua::bind::Context ctx;
  lua::modules::OpenScriptLibraries(ctx.L());
  luaapi::Register(ctx);
  rttest::RunLua(ctx, R"(
    FPS.Log("not shown")
    assert(FPS.IsScreenLog == false)
    local overlay = GameObject.Find("FPS"):GetComponent(FPS)
    overlay:AddContent("from a script")
    assert(overlay.Fps == 0)
    FPS.IsScreenLog = true
    FPS.Log("shown")
  )");
  EXPECT_EQ(fps.ContentText(), "from a script");
  ASSERT_EQ(FPS::LogLines().size(), 1u);
  EXPECT_EQ(FPS::LogLines()[0].rfind("shown,", 0), 0u);
}

TEST(FPSFormatTest, NumbersAsTheOverlayWritesThem) {
  EXPECT_EQ(FormatFixed2(29.97f), "29.97");
  EXPECT_EQ(FormatFixed2(0), "0.00");
  EXPECT_EQ(FormatFixed2(1234.5f), "1234.50");
  EXPECT_EQ(FormatGeneral7(12.3f), "12.3");
  // The float difference is about 1.6999998; seven significant digits round it to 1.700000 and the
  // trailing zeros go.
  EXPECT_EQ(FormatGeneral7(14.0f - 12.3f), "1.7");
  EXPECT_EQ(FormatGeneral7(-100), "-100");
}

}  // namespace
