/*
 * Takes the script host through its life in a runtime of its own: it loads the Launch module,
 * waits for OnLuaInitialization, then calls LaunchStart once and the two update hooks every frame.
 * A test writes its Lua modules with Script, creates the host with Host and moves time on with
 * world.Step. Results come back through g_record, filled by the script function record and the
 * recording SDK, and through errors, filled by a log handler. Further tests cover application
 * notices, scene components, scripts that destroy their host, and the messages for common
 * mistakes.
 */
#include "shell/host/TotalManager.h"

#include "engine/assets/Template.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Config.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"
#include "engine/io/Files.h"
#include "shell/assets/ABDLManager.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/AssetsList.h"
#include "shell/launch/FrameManager.h"
#include "shell/luaapi/Surface.h"
#include "shell/platform/SDKManager.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace shell;

namespace {
// Global because Record is a plain C function and has no way to reach the fixture. SetUp empties
// it for each test.
std::vector<std::string> g_record;

// luaL_checkstring takes strings and numbers and raises a Lua error for the rest, which is why the
// scripts put booleans through tostring first.
int Record(lua_State* L) {
  g_record.push_back(luaL_checkstring(L, 1));
  return 0;
}

// Records what the host asks of the SDK.
struct RecordingSdk : SDKBase {
  // Keeps just the id and the repeat flag, so a daily notification 7 reads "notify 7 daily".
  void NotificationMessage(int id, const std::string&, const std::string&, std::chrono::system_clock::time_point,
                           bool repeat) override {
    g_record.push_back("notify " + std::to_string(id) + (repeat ? " daily" : ""));
  }
  void CleanNotification() override { g_record.push_back("clean"); }
};

// A runtime of its own: log, settings, folders and world go with each test.
class HostTest : public rttest::FreshRuntime {
 protected:
  void SetUp() override {
    g_record.clear();
    engine::Config::Set("assets.script_root", dir.path().string());
    // With both bundle flags off, modules are read as plain files below dir, where Script writes
    // them.
    AssetDataPath::IsScriptBundle = false;
    AssetDataPath::IsAssetBundle = false;
    engine::Application::SetPackagedPath(dir.path());
    engine::Application::SetPersistentDataPath(dir.path());
    AssetDataPath::GetInstance();
    SDKManager::GetInstance().MsdkApi = std::make_shared<RecordingSdk>();
    engine::Log::AddHandler([this](const engine::LogMessage& m) {
      if (m.type == engine::LogType::Exception || m.type == engine::LogType::Error) errors.push_back(m.text);
    });
    // Adds record to the normal surface. It must be in place before the host is created, or the
    // hooks in these tests would fail on their first record call.
    TotalManager::RegisterSurface = [](lua::bind::Context& c) {
      luaapi::Register(c);
      lua_register(c.L(), "record", &Record);
    };
  }
  void TearDown() override {
    AssetDataPath::ResetForTests();
    FrameManager::ResetForTests();
    ABDLManager::ResetForTests();
    // The flags are static and would otherwise stay off for tests outside this fixture.
    AssetDataPath::IsScriptBundle = true;
    AssetDataPath::IsAssetBundle = true;
    runtime.Stop();  // the world's objects go while the members their handlers use are alive
  }
  // The module name is the one require takes: "Helper" becomes Assets/Script/Lua/Helper.bytes
  // below dir. A second call for the same name replaces the source.
  void Script(const std::string& module, const std::string& source) {
    engine::io::WriteFileAtomic(dir / ("Assets/Script/Lua/" + module + ".bytes"), source);
  }
  // Launch has run when this returns, and if it reported ready, so has one round of updates.
  // Scripts and flags therefore have to be set up before the call.
  TotalManager& Host() {
    TotalManager& host = TotalManager::GetInstance();
    world.Step(0.033);              // the start routine runs on the host's first frame
    std::erase(g_record, "clean");  // the start cancels every scheduled notification
    return host;
  }
  rttest::TempDir dir;
  std::vector<std::string> errors;
};

// Defines the hooks without reporting ready, so a test calls OnLuaInitialization itself, appends
// the call, or leaves it out on purpose.
const char* kDriven = R"(
  function LaunchStart() record("start") end
  function LaunchUpdate() record("update") end
  function LaunchLateUpdate() record("late") end
)";

