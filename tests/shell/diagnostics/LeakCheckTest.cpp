/*
 * Runs the script leak checker against a live Lua context and reads its findings from the log.
 * StartMemoryLeakCheck sets the baseline, MemoryLeakCheck compares the heap with it,
 * MemoryLeakReport prints the largest growth and EndMemoryLeakCheck drops the data. The results
 * arrive as Error messages, which the fixture gathers in errors, so a test clears that list before
 * the call it wants to read. The last test skips the checker and takes a heap snapshot directly.
 */
#include "shell/diagnostics/LuaMemoryLeakCheckerUtils.h"

#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "lua/modules/ScriptLibraries.h"
#include "shell/luaapi/Surface.h"
#include "tests/lua/bind/RunLua.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <functional>

using namespace shell;
using rttest::RunLua;

namespace {
// Something of the shell that keeps the callbacks the scripts give it.
struct Hub {
  // Only ever grows through Add, so a callback added each frame keeps one more script function
  // alive per frame.
  std::vector<std::function<void()>> listeners;
  // Set overwrites the previous callback, so one set every frame leaves a single function held
  // here.
  std::function<void()> current;
};

class LeakCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lua::modules::OpenScriptLibraries(ctx.L());
    luaapi::Register(ctx);
    // The hub is a member of the fixture, so scripts get it as Unowned and its lifetime stays with
    // C++.
    ctx.Global()
        .Class<Hub>("Hub")
        .Static("Get", [this] { return lua::bind::Unowned(&hub); })
        .Method("Add", [](Hub& h, std::function<void()> f) { h.listeners.push_back(std::move(f)); })
        .Method("Set", [](Hub& h, std::function<void()> f) { h.current = std::move(f); });
    engine::Log::AddHandler([this](const engine::LogMessage& m) {
      if (m.type == engine::LogType::Error) errors.push_back(m.text);
    });
  }
  // The checker's data is static and would carry over into the next test, which has another
  // context.
  void TearDown() override { LuaMemoryLeakCheckerUtils::data.reset(); }
  // Runs the script's frame function and the per-frame housekeeping.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      RunLua(ctx, "frame()");
      ctx.Tick();
    }
  }
  // errors before the runtime (its handler goes first), the context after it.
  std::vector<std::string> errors;
  engine::Runtime runtime{rttest::QuietOptions(false)};  // log, main thread, object table
  // Members are destroyed in reverse order, so callbacks still held here go after the context they
  // came from.
  Hub hub;
  lua::bind::Context ctx;
};

TEST_F(LeakCheckTest, ADelegateLeakedEveryFrameIsFoundAndACleanScriptIsNot) {
  struct Case {
    const char* script;
    bool leaks;
  } cases[] = {
      {R"(function frame() Hub.Get():Add(function() end) end)", true},
      {R"(function frame()
            local scratch = { 1, 2, 3, name = "x" }
            Hub.Get():Set(function() return scratch end)
          end)",
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.script);
    RunLua(ctx, c.script);
    // Three frames before the baseline mean that the second script already has its one callback
    // set, and replacing it later leaves the count level.
    Frames(3);
    RunLua(ctx, "LuaMemoryLeakCheckerUtils.StartMemoryLeakCheck()");
    Frames(10);
    errors.clear();
    RunLua(ctx, "LuaMemoryLeakCheckerUtils.MemoryLeakCheck()");
    ASSERT_FALSE(errors.empty());
    if (c.leaks) {
      EXPECT_NE(errors[0], "LuaMemoryLeakCheck: 0 potential leaks");
      ASSERT_EQ(errors.size(), 2u);
      // The ten frames since the baseline each added one listener, hence +10; the three before it
      // don't count as growth.
      EXPECT_NE(errors[1].find("references held by C++: "), std::string::npos) << errors[1];
      EXPECT_NE(errors[1].find("(+10)"), std::string::npos) << errors[1];
    } else {
      EXPECT_EQ(errors, (std::vector<std::string>{"LuaMemoryLeakCheck: 0 potential leaks"}));
    }
    RunLua(ctx, "LuaMemoryLeakCheckerUtils.EndMemoryLeakCheck()");
    // Lets go of the 13 callbacks of the leaking case, and the Tick does the housekeeping, before
    // the next case takes its baseline.
    hub.listeners.clear();
    ctx.Tick();
  }
}

