// The bundle classes, the script bundles, the web-request component, the
// object list and the typed callbacks, each driven from real Lua over real
// bundle files, a real frame loop and a real loopback HTTP server.
#include "shell/luaapi/Surface.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "lua/engine/Types.h"
#include "shell/launch/AssetsList.h"
#include "shell/launch/ServerConfig.h"
#include "shell/platform/SDKManager.h"
#include "tests/fixtures/http/HttpFixture.h"
#include "tests/shell/assets/AssetsFixture.h"

namespace {

namespace ea = engine::assets;
namespace fs = std::filesystem;

// Exercises the script-facing classes by running Lua chunks and pumping frames until their
// asynchronous work has answered. The fixture adds a Lua context to the asset test base and
// publishes a Runner component, which gives scripts something to start coroutines on. Chunks share
// data through globals: a callback sets one, the C++ side polls it between frames, and a following
// chunk checks the results. Tests that change static settings of the shell classes put them back
// themselves.
struct Runner : engine::Behaviour {
  const char* TypeName() const override { return "Runner"; }
};

class ScriptClasses : public rttest::AssetsTest {
 protected:
  void SetUp() override {
    // The base goes first, since the lines below use the world it provides.
    AssetsTest::SetUp();
    engine::RegisterCoreComponents();
    lua = std::make_unique<lua::bind::Context>();
    luaL_openlibs(lua->L());
    shell::luaapi::Register(*lua);
    engine::GameObject* go = world.CreateGameObject("runner");
    runner = go->AddComponent<Runner>();
    // Push chooses by static type, so the component is passed as the engine's Behaviour rather
    // than as Runner, a type declared only in this test.
    Global("runner", static_cast<engine::Behaviour*>(runner));
  }
  void TearDown() override {
    // Closes Lua before the base fixture is torn down, so that handles and callbacks held by
    // scripts go first.
    lua.reset();
    AssetsTest::TearDown();
  }
  // Scripts from a folder on disk, as `rtshell --scripts` runs them.
  void AssetDataPathScripts() {
    // Lays out the two folders script names resolve to: "Game/Mod" is read from
    // Assets/Script/Lua/Game/Mod.bytes and "Config/Game" from Assets/Script/Config/Game.bytes.
    auto root = dir.path() / "scripts";
    fs::create_directories(root / "Assets/Script/Lua/Game");
    fs::create_directories(root / "Assets/Script/Config");
    engine::io::WriteFile(root / "Assets/Script/Lua/Game/Mod.bytes", rttest::Bytes("return 'mod'"));
    engine::io::WriteFile(root / "Assets/Script/Config/Game.bytes", rttest::Bytes("return {}"));
    engine::Config::Set("assets.script_root", root.string());
    shell::AssetDataPath::IsScriptBundle = false;
  }
  template <class T>
  void Global(const char* name, T value) {
    // The static type of value decides how it appears in Lua, so callers cast components to the
    // type they want exposed.
    lua::bind::Push(lua->L(), value);
    lua_setglobal(lua->L(), name);
  }
  void Run(const std::string& code) {
    lua_State* L = lua->L();
    // The leading "=" makes Lua show the chunk name as plain "test" in messages. A syntax error
    // stops here, while a runtime error arrives as the exception below.
    ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "=test"), LUA_OK) << lua_tostring(L, -1);
    try {
      lua->Call(0, 0);
    } catch (const lua::bind::LuaError& e) {
      // FAIL returns from Run only; the test itself goes on.
      FAIL() << e.what() << "\n" << e.traceback();
    }
  }
  bool Flag(const char* name) {
    // An unset global is nil and reads as false, so a flag can be polled before Lua sets it. Any
    // value except nil and false counts as true, including a string.
    lua_getglobal(lua->L(), name);
    bool v = lua_toboolean(lua->L(), -1);
    // Keeps the stack balanced, which matters because PumpUntil calls this repeatedly.
    lua_pop(lua->L(), 1);
    return v;
  }
  std::unique_ptr<lua::bind::Context> lua;
  Runner* runner = nullptr;
};

