// The engine services the scripts reach first: the frame clock, the
// application and screen, stored settings, the debug log, coroutines with
// their wait instructions, and web requests against a real loopback server.
#include "tests/lua/bind/RunLua.h"

#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Config.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"
#include "engine/io/Settings.h"
#include "engine/web/WebRequest.h"
#include "lua/engine/Engine.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/http/HttpFixture.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using rttest::LuaErrorOf;
using rttest::RunLua;

// Scripts get this component through its Behaviour base, since it has no Lua class of its own; it
// exists to give the coroutines an owner.
struct Runner : engine::Behaviour {
  const char* TypeName() const override { return "Runner"; }
};

// Members are destroyed in reverse order of declaration, so the runtime, declared first, outlives
// the world and the Lua context that depend on it.
struct EngineServices : ::testing::Test {
  engine::Runtime runtime{rttest::QuietOptions(false)};  // its log, settings, main thread, object table
  std::unique_ptr<engine::World> world;
  std::unique_ptr<lua::bind::Context> ctx;
  std::vector<engine::LogMessage> logs;
  Runner* runner = nullptr;
  void SetUp() override {
    engine::RegisterCoreComponents();
    // The handler captures this and writes to logs. Delivery may be delayed by the queue, so tests
    // that look for a message call DeliverQueued first.
    engine::Log::AddHandler([this](const engine::LogMessage& m) { logs.push_back(m); });
    world = std::make_unique<engine::World>();
    ctx = std::make_unique<lua::bind::Context>();
    luaL_openlibs(ctx->L());
    lua::engine::Register(*ctx);
    runner = world->CreateGameObject("runner")->AddComponent<Runner>();
    // The cast makes Push work with a Behaviour pointer, the type that scripts can use; a Runner
    // pointer would name a type the binding was not told about here.
    lua::bind::Push(ctx->L(), static_cast<engine::Behaviour*>(runner));
    lua_setglobal(ctx->L(), "runner");
  }
  // The Lua context goes first because its globals and coroutines refer to objects of the world,
  // then the world, then the runtime.
  void TearDown() override {
    ctx.reset();
    world.reset();
    runtime.Stop();  // the log handler goes while the members it uses are alive
  }
  // Puts "return " in front of the code, so it must be an expression and not a statement.
  bool Flag(const char* code) { return RunLua<bool>(*ctx, std::string("return ") + code); }
  // Returns the first message containing the fragment, or null. The pointer leads into logs, so it
  // can dangle once another message is delivered and the vector grows.
  const engine::LogMessage* Logged(const std::string& fragment) const {
    for (const auto& m : logs)
      if (m.text.find(fragment) != std::string::npos) return &m;
    return nullptr;
  }
};

TEST_F(EngineServices, TimeFollowsTheFrameClockWithRealResolution) {
  world->Step(0.25);
  world->Step(0.25);
  // t0 and r0 are globals so that the next chunk can still read them. The refused -1 must leave
  // the scale at 0.5, which the next step relies on.
  RunLua(*ctx, R"lua(
    assert(Time.frameCount == 2, Time.frameCount)
    assert(Time.deltaTime == 0.25 and Time.unscaledDeltaTime == 0.25, Time.deltaTime)
    t0 = Time.time
    r0 = Time.realtimeSinceStartup
    Time.timeScale = 0.5
    assert(select(2, pcall(function() Time.timeScale = -1 end)):find("0 or more"))
  )lua");
  // With the scale at 0.5 a step of 0.25 gives a deltaTime of 0.125, while unscaled and real time
  // move by 0.25. These are binary fractions, so the script can compare with ==.
  world->Step(0.25);
  RunLua(*ctx, R"lua(
    assert(Time.deltaTime == 0.125 and Time.unscaledDeltaTime == 0.25, Time.deltaTime)
    assert(Time.time - t0 == 0.125 and Time.unscaledTime > Time.time)
    assert(Time.realtimeSinceStartup - r0 == 0.25)
  )lua");
  // Within one frame the real clock still moves, below a float's resolution at this magnitude.
  world->manualClock()->Advance(1e-6);
  EXPECT_TRUE(Flag("Time.realtimeSinceStartup - r0 > 0.25"));
}

