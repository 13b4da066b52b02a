// The scripts' tween helpers, driven from real Lua through the frame loop
// in quarter-second frames (exact in binary).
#include "shell/ui/LuaUIUtils.h"

#include "engine/core/World.h"
#include "shell/luaapi/Surface.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lua callbacks write into the global trace through rec, and dump joins it into one string. A test
// can so compare the values and their order in a single check.
struct LuaTweenFixture : ::testing::Test {
  engine::World world;
  lua::bind::Context context;
  LuaTweenFixture() {
    luaL_openlibs(context.L());
    shell::luaapi::Register(context);
    Lua(R"(
      trace = {}
      function rec(v) trace[#trace + 1] = v end
      function dump() local s = {} for i, v in ipairs(trace) do s[i] = tostring(v) end return table.concat(s, " ") end
      go = GameObject("target")
      tr = go.transform
    )");
  }
  // The tweens live outside the fixture and may hold Lua callbacks. This body runs before the
  // context and the world are destroyed, so no tween is left to call into a closed Lua state.
  ~LuaTweenFixture() override { engine::Tweens().KillAll(); }
  void Lua(const std::string& code) { context.Run(code, "test"); }
  std::string Eval(const std::string& expr) {
    context.Run("return " + expr, "test", 1);
    lua_State* L = context.L();
    std::string out = luaL_tolstring(L, -1, nullptr);
    lua_pop(L, 2);
    return out;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world.Step(0.25);
  }
};

// Each frame is 0.25 s, so a linear run from 0 to 10 in one second gives four steps of 2.5. A
// delay of 0.5 s uses up two frames in silence, hence six frames there. Relative makes the end 5 +
// 10 = 15. OnUpdate takes the place of rec, so only g is traced. Even with zero duration the value
// arrives in the next frame, after 'made'. OutQuad is 1 - (1 - t)², giving 0.4375 at a quarter and
// 0.75 at half.
TEST_F(LuaTweenFixture, DoFloatTraceWithDelayRelativeAndEase) {
  struct Case {
    const char* script;
    int frames;
    const char* trace;
    bool activeAfter = false;
  } cases[] = {
      {"t = LuaUIUtils.DoFloat(0, 10, 1, rec) LuaUIUtils.SetEase(t, 1)", 4, "2.5 5.0 7.5 10.0"},
      {"t = LuaUIUtils.SetDelay(LuaUIUtils.SetEase(LuaUIUtils.DoFloat(0, 10, 1, rec), 1), 0.5)"
       " LuaUIUtils.OnStart(t, function() rec('start') end)",
       6, "start 2.5 5.0 7.5 10.0"},
      {"t = LuaUIUtils.SetRelative(LuaUIUtils.SetEase(LuaUIUtils.DoFloat(5, 10, 1, rec), 1))", 4, "7.5 10.0 12.5 15.0"},
      {"t = LuaUIUtils.OnUpdate(LuaUIUtils.DoFloat(0, 10, 1, rec), function() rec('g') end)", 4, "g g g g"},
      {"t = LuaUIUtils.DoFloat(0, 1, 0, rec) rec('made')", 1, "made 1.0"},
      // The default ease is OutQuad; ease 1 is linear.
      {"t = LuaUIUtils.DoFloat(0, 1, 1, rec)", 2, "0.4375 0.75", true},
      // Numbers are single precision, as the tween holds them.
      {"t = LuaUIUtils.SetEase(LuaUIUtils.DoFloat(0, 0.1, 0, rec), 1)", 1, "0.10000000149012"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Lua("trace = {}");
    Lua(c.script);
    Frames(c.frames);
    EXPECT_EQ(Eval("dump()"), c.trace);
    EXPECT_EQ(Eval("t:IsActive()"), c.activeAfter ? "true" : "false");
    // One case stops halfway with its tween still active; left running, it would write into the
    // next case's trace.
    engine::Tweens().KillAll();
  }
}

TEST_F(LuaTweenFixture, KillLeavesOrCompletesTheMove) {
  Lua(R"(
    done = 0
    t = LuaUIUtils.DoMoveX(tr, 4, 1)
    LuaUIUtils.SetEase(t, 1)
    LuaUIUtils.OnComplete(t, function() done = done + 1 end)
  )");
  Frames(2);
  // Killed at half time without completing, the move stays at 2 of 4. Two more frames show that it
  // has really stopped and that OnComplete did not run.
  Lua("LuaUIUtils.Kill(t, false)");
  Frames(2);
  EXPECT_EQ(Eval("tr.position.x"), "2.0");
  EXPECT_EQ(Eval("done"), "0");

  Lua(R"(
    tr.position = Vector3(0, 0, 0)
    t = LuaUIUtils.SetEase(LuaUIUtils.DoMoveX(tr, 4, 1), 1)
    LuaUIUtils.OnComplete(t, function() done = done + 1 end)
  )");
  Frames(2);
  // Completing jumps to the end value and calls OnComplete once. The second Kill and the SetEase
  // reach a tween that is already finished and must do nothing, so done stays at 1.
  Lua("LuaUIUtils.Kill(t, true) LuaUIUtils.Kill(t, true) LuaUIUtils.SetEase(t, 3)");
  EXPECT_EQ(Eval("tr.position.x"), "4.0");
  EXPECT_EQ(Eval("done"), "1");
  // A nil tween is a script error, not a crash.
  EXPECT_THROW(Lua("LuaUIUtils.Kill(nil, true)"), std::exception);
}

TEST_F(LuaTweenFixture, VectorForms) {
  // A Vector2 is taken with z = 0, so this scale ends flat at (2, 2, 0) rather than keeping the
  // old z of 1.
  Lua("LuaUIUtils.DoScale(tr, Vector2(2, 2), 1)");
  Lua("LuaUIUtils.DoLocalRotate(tr, Vector3(0, 270, 0), 1)");
  Lua("LuaUIUtils.DoLocalMove(tr, Vector2(3, 4), 1)");
  Frames(2);
  // OutQuad at half time is three quarters of the way: -67.5 degrees.
  EXPECT_EQ(Eval("string.format('%.2f', tr.localEulerAngles.y)"), "292.50");
  Frames(2);
  EXPECT_EQ(Eval("tostring(tr.localScale.x) .. ' ' .. tostring(tr.localScale.y) .. ' ' .. tostring(tr.localScale.z)"),
            "2.0 2.0 0.0");
  EXPECT_EQ(Eval("string.format('%.2f', tr.localEulerAngles.y)"), "270.00");
  EXPECT_EQ(Eval("tr.localPosition.x + tr.localPosition.y + tr.localPosition.z"), "7.0");
  // Zero duration still needs a frame before the values are applied.
  Lua("LuaUIUtils.DoMove2(tr, Vector2(1, 1), 0) LuaUIUtils.DoRotate(tr, Vector2(90, 0), 0)");
  Frames(1);
  EXPECT_EQ(Eval("tr.position.z"), "0.0");
  EXPECT_EQ(Eval("string.format('%.1f', tr.eulerAngles.x)"), "90.0");
}

// The target goes away after one of four frames. The tween ends without reaching its goal, so
// OnComplete must not run, while the script's t can still be asked whether it is active.
TEST_F(LuaTweenFixture, DestroyedTargetEndsTheTweenQuietly) {
  Lua(R"(
    done = 0
    t = LuaUIUtils.OnComplete(LuaUIUtils.DoMove(tr, Vector3(4, 0, 0), 1), function() done = 1 end)
  )");
  Frames(1);
  Lua("Object.Destroy(go)");
  Frames(5);
  EXPECT_EQ(Eval("done"), "0");
  EXPECT_EQ(Eval("t:IsActive()"), "false");
}

TEST_F(LuaTweenFixture, ThrowingCallbackIsLoggedAndTheTweenGoesOn) {
  // The counter goes up before the error is raised, so 4 after four frames means the callback was
  // called in each of them despite failing every time.
  Lua(R"(
    n = 0
    t = LuaUIUtils.OnUpdate(LuaUIUtils.DoFloat(0, 1, 1, rec), function() n = n + 1 error("boom") end)
  )");
  Frames(4);
  EXPECT_EQ(Eval("n"), "4");
}

}  // namespace