TEST_F(HostTest, NothingIsDrivenBeforeTheScriptsAreReady) {
  Script("Launch", kDriven);
  TotalManager& host = Host();
  auto tick = FrameTick::Create(1, [] { g_record.push_back("tick"); });
  for (int i = 0; i < 10; ++i) world.Step(0.033);
  EXPECT_TRUE(g_record.empty());
  EXPECT_FALSE(host.Initialization());
  // The tick was created for one frame and ten have passed, so frame ticks wait for the scripts
  // too.
  EXPECT_EQ(tick->FramesLeft(), 1);
  host.OnLuaInitialization();
  // LaunchStart runs inside OnLuaInitialization, with no frame in between.
  EXPECT_EQ(g_record, (std::vector<std::string>{"start"}));
  world.Step(0.033);
  // The order within a frame: ticks first, then LaunchUpdate, then LaunchLateUpdate. The start is
  // not repeated.
  EXPECT_EQ(g_record, (std::vector<std::string>{"start", "tick", "update", "late"}));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(HostTest, LaunchRunsInTheScriptEnvironmentAndLaterRequiresFail) {
  Script("Launch", std::string(kDriven) + R"(
    local other = require "Helper"
    record(other.name)
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  Script("Helper", R"(return { name = "helper loaded" })");
  Script("Late", R"(return {})");
  TotalManager& host = Host();
  // Ready during the first frame's Start pass: that frame's updates run too.
  EXPECT_EQ(g_record, (std::vector<std::string>{"helper loaded", "start", "update", "late"}));
  EXPECT_TRUE(host.Initialization());
  ASSERT_TRUE(host.ScriptEnv());
  EXPECT_TRUE(host.ScriptEnv().Get<bool>("self"));
  // The script bundles were closed once the scripts reported ready.
  lua_State* L = host.LuaEnv().L();
  // Late exists on disk, so this fails because the sources are closed and not because the file is
  // absent.
  ASSERT_NE(luaL_dostring(L, "require 'Late'"), LUA_OK);
  EXPECT_NE(std::string(lua_tostring(L, -1))
                .find("module 'Late': script sources are closed once OnLuaInitialization has run; require every "
                      "module before"),
            std::string::npos)
      << lua_tostring(L, -1);
  // Takes off the error message that luaL_dostring left on the stack.
  lua_pop(L, 1);
}

TEST_F(HostTest, AMissingUpdateIsLoggedEveryFrameAndTheLateUpdateStillRuns) {
  Script("Launch", R"(
    function LaunchLateUpdate() record("late") end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  Host();
  world.Step(0.033);
  world.Step(0.033);
  // Host steps one frame and the test two more. At least two late updates show that the missing
  // LaunchUpdate stops neither its own frame nor the next.
  EXPECT_GE(std::count(g_record.begin(), g_record.end(), "late"), 2);
  EXPECT_GE(std::count_if(errors.begin(), errors.end(),
                          [](const std::string& e) { return e.find("LaunchUpdate") != std::string::npos; }),
            2);
}

TEST_F(HostTest, AScriptErrorIsLoggedWithItsTracebackAndTheNextFrameRuns) {
  // The counter goes up before the error, so the first frame fails with n at 1 and records
  // nothing, and the next one records "update 2".
  Script("Launch", R"(
    local n = 0
    function LaunchUpdate() n = n + 1; if n == 1 then error("boom in update") end; record("update " .. n) end
    function LaunchLateUpdate() end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  std::vector<std::string> stacks;
  // Keeps the stack of every message whatever its type, so stacks[0] belongs to the script error
  // only while that is the first thing logged. It writes to a local and is removed before that
  // goes out of scope.
  int id = engine::Log::AddHandler([&](const engine::LogMessage& m) { stacks.push_back(m.stack); });
  Host();
  world.Step(0.033);
  engine::Log::RemoveHandler(id);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("boom in update"), std::string::npos);
  EXPECT_NE(stacks[0].find("traceback"), std::string::npos);
  EXPECT_EQ(g_record.back(), "update 2");
}

TEST_F(HostTest, ApplicationNoticesReachTheScriptsAndTheNotifications) {
  Script("Launch", R"(
    function LaunchUpdate() end
    function LaunchLateUpdate() end
    function LaunchCommand(name, value) record(name .. " " .. tostring(value)) end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  TotalManager& host = Host();
  // A day of -1 repeats: this entry later comes out as "notify 7 daily".
  host.AddNotificationMessage(7, -1, "20:30", "t", "c");
  host.AddNotificationMessage(7, 3, "08:00", "x", "y");  // the first registration stays
  // An impossible hour throws and registers nothing, so the count below stays at 1.
  EXPECT_THROW(host.AddNotificationMessage(8, -1, "25:00", "t", "c"), std::invalid_argument);
  EXPECT_EQ(host.NotificationCount(), 1u);
  g_record.clear();
  engine::Application::RaisePause(true);
  world.Step(0.033);
  // The script hears of the pause first. Old notifications are cancelled before the registered
  // ones are scheduled, so repeated pauses don't pile them up.
  EXPECT_EQ(g_record, (std::vector<std::string>{"ApplicationPause true", "clean", "notify 7 daily"}));
  g_record.clear();
  engine::Application::RaisePause(false);
  engine::Application::RaiseFocus(true);
  world.Step(0.033);
  // Coming back cancels the schedule and sets up nothing new.
  EXPECT_EQ(g_record, (std::vector<std::string>{"ApplicationPause false", "clean", "ApplicationFocus true"}));
}

TEST_F(HostTest, AFailingLaunchCommandDoesNotSkipTheShellsOwnWork) {
  Script("Launch", R"(
    function LaunchUpdate() end
    function LaunchLateUpdate() end
    function LaunchCommand() error("command failed") end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  TotalManager& host = Host();
  host.AddNotificationMessage(1, -1, "08:00", "t", "c");
  g_record.clear();
  engine::Application::RaisePause(true);
  world.Step(0.033);
  // The hook failed and left no record, yet the cancelling and scheduling follow just as after a
  // successful one.
  EXPECT_EQ(g_record, (std::vector<std::string>{"clean", "notify 1 daily"}));
  EXPECT_FALSE(errors.empty());
}

TEST_F(HostTest, ReferencesDroppedByTheScriptsAreReleasedByTheHousekeeping) {
  Script("Launch", R"(
    function LaunchUpdate()
      for i = 1, 20 do SDKManager.GetInstance():Listen(function() end) end
    end
    function LaunchLateUpdate() end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  TotalManager& host = Host();
  world.Step(0.033);
  // Taken once frames are already being driven. The next 20 frames hand over 20 * 20 = 400 more
  // functions, so references that were never released would push the count far above this.
  long after1 = host.LuaEnv().LiveReferences();
  for (int i = 0; i < 20; ++i) world.Step(0.033);
  EXPECT_LE(host.LuaEnv().LiveReferences(), after1);
  // Zero right after a frame means the housekeeping empties its queue within that frame.
  EXPECT_EQ(host.LuaEnv().PendingReleases(), 0u);
}

TEST_F(HostTest, AMissingDependencyListStopsTheStartWithTheReason) {
  AssetDataPath::IsAssetBundle = true;  // bundles, but nothing installed or packaged
  Script("Launch", kDriven);
  TotalManager& host = Host();
  // The failure is kept as text in StartError and not thrown. The start ends before the script
  // environment exists, so Launch never runs although its file is there.
  EXPECT_NE(host.StartError().find("dependency list"), std::string::npos);
  EXPECT_FALSE(host.ScriptEnv());
  world.Step(0.033);
  EXPECT_TRUE(g_record.empty());
}
}  // namespace

namespace {
TEST_F(HostTest, SceneBehaviourCallsSceneStartOnceThenLeavesItsObject) {
  Script("Launch", R"(
    function LaunchUpdate() end
    function LaunchLateUpdate() end
    function SceneStart() record("scene start") end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  Host();
  engine::GameObject* scene = world.CreateGameObject("Scene");
  scene->AddComponent<SceneBehaviour>();
  world.Step(0.033);
  // If the component were still attached, this second frame could call SceneStart again.
  world.Step(0.033);
  EXPECT_EQ(std::count(g_record.begin(), g_record.end(), "scene start"), 1);
  EXPECT_EQ(scene->GetComponent<SceneBehaviour>(), nullptr) << (errors.empty() ? "" : errors.back());
}

TEST_F(HostTest, SceneBehaviourWithoutSceneStartStaysAndLogs) {
  Script("Launch", R"(
    function LaunchUpdate() end
    function LaunchLateUpdate() end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  Host();
  engine::GameObject* scene = world.CreateGameObject("Scene");
  scene->AddComponent<SceneBehaviour>();
  world.Step(0.033);
  // Only a SceneStart that ran takes the component off; after a failed call it stays on the
  // object.
  EXPECT_NE(scene->GetComponent<SceneBehaviour>(), nullptr);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                          [](const std::string& e) { return e.find("SceneStart") != std::string::npos; }));
}
}  // namespace

namespace {
// Every way a script can destroy the host while one of its calls runs. The
// environment stays (it is never disposed), the call finishes, the host is
// gone and nothing else runs on it.
TEST_F(HostTest, AScriptThatDestroysTheHostFromInsideACallDoesNotCrash) {
  struct Row {
    const char* what;
    const char* script;  // defines the hooks; calls kill() somewhere
    // Raises the notice or adds the component that leads to the call; null where the host makes
    // the call by itself.
    std::function<void()> trigger;
  } rows[] = {
      {"LaunchUpdate, the object", "function LaunchUpdate() kill() end", nullptr},
      {"LaunchUpdate, the component", "function LaunchUpdate() kill(true) end", nullptr},
      {"LaunchLateUpdate", "function LaunchUpdate() end function LaunchLateUpdate() kill() end", nullptr},
      {"Launch itself", "kill()", nullptr},
      {"LaunchStart", "function LaunchStart() kill() end", nullptr},
      {"LaunchCommand", "function LaunchCommand() kill() end", [] { engine::Application::RaisePause(true); }},
      {"OnLowMemory", "function OnLowMemory() kill() end", [] { engine::Application::RaiseLowMemory(); }},
      {"SceneStart", "function SceneStart() kill() end",
       [] { engine::GameObject::Create("Scene")->AddComponent<SceneBehaviour>(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_record.clear();
    // The row's script follows the empty hooks and redefines the ones it needs. kill destroys the
    // host's object, or just the component when given true, and collects garbage while the host's
    // call is still running. Its record comes last, which proves that the call got to its end. The
    // closing check skips OnLuaInitialization when Launch itself has already destroyed the host.
    Script("Launch", std::string(R"(
      local host = TotalManager.GetInstance()
      function kill(component)
        GameObject.DestroyImmediate(component and host or host.gameObject)
        collectgarbage()
        record("after " .. tostring(host:IsNull()))
      end
      function LaunchUpdate() end
      function LaunchLateUpdate() end
    )") + row.script + "\nif not host:IsNull() then host:OnLuaInitialization() end\n");
    // Creates a new host, since the one of the previous row is gone.
    TotalManager::GetInstance();
    for (int i = 0; i < 4; ++i) {
      // Frame 0 runs Launch and makes the scripts ready, so the trigger waits until just before
      // frame 1.
      if (i == 1 && row.trigger) row.trigger();
      world.Step(0.033);
    }
    std::erase(g_record, "clean");
    // A single entry: kill ran once, its call finished, and no hook ran on the dead host in the
    // frames after.
    EXPECT_EQ(g_record, (std::vector<std::string>{"after true"}));
    // Live is asked here because GetInstance would create a host.
    EXPECT_EQ(TotalManager::Live(), nullptr);
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(HostTest, ASceneStartThatDestroysItsOwnObjectLeavesNothingBehind) {
  Script("Launch", R"(
    function LaunchUpdate() end
    function LaunchLateUpdate() end
    function SceneStart() GameObject.DestroyImmediate(GameObject.Find("Scene")); record("scene gone") end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  Host();
  // The handle turns false once the object is destroyed, where a plain pointer would be left
  // dangling. The script finds the object by this name.
  engine::Handle<engine::GameObject> scene(world.CreateGameObject("Scene"));
  scene->AddComponent<SceneBehaviour>();
  world.Step(0.033);
  world.Step(0.033);
  EXPECT_FALSE(scene);
  EXPECT_EQ(g_record, (std::vector<std::string>{"scene gone"}));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(HostTest, ScriptsAndTemplatesAddTheHostsComponentsByName) {
  // Both registrations come before Launch runs and the template is instantiated, as each of those
  // looks components up by name.
  engine::RegisterCoreComponents();
  RegisterHostComponents();
  // The list holds another object and its own holder. The copied list still refers to the original
  // holder and not to the copy, which the rawequal checks.
  Script("Launch", R"(
    function LaunchUpdate() end
    function LaunchLateUpdate() end
    function SceneStart() record("scene start") end
    local holder = GameObject("holder")
    local list = holder:AddComponent("AssetsList")
    list.Assets = { GameObject("a"), holder }
    local copy = GameObject.Instantiate(holder)
    local copied = copy:GetComponent("AssetsList").Assets
    record(#copied .. " " .. copied[0].name .. " " .. tostring(rawequal(copied[1], holder)))  -- lists are 0-based
    GameObject("scene"):AddComponent("SceneBehaviour")
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  Host();
  world.Step(0.033);
  auto tree = engine::assets::ParseTemplateText(
      "object Level\n component SceneBehaviour\n end\n component AssetsList\n end\nend\n", "Level.template");
  engine::assets::Template level("Level.template", "Level", tree);
  engine::GameObject* made = level.Instantiate();
  ASSERT_NE(made->GetComponent<AssetsList>(), nullptr);
  world.Step(0.033);
  // One scene start comes from the object the script made, the other from the template's.
  EXPECT_EQ(g_record, (std::vector<std::string>{"2 a true", "scene start", "scene start"}));
  EXPECT_EQ(made->GetComponent<SceneBehaviour>(), nullptr);  // it left once the scene started
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Metamethods reach scripts through getmetatable, so any of them can be
// called with any value: every one of every class must refuse or handle a
// userdata of another class (this test crashes under ASan otherwise).
TEST_F(HostTest, EveryMetamethodChecksTheClassOfWhatItIsGiven) {
  Script("Launch", "function LaunchUpdate() end function LaunchLateUpdate() end");
  TotalManager& host = Host();
  lua::bind::Context& ctx = host.LuaEnv();
  lua_State* L = ctx.L();
  // Per class: its instance metatable, its class table's metatable and the
  // names of its properties (getters and setters run behind __index and
  // __newindex).
  std::map<std::string, std::vector<std::string>> properties;
  // Each line is a dotted name, a space and a kind. The last dot splits off the property, so
  // "A.B.c property" files c under A.B.
  for (const std::string& line : ctx.Surface()) {
    std::size_t space = line.find(' ');
    std::string name = line.substr(0, space), kind = line.substr(space + 1);
    if (kind.starts_with("property"))
      properties[name.substr(0, name.rfind('.'))].push_back(name.substr(name.rfind('.') + 1));
  }
  lua_newtable(L);
  int n = 0;
  for (const std::string& line : ctx.Surface()) {
    // The suffix " class" has six characters, the same six cut off to get the name.
    if (!line.ends_with(" class")) continue;
    std::string name = line.substr(0, line.size() - 6);
    const lua::bind::ClassInfo* info = ctx.ClassByName(name);
    ASSERT_NE(info, nullptr) << line;
    // Pass 0 takes the metatable of instances, pass 1 the one behind the class table.
    for (int table : {0, 1}) {
      lua_newtable(L);
      if (table == 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, info->metatableRef);
      } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, info->classTableRef);
        // Pushes the metatable above the class table, which is then removed so that lua_setfield
        // stores the metatable. This needs a class table that has one, because lua_getmetatable
        // pushes nothing otherwise.
        lua_getmetatable(L, -1);
        lua_remove(L, -2);
      }
      lua_setfield(L, -2, "mt");
      lua_newtable(L);
      int k = 0;
      for (const std::string& property : properties[name]) {
        lua_pushstring(L, property.c_str());
        lua_rawseti(L, -2, ++k);
      }
      lua_setfield(L, -2, "names");
      // Pops the finished entry into the outer list. Indices run from 1 without gaps, so ipairs in
      // the script visits every entry.
      lua_rawseti(L, -2, ++n);
    }
  }
  lua_setglobal(L, "metatables");
  // Nine values give 81 argument pairs for each function. Getters and setters are reached only
  // under a real property name, so __index and __newindex are also called with each of those.
  // pcall counts a refusal as a normal result; what must not happen is a crash.
  ctx.Run(R"(
    local wrong = { Vector3(1, 2, 3), Color(1, 0, 0, 1), GameObject("x"), TotalManager.GetInstance(),
                    SDKManager.GetInstance(), 5, "text", {}, true }
    calls, refused = 0, 0
    local function try(f, ...)
      calls = calls + 1
      if not pcall(f, ...) then refused = refused + 1 end
    end
    for _, entry in ipairs(metatables) do
      for key, f in pairs(entry.mt) do
        if type(f) == "function" then
          for _, a in ipairs(wrong) do
            for _, b in ipairs(wrong) do try(f, a, b) end
            for _, name in ipairs(entry.names) do
              if key == "__index" then try(f, a, name) end
              if key == "__newindex" then try(f, a, name, 5) end
            end
          end
        end
      end
    end
    -- The case that called through a null pointer.
    local ok, err = pcall(getmetatable(GameObject("x")).__tostring, Vector3(1, 2, 3))
    assert(not ok and err:find("Object expected"), err)
  )",
          "=sweep");
  lua_getglobal(L, "calls");
  lua_getglobal(L, "refused");
  // Guards against a sweep that found almost nothing to call: at 81 pairs each, 13 functions
  // already make 1053 calls.
  EXPECT_GT(lua_tointeger(L, -2), 1000);
  EXPECT_GT(lua_tointeger(L, -1), 0);
  lua_pop(L, 2);
}
}  // namespace

namespace {
TEST_F(HostTest, TheUsualTrapsAreNamed) {
  // A missing per-frame function: the first report says what the host
  // expects, later frames repeat the short error.
  Script("Launch", "function LaunchLateUpdate() end TotalManager.GetInstance():OnLuaInitialization()");
  Host();
  world.Step(0.033);
  // One error comes from the frame inside Host and one from the step above, so the long and the
  // short wording can be compared.
  ASSERT_GE(errors.size(), 2u);
  EXPECT_NE(errors[0].find("the scripts define no function LaunchUpdate; the host calls LaunchUpdate every frame"),
            std::string::npos)
      << errors[0];
  EXPECT_NE(errors[1].find("LaunchUpdate is not a function"), std::string::npos) << errors[1];
  EXPECT_EQ(errors[1].find("every frame"), std::string::npos) << errors[1];
}

TEST_F(HostTest, ALaunchThatNeverCallsOnLuaInitializationIsWarnedOnce) {
  std::vector<std::string> warnings;
  int id = engine::Log::AddHandler([&](const engine::LogMessage& m) {
    if (m.type == engine::LogType::Warning) warnings.push_back(m.text);
  });
  Script("Launch", kDriven);
  TotalManager& host = Host();
  EXPECT_EQ(host.StartStage(), TotalManager::Stage::LaunchReturned);
  // Host has already stepped one frame, so this loop ends one frame short of the limit. The 20
  // frames after it cross the limit and run on, which shows that the warning isn't repeated.
  for (int i = 0; i < TotalManager::kFramesBeforeInitializationWarning - 2; ++i) world.Step(0.033);
  EXPECT_TRUE(warnings.empty());
  for (int i = 0; i < 20; ++i) world.Step(0.033);
  engine::Log::RemoveHandler(id);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("has not called OnLuaInitialization"), std::string::npos) << warnings[0];
}

TEST_F(HostTest, AModuleMissingFromTheScriptsFolderNamesTheFolder) {
  Script("Launch", "require 'Nowhere'");
  TotalManager& host = Host();
  EXPECT_NE(host.StartError().find("NotFind: Assets/Script/Lua/Nowhere.bytes (no such file below the scripts folder " +
                                   dir.path().string() + ")"),
            std::string::npos)
      << host.StartError();
  // A Launch that raises an error ends in Failed, while one that returns without reporting ready
  // stays in LaunchReturned.
  EXPECT_EQ(host.StartStage(), TotalManager::Stage::Failed);
}
}  // namespace