TEST_F(EngineServices, ApplicationScreenAndTheDebugLog) {
  // The width is set as text and read by the script as the number 800. Height and dpi are not set
  // by this test, so 720 and 96 come from elsewhere.
  engine::Config::Set("screen.width", "800");
  RunLua(*ctx, R"lua(
    assert(type(Application.platform) == "string" and #Application.platform > 0)
    Application.targetFrameRate = 24
    assert(Application.targetFrameRate == 24 and Application.isPlaying)
    assert(Screen.width == 800 and Screen.height == 720 and Screen.dpi == 96)
    Debug.Log("hello")
    Debug.LogWarning(42)
    Debug.LogError({})
  )lua");
  EXPECT_EQ(engine::Application::TargetFrameRate(), 24);
  // The three Debug calls leave queued messages; delivering them here fills logs before the
  // searches below.
  engine::Log::DeliverQueued();
  const auto* hello = Logged("hello");
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(hello->type, engine::LogType::Log);
  EXPECT_NE(hello->stack.find("test:"), std::string::npos) << hello->stack;
  ASSERT_NE(Logged("42"), nullptr);
  EXPECT_EQ(Logged("42")->type, engine::LogType::Warning);
  // A logged table appears in its tostring form, whose address changes from run to run, so just
  // the prefix is matched.
  ASSERT_NE(Logged("table: "), nullptr);
  EXPECT_EQ(Logged("table: ")->type, engine::LogType::Error);
  RunLua(*ctx, "Application.Quit()");
  world->Step(0.25);  // the quit notice goes out with the next frame
  EXPECT_TRUE(engine::Application::QuitRequested());
  // The quit request is reached through static calls rather than through the world, so it is
  // cleared here for the tests that follow in the same process.
  engine::Application::ResetQuit();
}

TEST_F(EngineServices, PlayerPrefsAreStoredSettings) {
  // Reading a setting before a store is open raises an error instead of giving the default.
  EXPECT_NE(LuaErrorOf(*ctx, "PlayerPrefs.GetInt('x')").find("not open"), std::string::npos);
  rttest::TempDir dir{"prefs"};
  engine::io::Settings::OpenDefault(dir.path() / "s.db");
  RunLua(*ctx, R"lua(
    assert(PlayerPrefs.GetInt("missing") == 0 and PlayerPrefs.GetInt("missing", 7) == 7)
    assert(PlayerPrefs.GetString("missing", "d") == "d" and not PlayerPrefs.HasKey("missing"))
    PlayerPrefs.SetInt("Permission", 1)
    PlayerPrefs.SetFloat("volume", 0.5)
    PlayerPrefs.SetString("name", "ada")
    PlayerPrefs.Save()
    assert(PlayerPrefs.GetInt("Permission") == 1 and PlayerPrefs.GetFloat("volume") == 0.5)
    PlayerPrefs.DeleteKey("name")
    assert(not PlayerPrefs.HasKey("name"))
    assert(select(2, pcall(PlayerPrefs.SetInt, "k", 1.5)):find("integer representation"))
  )lua");
  // Reads through the C++ interface what the script wrote, which shows that both use one store.
  EXPECT_EQ(engine::io::Settings::Default().GetInt("Permission"), 1);
  // Closes the store while its directory still exists; dir is destroyed at the end of this scope.
  engine::io::Settings::CloseDefault();
}

TEST_F(EngineServices, CoroutinesWaitOnWhatTheyYield) {
  // With steps of 0.25, "next" runs in frame 1 at 0.25 s. The half second then ends at 0.75 s, in
  // frame 3, and "end" follows in that same frame. The last statement raises an error on purpose.
  RunLua(*ctx, R"lua(
    trace = {}
    local function mark(what) trace[#trace + 1] = what .. "@" .. Time.frameCount end
    co = runner:StartCoroutine(function(name)
      mark(name)                                  -- at once, inside StartCoroutine
      coroutine.yield()                           -- the next frame
      mark("next")
      local t = Time.time
      coroutine.yield(WaitForSeconds(0.5))        -- game time
      waited = Time.time - t
      mark("waited")
      coroutine.yield(WaitForEndOfFrame())        -- the same frame, after LateUpdate
      mark("end")
      error("boom")
    end, "start")
    assert(co.isRunning and trace[1] == "start@0")
    forever = runner:StartCoroutine(function() while true do ticks = (ticks or 0) + 1; coroutine.yield() end end)
  )lua");
  // Frame 3 is the last one co needs; the other steps show that its error does not stop the world
  // from stepping.
  for (int i = 0; i < 5; ++i) world->Step(0.25);
  // The wait may overshoot by less than one step, hence the upper bound of 0.75. Stopping forever
  // and copying ticks sets up the check after the next step.
  RunLua(*ctx, R"lua(
    assert(table.concat(trace, " ") == "start@0 next@1 waited@3 end@3", table.concat(trace, " "))
    assert(waited >= 0.5 and waited < 0.75, waited)
    assert(not co.isRunning)
    runner:StopCoroutine(forever)
    stopped = ticks
    assert(not forever.isRunning)
    assert(select(2, pcall(runner.StartCoroutine, runner, 5)):find("function or coroutine expected"))
  )lua");
  world->Step(0.25);
  EXPECT_TRUE(Flag("ticks == stopped"));
  engine::Log::DeliverQueued();
  // An error inside a coroutine ends up in the log as an exception, with the script position in
  // the text and a Lua traceback in the stack.
  const auto* boom = Logged("boom");
  ASSERT_NE(boom, nullptr);
  EXPECT_EQ(boom->type, engine::LogType::Exception);
  EXPECT_NE(boom->text.find("test:"), std::string::npos) << boom->text;
  EXPECT_NE(boom->stack.find("traceback"), std::string::npos) << boom->stack;
}

TEST_F(EngineServices, CoroutinesEndWithTheirBehaviour) {
  RunLua(*ctx, R"lua(
    runner:StartCoroutine(function() while true do n = (n or 0) + 1; coroutine.yield() end end)
  )lua");
  world->Step(0.25);
  // Destroying the game object takes the runner with it, so the runner pointer must not be used
  // from here on.
  world->DestroyImmediate(runner->gameObject());
  // The count is taken after the destruction; two more frames then give a surviving coroutine the
  // chance to raise it.
  RunLua(*ctx, "before = n");
  world->Step(0.25);
  world->Step(0.25);
  EXPECT_TRUE(Flag("n == before"));
}

TEST_F(EngineServices, WebRequestsWithFormsFromACoroutine) {
  rttest::HttpFixture http;
  // Echoes the decoded fields and the content type, so the form in the script gives
  // "ada:3:application/x-www-form-urlencoded".
  http.Route("POST", "/form", [](const rttest::HttpExchange& x) {
    return rttest::HttpReply{200, x.Param("name") + ":" + x.Param("level") + ":" + x.Header("content-type")};
  });
  // Replies with the body's size, because "\0\1\2" must arrive as 3 bytes and not be cut at its
  // leading zero.
  http.Route("POST", "/bytes", [](const rttest::HttpExchange& x) {
    return rttest::HttpReply{200, std::to_string(x.body.size()) + " " + x.Header("content-type")};
  });
  http.Route("GET", "/hello", [](const rttest::HttpExchange& x) {
    return rttest::HttpReply{200, "hi " + x.Header("x-game")};
  });
  lua::bind::Push(ctx->L(), http.Url());
  lua_setglobal(ctx->L(), "base");
  // The requests run one after another and res.done is set last. An assertion that fails inside
  // the coroutine ends it before that point, so it shows up below as requests that did not finish.
  RunLua(*ctx, R"lua(
    res = {}
    runner:StartCoroutine(function()
      local form = WebForm()
      form:AddField("name", "ada")
      form:AddField("level", 3)
      local post = WebRequest.Post(base .. "/form", form)
      post:Send()
      assert(not post.isDone)                      -- never inside Send
      coroutine.yield(post)
      res.form, res.code = post.text, post.responseCode
      local raw = WebRequest.Post(base .. "/bytes", "\0\1\2", "application/octet-stream")
      raw:Send()
      coroutine.yield(raw)
      res.bytes = raw.text
      local get = WebRequest.Get(base .. "/hello")
      get:SetRequestHeader("X-Game", "demo")
      get:Send()
      coroutine.yield(get)
      res.get = get.text
      local missing = WebRequest.Get(base .. "/missing")
      missing:Send()
      coroutine.yield(missing)
      res.missing, res.missingCode = missing.error, missing.responseCode
      local file = WebRequest.Get("/etc/hostname")   -- scripts never read local files
      file:Send()
      coroutine.yield(file)
      res.file = file.error
      res.done = true
    end)
    assert(select(2, pcall(function() WebRequest.Get(base):SetRequestHeader("Bad Name", "x") end)):find("invalid header"))
  )lua");
  // Replies depend on real time and not on the world's clock, so a steady clock limits the wait to
  // ten seconds.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Flag("res.done == true") && std::chrono::steady_clock::now() < until) {
    // Stepping lets the coroutine notice a finished request and go on to the next; the short sleep
    // keeps the loop from spinning.
    world->Step(1.0 / 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A 404 must give both an error and its response code, while the local path must give an error.
  RunLua(*ctx, R"lua(
    assert(res.done, "the requests did not finish")
    assert(res.form == "ada:3:application/x-www-form-urlencoded" and res.code == 200, res.form)
    assert(res.bytes == "3 application/octet-stream", res.bytes)
    assert(res.get == "hi demo", res.get)
    assert(res.missing ~= nil and res.missingCode == 404, tostring(res.missing))
    assert(res.file ~= nil, "a script read a local file")
  )lua");
}

}  // namespace