TEST_F(ScriptClasses, BundlesLoadAndReleaseByOwnerTagFromLua) {
  // Each bundle holds a text made from its own name, so the checks can tell which one was loaded.
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) PutBundle(n, std::string("text of ") + n);
  UseManifest(SampleManifest());
  Global("hashedA", ea::HashedBundleName("a"));
  // The dependency list puts what is needed first and ends with the requested bundle: c, b, d. It
  // is indexed from 0, whereas ToTable gives an ordinary Lua table from 1. The batch loads under
  // the tag "ui", the name its bundles are later released by.
  Run(R"lua(
    local m = ABDLManager.GetInstance()
    assert(m == ABDLManager.GetInstance())
    assert(ABDLManager.GetStringByMd5("a") == hashedA, ABDLManager.GetStringByMd5("a"))
    assert(m:DownLoader("a").State == DownLoaderState.None and DownLoaderState.From("None") == 2)
    local deps = m:GetDependencies({"d"}, true)
    assert(deps.Count == 3 and deps[0] == "c", deps.Count)
    assert(table.concat(deps:ToTable(), ",") == "c,b,d", table.concat(deps:ToTable(), ","))
    batch = ABDownLoader({"d"}, "ui", false)
    fractions = {}
    batch:Load(function() batchDone = true end, function(p) fractions[#fractions + 1] = p end)
  )lua");
  ASSERT_TRUE(PumpUntil([&] { return Flag("batchDone"); }));
  // Progress was reported three times, once for each of c, b and d, ending at 1. Loaded bundles
  // are held by tags: releasing d under "ui" also lets go of its dependencies, but c stays
  // Complete because "keep" holds it too. Only when that holder is destroyed does c fall back to
  // None.
  Run(R"lua(
    local m = ABDLManager.GetInstance()
    assert(batch.State == DownLoaderState.Complete and batch.Sign == "ui" and batch.Progress == 1)
    assert(#fractions == 3 and fractions[3] == 1, #fractions)
    local d = m:DownLoader("d")
    assert(d.State == DownLoaderState.Complete and d.Path == "d")
    assert(d.MainAsset.text == "text of d" and d.MainAsset.name == "d" and d.MainAsset:IsA(AssetType.Text))
    assert(d.AssetBundle.name == "d" and d.AssetBundle.isLoaded)
    -- A temporary holder keeps c while the batch's tag goes.
    local keep = ABTemporary("keep")
    keep:Temporary({"c"})
    m:UnLoadAsset("d", "ui")
    assert(m:DownLoader("d").State == DownLoaderState.None)
    assert(m:DownLoader("c").State == DownLoaderState.Complete)
    keep:Destroy()
    assert(m:DownLoader("c").State == DownLoaderState.None)
    -- A loader's own callback gets the loader.
    m:DownLoader("e"):Load(function(loader) loaded = loader.Path end, false, "s")
  )lua");
  // Waits for a string rather than a flag, since the callback stores the path of the loader it was
  // given.
  ASSERT_TRUE(PumpUntil([&] {
    lua_getglobal(lua->L(), "loaded");
    bool set = lua_isstring(lua->L(), -1);
    lua_pop(lua->L(), 1);
    return set;
  }));
  Run(R"lua(
    assert(loaded == "e")
    assert(ABDLManager.GetInstance():GetAsset("e", "s").text == "text of e")
  )lua");
}

TEST_F(ScriptClasses, StaticListsAreSharedByReference) {
  // The list is static, so this copy is put back at the end. The checks in between do not leave
  // the test early, and so the restore is reached.
  auto saved = shell::DownLoader::mainAssetExtensions;
  // The list counts from 0, so the added entry sits at index n, the old Count. Reading the
  // property again must show it, which a copy handed to Lua would not.
  Run(R"lua(
    local ext = DownLoader.mainAssetExtensions
    local n = ext.Count
    ext:Add(".mat")
    assert(DownLoader.mainAssetExtensions.Count == n + 1 and DownLoader.mainAssetExtensions[n] == ".mat")
    assert(ext:IndexOf(".mat") == n and ext:Contains(".mat"))
  )lua");
  EXPECT_EQ(shell::DownLoader::mainAssetExtensions.back(), ".mat");
  // Assigning a table replaces the whole contents instead of appending.
  Run(R"lua( DownLoader.mainAssetExtensions = {".prefab"} )lua");
  EXPECT_EQ(shell::DownLoader::mainAssetExtensions, std::vector<std::string>{".prefab"});
  shell::DownLoader::mainAssetExtensions = saved;
}

TEST_F(ScriptClasses, AssetsListIsAZeroBasedLiveList) {
  engine::GameObject* holder = world.CreateGameObject("holder");
  auto* list = holder->AddComponent<shell::AssetsList>();
  engine::GameObject* first = world.CreateGameObject("first");
  engine::GameObject* second = world.CreateGameObject("second");
  list->Assets = {first, second};
  Global("list", static_cast<engine::Behaviour*>(list));
  Global("third", world.CreateGameObject("third"));
  // Index 2 is one past the end with a Count of 2 and must raise an error, unlike a plain Lua
  // table, which would give nil. The "%" signs escape characters that are special in Lua patterns.
  // Afterwards the list holds third, second, third.
  Run(R"lua(
    local assets = list.Assets
    assert(assets.Count == 2 and #assets == 2)
    assert(assets[0].name == "first" and assets[1].name == "second")
    local ok, err = pcall(function() return assets[2] end)
    assert(not ok and err:find("out of range %(Count 2; lists are 0%-based%)"), err)
    assets:Add(third)
    assets[0] = third
  )lua");
  // ASSERT, because the next line indexes the list.
  ASSERT_EQ(list->Assets.size(), 3u);
  EXPECT_EQ(dynamic_cast<engine::GameObject*>(list->Assets[0].Get())->name(), "third");
  Run(R"lua(
    list.Assets = { third }
    assert(list.Assets.Count == 1 and list.Assets:ToTable()[1] == third)
  )lua");
  EXPECT_EQ(list->Assets.size(), 1u);
  // The list outlives its owner only as an error, never as a dangling view.
  Run("held = list.Assets");
  // The global held still refers to the list, so the next read has to notice that its owner is
  // gone.
  world.DestroyImmediate(holder);
  Run(R"lua(
    local ok, err = pcall(function() return held.Count end)
    assert(not ok and err:find("destroyed"), err)
  )lua");
}

TEST_F(ScriptClasses, ScriptSourcesReopenAsARoutineInACoroutine) {
  AssetDataPathScripts();
  // StartCoroutine runs the function up to its first yield at once, which is why the routine is
  // already taken on the next line. A routine can be run by one owner only, so starting it again
  // is refused. The variable closed is assigned last and holds the error message of a read after
  // unloading, so it also marks the end of the coroutine.
  Run(R"lua(
    local routine = GameUtils.LoadABBytes()
    assert(not routine.IsTaken)
    co = runner:StartCoroutine(function()
      coroutine.yield(routine)
      lua = GameUtils.ReadAllBytesByBundle("Game/Mod")
      config = GameUtils.ReadAllBytesByBundle("Config/Game")
      GameUtils.UnLoadABBytes()
      closed = select(2, pcall(GameUtils.ReadAllBytesByBundle, "Game/Mod"))
    end)
    assert(routine.IsTaken)
    local ok, err = pcall(runner.StartCoroutine, runner, routine)
    assert(not ok and err:find("already run"), err)
  )lua");
  // Works with Flag because closed becomes a string, which counts as true.
  ASSERT_TRUE(PumpUntil([&] { return Flag("closed"); }));
  Run(R"lua(
    assert(lua == "return 'mod'" and config == "return {}", lua)
    assert(closed:find("NotFind: Assets/Script/Lua/Game/Mod.bytes"), closed)
    assert(not co.isRunning)
  )lua");
}

TEST_F(ScriptClasses, PostWebRequestAnswersOnceThroughItsCallback) {
  rttest::HttpFixture http;
  // The reply is built from the decoded fields, so "form,name,ada,level,3" must arrive as name=ada
  // and level=3 to give "hello ada 3".
  http.Route("POST", "/form", [](const rttest::HttpExchange& x) {
    return rttest::HttpReply{200, "hello " + x.Param("name") + " " + x.Param("level")};
  });
  http.Route("GET", "/plain", [](const rttest::HttpExchange&) { return rttest::HttpReply{200, "plain"}; });
  Global("base", http.Url());
  // No route is registered for this path, so the storage fetch is bound to fail.
  shell::ServerConfig::PostWebRequestURL = http.Url("/storage");
  // The field after is copied from get once the yield returns, so it is 1 only if the callback ran
  // before the coroutine resumed. The dropped component is destroyed with its request still open,
  // and its callback must then stay silent.
  Run(R"lua(
    local web = PostWebRequest()
    answers = {}
    web:PostWebForStr(base .. "/form", "", "form,name,ada,level,3", function(text) answers.form = text end)
    web:PostWebForStr(base .. "/plain", "", "", function(text) answers.plain = text end)
    -- A Routine from the component, yielded from a coroutine: the storage
    -- fetch fails (no such service here) and answers (1, nil) once.
    runner:StartCoroutine(function()
      coroutine.yield(web:OnAsyncGet("id-1", function(code, bytes) answers.get = code; answers.bytes = bytes end))
      answers.after = answers.get
    end)
    local dropped = PostWebRequest()
    dropped:PostWebForStr(base .. "/plain", "", "", function() answers.dropped = true end)
    dropped:OnDestroy()
  )lua");
  ASSERT_TRUE(PumpUntil([&] {
    // The answers are fields of a table, which Flag cannot read, so each poll folds them into one
    // global.
    Run("done = answers.form ~= nil and answers.plain ~= nil and answers.after ~= nil");
    return Flag("done");
  }));
  // Extra frames give a wrongly delivered answer to the dropped request time to show up.
  for (int i = 0; i < 5; ++i) Frame();
  Run(R"lua(
    assert(answers.form == "hello ada 3", answers.form)
    assert(answers.plain == "plain")
    assert(answers.get == 1 and answers.bytes == nil and answers.after == 1)
    assert(answers.dropped == nil)
  )lua");
  shell::ServerConfig::PostWebRequestURL = "";
}

TEST_F(ScriptClasses, TypedCallbacksCheckTheirArguments) {
  // Each EventUtils function wraps a Lua function so that calls pass through a typed signature,
  // and a value that does not fit, such as 2.5 for an integer, is an error. rawequal checks
  // identity, so tables and components must come back as the same object, not as an equal copy.
  // The number 9007199254740993 is 2^53 + 1, which a double cannot hold, so it survives only if it
  // stays an integer. The body "\0\1" starts with a zero byte and would be lost if treated as a
  // zero-terminated string.
  Run(R"lua(
    local got
    local d = EventUtils.EventWithInt(function(i) got = i end)
    d(5)
    assert(got == 5)
    local ok, err = pcall(d, 2.5)
    assert(not ok and err:find("integer representation"), err)
    local sdk = SDKManager.GetInstance()
    sdk:Listen(EventUtils.EventWithString(function(s) heard = s end))
    sdk:JavaEvent("Login,ok")
    assert(heard == "Login,ok")
    local api = sdk.MsdkApi
    assert(select(2, pcall(function() sdk.MsdkApi = nil end)):find("cannot be nil"))
    assert(rawequal(sdk.MsdkApi, api) and sdk.MsdkApi:GetDic("none") == "")
    assert(select(2, pcall(EventUtils.Event, 3)):find("function"))
    local link = EventUtils.LinkTexthEvent(function(s) return "<" .. s .. ">" end)
    assert(link("a") == "<a>")
    local t = {}
    EventUtils.EventWithParam(function(obj) param = obj end)(t)
    assert(rawequal(param, t))
    local sent = EventUtils.SocketDispatchEvent(function(ul, id, body) last = {ul, id, body} end)
    sent(9007199254740993, 7, "\0\1")
    assert(last[1] == 9007199254740993 and last[2] == 7 and last[3] == "\0\1")
    local holder = GameObject("body")
    local physical = holder:AddComponent("TablePhysical")
    EventUtils.EventPhysical(function(t) touched = t end)(physical)
    assert(rawequal(touched, physical))
    assert(not pcall(EventUtils.EventPhysical(function() end), Vector3(1, 2, 3)))
    -- a missing clip is an error, never a null read
    assert(select(2, pcall(GameUtils.GetClipFloats, nil, 0, 1)):find("no clip"))
  )lua");
}

}  // namespace