TEST_F(LeakCheckTest, GrowingTablesAreNamedByTheirPath) {
  // Growth in three places: a global table, a local seen only as an upvalue of keep, and a table
  // whose metamethods raise an error, so that the walk has to read it raw.
  RunLua(ctx, R"(
    cache = { old = true }
    local hidden = {}
    function keep(x) hidden[#hidden + 1] = x end
    local mt = { __index = function() error("no metamethod may run") end,
                 __pairs = function() error("no metamethod may run") end }
    guarded = setmetatable({}, mt)
    LuaMemoryLeakCheckerUtils.StartMemoryLeakCheck()
    for i = 1, 5 do cache[i] = {} end
    keep(1) keep(2)
    rawset(guarded, "k", 1)
    LuaMemoryLeakCheckerUtils.MemoryLeakCheck()
  )");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "LuaMemoryLeakCheck: 3 potential leaks");
  // Largest growth first. cache began with one key and gained five, so 1→6; the ^ marks hidden as
  // an upvalue of keep.
  EXPECT_EQ(errors[1], "_G.cache: 1→6 (+5)\n_G.keep^hidden: 0→2 (+2)\n_G.guarded: 0→1 (+1)");

  errors.clear();
  RunLua(ctx, "LuaMemoryLeakCheckerUtils.MemoryLeakReport()");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("potential leaks: 3\n_G.cache: 1→6 (+5)"), std::string::npos) << errors[0];

  errors.clear();
  RunLua(ctx, "LuaMemoryLeakCheckerUtils.LuaMemory()");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("lua内存：", 0), 0u);
  // The prefix is not ASCII, but size and substr both count bytes, so the cut falls right behind
  // it and stod reads the number.
  EXPECT_GT(std::stod(errors[0].substr(std::string("lua内存：").size())), 1.0);
}

TEST_F(LeakCheckTest, TheReportHoldsTenEntriesAndTheEndIsFinal) {
  RunLua(ctx, R"(
    t = {}
    for i = 1, 20 do t[i] = {} end
    LuaMemoryLeakCheckerUtils.StartMemoryLeakCheck()
    for i = 1, 20 do for j = 1, i do t[i][j] = j end end
    LuaMemoryLeakCheckerUtils.MemoryLeakCheck()
  )");
  errors.clear();
  RunLua(ctx, "LuaMemoryLeakCheckerUtils.MemoryLeakReport()");
  ASSERT_EQ(errors.size(), 1u);
  // A heading and ten entries. Table t[i] grew by i, so the ten largest are t[20] down to t[11]
  // and t[10] is the first left out.
  EXPECT_EQ(std::count(errors[0].begin(), errors[0].end(), '\n'), 10);
  EXPECT_NE(errors[0].find("_G.t[20]: 0→20 (+20)"), std::string::npos);
  EXPECT_EQ(errors[0].find("_G.t[10]:"), std::string::npos);

  errors.clear();
  // The lock makes a plain write of a new global raise an error, so shutdown_fast_leak has to be
  // set raw. The calls after the end must stay silent.
  EXPECT_TRUE(RunLua<bool>(ctx, R"(
    setmetatable(_G, { __newindex = function() error("globals are locked") end })
    LuaMemoryLeakCheckerUtils.EndMemoryLeakCheck()
    LuaMemoryLeakCheckerUtils.MemoryLeakCheck()
    LuaMemoryLeakCheckerUtils.LuaMemory()
    LuaMemoryLeakCheckerUtils.MemoryLeakReport()
    return rawget(_G, "shutdown_fast_leak")
  )"));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(LuaMemoryLeakCheckerUtils::data, nullptr);
}

TEST_F(LeakCheckTest, DeepAndWideHeapsAreWalkedWhole) {
  // The chain nests 200000 tables, which a walk recursing once per table could not count on the
  // stack to hold. With both roots that makes 250002 tables, just above the bound below.
  RunLua(ctx, R"(
    chain = {}
    local node = chain
    for i = 1, 200000 do node.next = {} node = node.next end
    wide = {}
    for i = 1, 50000 do wide[i] = { i } end
  )");
  LuaHeapSnapshot s = LuaHeapSnapshot::Take(ctx);
  EXPECT_FALSE(s.Truncated());
  EXPECT_GT(s.Tables(), 250000u);
  EXPECT_GT(s.MemoryKB(), 1000.0);
  EXPECT_EQ(lua_gettop(ctx.L()), 0);
}

}  // namespace
