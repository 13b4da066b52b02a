// The binding layer driven by real Lua: registration of every kind of member,
// conversions, identity, lifetimes and errors.
#include "tests/lua/bind/RunLua.h"

#include "engine/core/Log.h"
#include "engine/core/MainThread.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// ---- a small object world with generation-checked handles ----------------

struct Thing {
  // World stores its objects as unique_ptr<Thing>, so erasing a Gadget deletes it through the
  // base; that needs a virtual destructor.
  virtual ~Thing() = default;
  std::int64_t id = 0;
  std::string name;
  // Virtual, so that Describe, which is not, still reports the dynamic type: a Gadget named "g"
  // gives "gadget:g" even when Describe is called through a Thing pointer.
  virtual std::string Kind() const { return "thing"; }
  std::string Describe() const { return Kind() + ":" + name; }
};
struct Gadget : Thing {
  int power = 0;
  std::string Kind() const override { return "gadget"; }
};

// Carries an id instead of a pointer, so a handle that outlives its object fails the lookup in
// World and does not dangle.
struct ThingHandle {
  std::int64_t id;
};

// Owns the objects by id. Ids start at 1 and only go up, and Destroy does not give them back, so a
// stale handle cannot resolve to a newer object: destroy id 1 and the next Make hands out 2, while
// a lookup of 1 gives null.
struct World {
  std::map<std::int64_t, std::unique_ptr<Thing>> things;
  std::int64_t next = 1;
  template <class T>
  T* Make(std::string name) {
    auto t = std::make_unique<T>();
    t->id = next++;
    t->name = std::move(name);
    // Taken before the move, since t is empty once the map owns the object. The returned pointer
    // is borrowed and stays valid until Destroy or the end of the World.
    T* raw = t.get();
    things[raw->id] = std::move(t);
    return raw;
  }
  Thing* Find(std::int64_t id) {
    auto it = things.find(id);
    return it == things.end() ? nullptr : it->second.get();
  }
  // Reads the id through t, so t must be non-null and still alive; the pointer dangles afterwards.
  void Destroy(Thing* t) { things.erase(t->id); }
};
// The traits' static functions and the captureless lambdas in Register have no other way to reach
// the current test's world. It is set in SetUp and null again after TearDown, so they work only in
// between.
World* gWorld = nullptr;

}  // namespace

// Covers Thing and whatever derives from it, so Gadget needs no traits of its own. The anonymous
// namespace is closed around this because a specialisation has to be declared in a namespace that
// encloses the primary template.
template <class T>
struct lua::bind::HandleTraits<T, std::enable_if_t<std::is_base_of_v<Thing, T>>> {
  static constexpr bool kIsHandle = true;
  using Root = Thing;
  // Dereferences t, so a null pointer must be handled before a handle is made.
  static ThingHandle Make(Thing* t) { return {t->id}; }
  // Looks the id up afresh instead of caching a pointer. After World::Destroy it yields null,
  // which the scripts see as IsNull() being true or as a "was destroyed" error.
  static Thing* Resolve(const ThingHandle& h) { return gWorld->Find(h.id); }
  static std::int64_t Key(const ThingHandle& h) { return h.id; }
};

namespace {

struct Pair {
  float a = 0, b = 0;
};
}  // namespace
RT_LUA_VALUE_TYPE(Pair);

namespace {

// The values have a gap, so that mixing up value and position shows: Fast is third in the list but
// must convert to 5.
enum class Mode { Off = 0, Slow = 1, Fast = 5 };

// Counts runs of ~Counter, including counters that live on the C++ stack. It outlives a single
// test, so SetUp sets it back to 0.
int gDestroyed = 0;
// The variable behind Counter.level. Scripts write straight to it, so SetUp restores 3 or one
// test's value would leak into the next.
int gStaticLevel = 3;

// A plain shared object.
struct Counter {
  ~Counter() { ++gDestroyed; }
  int value = 0;
  Mode mode = Mode::Off;
  std::string secret;
  // When a script assigns a Lua function here, the stored callable holds a reference into that Lua
  // state, so destroying a Counter also gives up Lua references. ReferencesAreReleasedInTick
  // counts on this.
  std::function<void(Thing*, Pair)> onFire;
  std::function<int(int)> transform;

  // Both overloads add to the running total and return the new total, so results depend on the
  // calls made before on the same object.
  int Add(int n) { return value += n; }
  int Add(int a, int b) { return value += a + b; }
  // Splits value by integer division: 472 gives 472 / 100 = 4, 47 % 10 = 7 and 472 % 10 = 2. The
  // hundreds are not reduced, so 1234 gives 12, 3 and 4.
  void GetParts(int& hundreds, int& tens, int& ones) const {
    hundreds = value / 100;
    tens = value / 10 % 10;
    ones = value % 10;
  }
  // On a zero divisor quotient is left untouched, so the caller has to initialise it. The 0 that a
  // script gets beside false therefore comes from the binding's own variable.
  bool TryDivide(int by, int& quotient) const {
    if (by == 0) return false;
    quotient = value / by;
    return true;
  }
  void Fire(Thing* t, Pair p) const {
    // Calling an empty std::function throws std::bad_function_call; the check turns an unset
    // handler into a no-op.
    if (onFire) onFire(t, p);
  }
  static int Twice(int x) { return 2 * x; }
};

// Gives each test a fresh runtime, world and Lua context with the whole test API registered.
// Members are destroyed in reverse order, so the runtime, declared first, goes last.
struct Fixture : ::testing::Test {
  engine::Runtime runtime{rttest::QuietOptions(false)};  // its log and main thread go with each test
  World world;
  std::vector<engine::LogMessage> logged;
  std::unique_ptr<lua::bind::Context> ctx;

  void SetUp() override {
    gWorld = &world;
    gDestroyed = 0;
    gStaticLevel = 3;
    // The handler captures this, so it must not outlive the fixture; Runtime::Stop in TearDown
    // ends it. Tests read logged to see errors that did not reach the caller.
    engine::Log::AddHandler([this](const engine::LogMessage& m) { logged.push_back(m); });
    ctx = std::make_unique<lua::bind::Context>();
    luaL_openlibs(ctx->L());
    Register(*ctx);
  }
  void TearDown() override {
    // The context goes first, while the world and the log handler that its closing may still reach
    // are in place. Unlinking gWorld earlier would leave Resolve with a null pointer.
    ctx.reset();
    runtime.Stop();  // the log handler goes while the members it uses are alive
    gWorld = nullptr;
  }

  // Static and given its context, so that ContextsAreIndependent can register the same API in a
  // second one. Nothing here may depend on a particular fixture object.
  static void Register(lua::bind::Context& c) {
    auto g = c.Global();
    g.Class<Pair>("Pair")
        .Constructor<>()
        .Constructor<float, float>()
        .Property("a", &Pair::a)
        .Property("b", &Pair::b)
        .Property("sum", [](const Pair& p) { return p.a + p.b; })
        .Method("Swap", [](Pair& p) { std::swap(p.a, p.b); })
        .Meta("__add",
              [](Pair x, Pair y) {
                return Pair{x.a + y.a, x.b + y.b};
              })
        .Meta("__mul",
              [](Pair x, float s) {
                return Pair{x.a * s, x.b * s};
              })
        .Meta("__mul",
              [](float s, Pair x) {
                // Lua keeps the operand order when it calls a metamethod, so 3 * p arrives as
                // (number, Pair) and does not fit the overload above. With p = Pair(1, 2) this one
                // gives (3, 6).
                return Pair{x.a * s, x.b * s};
              })
        .Meta("__eq", [](Pair x, Pair y) { return x.a == y.a && x.b == y.b; });

    // These strings are what scripts may use in place of the numbers, and the "expected one of"
    // error lists them in this order.
    g.Enum<Mode>("Mode").Value("Off", Mode::Off).Value("Slow", Mode::Slow).Value("Fast", Mode::Fast);

    auto thing = g.Class<Thing>("Thing");
    thing.Property("name", &Thing::name)
        .Method("Describe", &Thing::Describe)
        .Method("Kind", &Thing::Kind)
        .Static("Create", [](std::string name) { return gWorld->Make<Thing>(std::move(name)); })
        .Static("Destroy", [](Thing* t) {
          // World::Destroy reads the id through the pointer, so null has to stop here.
          if (t) gWorld->Destroy(t);
        });
    // Naming Thing as the base lets gadgets use name, Describe and the later Rename without
    // registering them again; power stays out of reach for plain things.
    g.Class<Gadget, Thing>("Gadget").Property("power", &Gadget::power).Static("Create", [](std::string name) {
      return gWorld->Make<Gadget>(std::move(name));
    });
    // Added to the base after the derived class exists: still inherited.
    thing.Method("Rename", [](Thing& t, std::string n) { t.name = std::move(n); });

    // The dotted path creates two nested namespaces, and the full path becomes part of the member
    // names in error messages. Below, a null getter makes secret write-only, and a StaticProperty
    // with just a getter makes version read-only.
    c.Namespace("Game.Tools")
        .Class<Counter>("Counter")
        .Constructor<>()
        .Constructor([](int start) {
          // Returning a shared_ptr lets Lua and C++ own the same counter together; it dies when
          // the last of them lets go.
          auto p = std::make_shared<Counter>();
          p->value = start;
          return p;
        })
        .Property("value", &Counter::value)
        .Property("mode", &Counter::mode)
        .Property("secret", nullptr, [](Counter& k, std::string s) { k.secret = std::move(s); })
        .Property("onFire", &Counter::onFire)
        .Property("transform", &Counter::transform)
        .Method("Add", static_cast<int (Counter::*)(int)>(&Counter::Add))
        .Method("Add", static_cast<int (Counter::*)(int, int)>(&Counter::Add))
        .Method("Add", [](Counter& k, std::string text) { return k.value += static_cast<int>(text.size()); })
        .Method("GetParts", &Counter::GetParts)
        .Method("TryDivide", &Counter::TryDivide)
        .Method("Fire", &Counter::Fire)
        .Method("Apply", [](Counter& k, int x) { return k.transform ? k.transform(x) : x; })
        .Method("Fail", [](Counter&, std::string what) -> int { throw std::runtime_error(what); })
        .Method("FailOddly", [](Counter&) { throw 42; })
        .Method("Echo", [](Counter&, std::vector<std::uint8_t> bytes) { return bytes; })
        .Method("Wide", [](Counter&, std::int64_t v) { return v; })
        .Method("Narrow", [](Counter&, std::int32_t v) { return v; })
        .Method("Call", [](Counter&, lua::bind::LuaFunction f, int x) { return f.Call<int>(x); })
        .Method("SetMode", [](Counter& k, Mode m) { k.mode = m; })
        .Static("Twice", &Counter::Twice)
        .Static<&Counter::Twice>("TwiceFast")
        .Method<&Counter::TryDivide>("TryDivideFast")
        .StaticField("level", &gStaticLevel)
        .StaticProperty("version", [] { return std::string("1.2"); })
        .Constant("kMax", 99);
  }
};

}  // namespace

using rttest::LuaErrorOf;
using rttest::RunLua;

// LuaErrorOf returns "" when the code succeeds, so a non-empty fragment also fails the check if no
// error was raised. The do/while makes the macro a single statement, and error_ keeps the script
// from running twice.
#define EXPECT_LUA_ERROR(context, code, fragment)                                             \
  do {                                                                                        \
    std::string error_ = LuaErrorOf(context, code);                                           \
    EXPECT_NE(error_.find(fragment), std::string::npos) << "error was: \"" << error_ << "\""; \
  } while (0)

TEST_F(Fixture, StaticMethodsPropertiesAndConstants) {
  EXPECT_EQ(RunLua<int>(*ctx, "return Game.Tools.Counter.Twice(21)"), 42);
  // The compile-time form behaves the same, errors named alike.
  EXPECT_EQ(RunLua<int>(*ctx, "return Game.Tools.Counter.TwiceFast(21)"), 42);
  // The bool comes first and the out parameter second, so q is 9 / 3 = 3.
  EXPECT_EQ(RunLua<int>(*ctx, "local ok, q = Game.Tools.Counter(9):TryDivideFast(3); return q"), 3);
  EXPECT_LUA_ERROR(*ctx, "Game.Tools.Counter.TwiceFast('x')",
                   "bad argument #1 to 'Game.Tools.Counter.TwiceFast' (integer expected, got string)");
  EXPECT_EQ(RunLua<int>(*ctx, "return Game.Tools.Counter.kMax"), 99);
  EXPECT_EQ(RunLua<std::string>(*ctx, "return Game.Tools.Counter.version"), "1.2");
  // A static field reads and writes the C++ variable.
  RunLua(*ctx, "local C = Game.Tools.Counter; assert(C.level == 3); C.level = 7");
  // Checked in C++, because a script reading level back could not tell a write to the variable
  // from a value stored in a Lua table.
  EXPECT_EQ(gStaticLevel, 7);
  EXPECT_LUA_ERROR(*ctx, "Game.Tools.Counter.version = 'x'", "Game.Tools.Counter.version is read-only");
  EXPECT_LUA_ERROR(*ctx, "Game.Tools.Counter.nothing = 1", "has no static member 'nothing'");
  // Instance properties: get/set, read-only, write-only, unknown.
  RunLua(*ctx, R"(
    local c = Game.Tools.Counter(5)
    assert(c.value == 5)
    c.value = 8
    assert(c.value == 8)
    c.secret = "s"
    assert(c.Nope == nil)
  )");
  // Reading a write-only property raises, whereas reading an unknown name, as with c.Nope above,
  // just gives nil.
  EXPECT_LUA_ERROR(*ctx, "local c = Game.Tools.Counter(); local x = c.secret", "secret is write-only");
  // Writing is stricter than reading: an unknown name raises, so a misspelt property is not
  // silently stored on the object.
  EXPECT_LUA_ERROR(*ctx, "local c = Game.Tools.Counter(); c.Nope = 1", "has no member 'Nope'");
  EXPECT_LUA_ERROR(*ctx, "local c = Game.Tools.Counter(); c.Add = 1", "cannot assign to method");
  EXPECT_LUA_ERROR(*ctx, "local c = Game.Tools.Counter(); c.value = 'x'",
                   "bad value for 'Game.Tools.Counter.value' (integer expected, got string)");
}

TEST_F(Fixture, OverloadsByArityAndType) {
  // The three Add calls share one counter, so their order matters: 0 + 2 = 2, then + 3 + 4 = 9,
  // then + 4 for the length of "abcd" = 13.
  RunLua(*ctx, R"(
    local c = Game.Tools.Counter()
    assert(c:Add(2) == 2)          -- (int)
    assert(c:Add(3, 4) == 9)       -- (int, int)
    assert(c:Add("abcd") == 13)    -- (string)
    assert(Game.Tools.Counter(4).value == 4)
    assert(Game.Tools.Counter().value == 0)
  )");
  // 1.5 has no integer form, which rules out the int overloads, and the string overload does not
  // accept a number as text either.
  EXPECT_LUA_ERROR(*ctx, "Game.Tools.Counter():Add(1.5)",
                   "no overload of 'Game.Tools.Counter.Add' matches (argument types: number)");
  EXPECT_LUA_ERROR(*ctx, "Game.Tools.Counter():Add(1, 2, 3)", "argument types: number, number, number");
}

TEST_F(Fixture, OutParametersComeBackAsExtraResults) {
  RunLua(*ctx, R"(
    local c = Game.Tools.Counter(472)
    local h, t, o = c:GetParts()
    assert(h == 4 and t == 7 and o == 2, tostring(h) .. tostring(t) .. tostring(o))
    local ok, q = c:TryDivide(4)
    assert(ok == true and q == 118)
    ok, q = c:TryDivide(0)
    assert(ok == false and q == 0)
  )");
}

TEST_F(Fixture, ConversionsOfNumbersBytesAndEnums) {
  RunLua(*ctx, R"(
    local c = Game.Tools.Counter()
    local s = "a\0b\255"
    assert(c:Echo(s) == s)                                  -- byte arrays are strings, binary-safe
    assert(c:Wide(math.maxinteger) == math.maxinteger)      -- 64-bit integers stay exact
    assert(c:Wide(math.mininteger) == math.mininteger)
    assert(c:Narrow(2.0) == 2)                              -- an integral float is an integer
    assert(Mode.Fast == 5 and Mode.From("Slow") == 1 and Mode.From(5) == 5)
    c:SetMode("Fast"); assert(c.mode == Mode.Fast)          -- by name
    c:SetMode(1); assert(c.mode == 1)                       -- by number
    c.mode = "Off"; assert(c.mode == 0)
  )");
  EXPECT_LUA_ERROR(*ctx, "Game.Tools.Counter():Narrow(2.5)",
                   "bad argument #1 to 'Game.Tools.Counter.Narrow' (number has no integer representation)");
  // 2^40 is 1099511627776, a float with an exact integer value, so it passes the check that stops
  // 2.5 and fails on the int32 range instead.
  EXPECT_LUA_ERROR(*ctx, "Game.Tools.Counter():Narrow(2^40)", "number out of range");
  EXPECT_LUA_ERROR(*ctx, "Game.Tools.Counter():SetMode('Medium')",
                   "invalid Mode 'Medium'; expected one of: Off, Slow, Fast");
  // An enum table raises on an unknown name even when read, unlike an instance, which gives nil.
  EXPECT_LUA_ERROR(*ctx, "local x = Mode.Medium", "Mode has no value 'Medium'");
  EXPECT_LUA_ERROR(*ctx, "Mode.Off = 3", "Mode is read-only");
  // Called with a dot, the method takes its first argument as self. The nil must be caught there,
  // before C++ code runs on a missing object.
  EXPECT_LUA_ERROR(*ctx, "local c = Game.Tools.Counter(); c.GetParts(nil)",
                   "calling 'Game.Tools.Counter.GetParts' on bad self (Game.Tools.Counter expected, got nil)");
}

TEST_F(Fixture, BaseChainsAndDynamicTypes) {
  Gadget* gadget = world.Make<Gadget>("g");
  lua::bind::Push(ctx->L(), static_cast<Thing*>(gadget));  // pushed through its base type
  lua_setglobal(ctx->L(), "g");
  RunLua(*ctx, R"(
    assert(getmetatable(g).__name == "Gadget")   -- the most derived registered class
    g.power = 3
    assert(g.power == 3 and g.name == "g")       -- own and inherited properties
    assert(g:Describe() == "gadget:g")           -- inherited method, virtual call
    g:Rename("h")                                -- added to the base after Gadget was registered
    assert(g.name == "h")
    assert(Gadget.Create("x"):Kind() == "gadget")
    local t = Thing.Create("t")
    assert(t.power == nil)
  )");
  // Read from the C++ object itself, to show that the script worked on the original and not on a
  // copy.
  EXPECT_EQ(gadget->name, "h");
  EXPECT_EQ(gadget->power, 3);
  EXPECT_LUA_ERROR(*ctx, "local t = Thing.Create('t'); t.power = 1", "Thing has no member 'power'");
  // A base where a derived class is expected is refused.
  EXPECT_LUA_ERROR(*ctx, "local p = Gadget.power; Game.Tools.Counter():Fire(Game.Tools.Counter(), Pair())",
                   "bad argument #1 to 'Game.Tools.Counter.Fire' (Thing expected, got Game.Tools.Counter)");
}

TEST_F(Fixture, IdentityCacheAndDestroyedObjects) {
  Thing* thing = world.Make<Thing>("a");
  lua_State* L = ctx->L();
  lua::bind::Push(L, thing);
  lua::bind::Push(L, thing);
  // Pushing one object twice must give the very same userdata. Tables compare userdata keys by raw
  // identity, so set[t2] would not find an entry stored under t1 otherwise.
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_setglobal(L, "t1");
  lua_setglobal(L, "t2");
  RunLua(*ctx, R"(
    assert(rawequal(t1, t2))
    local set = {[t1] = true}
    assert(set[t2])
    assert(not t1:IsNull())
  )");
  // Destroyed from C++ while Lua still holds t1 and t2: the userdata live on, but their handle no
  // longer resolves.
  world.Destroy(thing);
  RunLua(*ctx, "assert(t1:IsNull() and t2:IsNull())");
  std::string error = LuaErrorOf(*ctx, "return t1.name");
  EXPECT_NE(error.find("Thing.name: the Thing was destroyed"), std::string::npos) << error;
  EXPECT_LUA_ERROR(*ctx, "t1:Describe()", "Thing.Describe: the Thing was destroyed");
  EXPECT_TRUE(lua::bind::IsNull(L, 100));  // none
  // A new object never reuses the old userdata, even after a collection.
  RunLua(*ctx, "t1 = nil; t2 = nil; collectgarbage(); collectgarbage()");
  // Gets a new id and so a new key in the identity cache, even if the allocator reuses the old
  // object's address.
  Thing* other = world.Make<Thing>("b");
  lua::bind::Push(L, other);
  lua_setglobal(L, "t3");
  RunLua(*ctx, "assert(t3.name == 'b' and not t3:IsNull())");
}

TEST_F(Fixture, CppExceptionsBecomeLuaErrorsWithTheirMessage) {
  RunLua(*ctx, R"(
    local c = Game.Tools.Counter()
    local ok, err = pcall(c.Fail, c, "disk is full")
    assert(not ok and type(err) == "string", tostring(err))
    assert(err:find("Game.Tools.Counter.Fail: disk is full", 1, true), err)
    ok, err = pcall(c.FailOddly, c)
    assert(not ok and err:find("unknown C++ exception", 1, true), tostring(err))
    -- The state is sound after both: a normal call still works.
    assert(c:Add(1) == 1)
  )");
  // The message carries the script position.
  EXPECT_LUA_ERROR(*ctx, "\n\nGame.Tools.Counter():Fail('x')", "test:3:");
  // Lua -> C++ -> Lua: a Lua error inside comes back to the calling script.
  EXPECT_LUA_ERROR(*ctx, "Game.Tools.Counter():Call(function(x) error('inner ' .. x) end, 7)", "inner 7");
  // Errors that cross between Lua and C++ must leave nothing behind on the stack, or repeated
  // failures would fill it.
  EXPECT_EQ(lua_gettop(ctx->L()), 0);
}

TEST_F(Fixture, DelegatesCallLuaAndLogErrorsWithTraceback) {
  // Shared with Lua below, so the script can set the delegates and the test can then call them
  // from C++ on the same object.
  auto counter = std::make_shared<Counter>();
  Thing* thing = world.Make<Thing>("t");
  lua::bind::Push(ctx->L(), counter);
  lua_setglobal(ctx->L(), "c");
  RunLua(*ctx, R"(
    seen = {}
    handler = function(t, p) seen[#seen + 1] = string.format("%s=%g", t.name, p.a + p.b) end
    c.onFire = handler
    assert(rawequal(c.onFire, handler))    -- reading back gives the same function
    c.transform = function(x) return x * 3 end
  )");
  counter->Fire(thing, Pair{1, 2});
  EXPECT_EQ(RunLua<std::string>(*ctx, "return seen[1]"), "t=3");
  EXPECT_EQ(counter->transform(5), 15);

  // The error is raised in a named global function called from an anonymous handler, so that the
  // traceback has a name to look for.
  RunLua(*ctx, "function explode() error('bad handler') end\nc.onFire = function() explode() end");
  // Fire returns normally although the handler fails: a delegate called from C++ has no Lua caller
  // to raise to, so the error goes to the log.
  counter->Fire(thing, Pair{});
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].type, engine::LogType::Exception);
  EXPECT_NE(logged[0].text.find("bad handler"), std::string::npos) << logged[0].text;
  EXPECT_NE(logged[0].stack.find("explode"), std::string::npos) << logged[0].stack;
  // A failing delegate with a result returns the default; the next call works.
  RunLua(*ctx, "c.transform = function(x) if x < 0 then error('negative') end return x end");
  // The script raises for negative input, so C++ gets the int default 0 and a second log entry.
  // The following call with 4 adds none, which is why the total stays at 2.
  EXPECT_EQ(counter->transform(-1), 0);
  EXPECT_EQ(counter->transform(4), 4);
  EXPECT_EQ(logged.size(), 2u);
  // nil clears; an unset delegate does nothing.
  RunLua(*ctx, "c.onFire = nil; assert(c.onFire == nil)");
  // nil must leave the std::function empty, not holding a wrapper around nil, or the check in
  // Counter::Fire would let the call through.
  EXPECT_FALSE(counter->onFire);
  // A C++ std::function reaches Lua as a callable.
  counter->transform = [](int x) { return x + 100; };
  EXPECT_EQ(RunLua<int>(*ctx, "return c.transform(1)"), 101);
  EXPECT_EQ(lua_gettop(ctx->L()), 0);
}

TEST_F(Fixture, ReferencesAreReleasedInTick) {
  lua_State* L = ctx->L();
  // Flushes releases still waiting from the setup, so that the two baselines below do not shrink
  // later for unrelated reasons.
  ctx->Tick();
  const int before = rttest::RegistryReferences(L);
  const long liveBefore = ctx->LiveReferences();
  {
    auto counter = std::make_shared<Counter>();
    lua::bind::Push(L, counter);
    lua_setglobal(L, "c");
    RunLua(*ctx, "c.onFire = function() end; c.transform = function(x) return x end; c.onFire = function() end");
    // Three functions were assigned but the second onFire replaced the first, so two references
    // are live. The registry still has all three slots until Tick, hence more than before + 1
    // below.
    EXPECT_EQ(ctx->LiveReferences(), liveBefore + 2);
    // The overwritten handler waits for the housekeeping.
    EXPECT_GT(rttest::RegistryReferences(L), before + 1);
    RunLua(*ctx, "c = nil; collectgarbage(); collectgarbage()");
    EXPECT_EQ(gDestroyed, 0);  // C++ still holds it
  }
  // Lua dropped it and C++ let go: it waits in the release queue, with the
  // two handlers it holds, until the housekeeping.
  EXPECT_EQ(gDestroyed, 0);
  // Still two, because the queued counter has not been destroyed and its delegates keep their
  // functions.
  EXPECT_EQ(ctx->LiveReferences(), liveBefore + 2);
  EXPECT_GT(ctx->PendingReleases(), 0u);
  ctx->Tick();
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(ctx->PendingReleases(), 0u);
  EXPECT_EQ(ctx->LiveReferences(), liveBefore);
  // Back at the baseline: destroying the counter inside Tick also freed the slots of its handlers
  // in the same pass, with no second Tick needed.
  EXPECT_EQ(rttest::RegistryReferences(L), before);

  // An object only Lua holds is destroyed in Tick, not inside the collector.
  RunLua(*ctx,
         "local c = Game.Tools.Counter(); c.onFire = function() end; c = nil; collectgarbage(); collectgarbage()");
  // Unchanged after two full collections: the finaliser only queued the counter, and the next Tick
  // destroys it.
  EXPECT_EQ(gDestroyed, 1);
  ctx->Tick();
  EXPECT_EQ(gDestroyed, 2);
  EXPECT_EQ(rttest::RegistryReferences(L), before);
  EXPECT_EQ(ctx->LiveReferences(), liveBefore);
}

TEST_F(Fixture, ValueTypesAreCopiesWithOperators) {
  RunLua(*ctx, R"(
    local p = Pair(1, 2)
    local q = Pair(10, 20)
    local r = p + q
    assert(r.a == 11 and r.b == 22)
    assert((p * 2).b == 4 and (3 * p).a == 3)
    assert(p + q == Pair(11, 22))
    assert(p.sum == 3)
    p:Swap()
    assert(p.a == 2 and p.b == 1)
    assert(tostring(p):find("Pair"))
  )");
  // The left operand supplies __add, which is then called with (Pair, 1); the number is therefore
  // argument 2.
  EXPECT_LUA_ERROR(*ctx, "local x = Pair(1, 2) + 1", "bad argument #2 to 'Pair.__add' (Pair expected, got number)");
}

TEST_F(Fixture, SurfaceListsEveryRegisteredName) {
  std::vector<std::string> s = ctx->Surface();
  // Compares whole lines, so the accessor suffix counts: "property set" would not match if secret
  // also had a getter.
  auto has = [&](const std::string& line) { return std::find(s.begin(), s.end(), line) != s.end(); };
  EXPECT_TRUE(has("Game namespace"));
  EXPECT_TRUE(has("Game.Tools namespace"));
  EXPECT_TRUE(has("Game.Tools.Counter class"));
  EXPECT_TRUE(has("Game.Tools.Counter() constructor"));
  EXPECT_TRUE(has("Game.Tools.Counter.Twice static-method"));
  EXPECT_TRUE(has("Game.Tools.Counter.Add method"));
  EXPECT_TRUE(has("Game.Tools.Counter.secret property set"));
  EXPECT_TRUE(has("Game.Tools.Counter.level static-property get/set"));
  EXPECT_TRUE(has("Game.Tools.Counter.version static-property get"));
  EXPECT_TRUE(has("Game.Tools.Counter.kMax constant"));
  EXPECT_TRUE(has("Gadget.Rename method"));  // inherited, added late
  EXPECT_TRUE(has("Gadget.IsNull method"));
  EXPECT_TRUE(has("Mode enum"));
  EXPECT_TRUE(has("Mode.Fast enum-value"));
  EXPECT_TRUE(has("Pair.__add metamethod"));
  EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
}

struct Unregistered {
  int x = 0;
};
struct Probe {};

TEST_F(Fixture, CallsWithAnUnregisteredClassThrowInsteadOfAborting) {
  RunLua(*ctx, "function take(x) end");
  lua_getglobal(ctx->L(), "take");
  // Takes its own reference to the value at the index and leaves the stack as it was, so the
  // pushed function still has to be popped.
  lua::bind::LuaFunction take(ctx->L(), -1);
  lua_pop(ctx->L(), 1);
  // The argument cannot be converted, so the call fails before Lua runs. Whatever was already
  // pushed must be removed, as the stack check below verifies.
  EXPECT_THROW(take.Call(std::make_shared<Unregistered>()), std::logic_error);
  EXPECT_EQ(lua_gettop(ctx->L()), 0);
  // Inside Lua the same mistake is a Lua error.
  ctx->Global().Class<Probe>("Probe").Static("Make", [] { return std::make_shared<Unregistered>(); });
  EXPECT_LUA_ERROR(*ctx, "Probe.Make()", "is not registered with Lua");
}

TEST_F(Fixture, WrongResultsFromLuaAreCppErrors) {
  auto counter = std::make_shared<Counter>();
  lua::bind::Push(ctx->L(), counter);
  lua_setglobal(ctx->L(), "c");
  RunLua(*ctx, "c.transform = function(x) return {} end; f = function() return 'seven' end; t = {n = 'x', s = 5}");
  // The same kind of mismatch has two outcomes in this test: a delegate logs it and returns the
  // default, while a direct LuaFunction::Call throws.
  EXPECT_EQ(counter->transform(1), 0);  // logged, default result
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].text.find("bad result of a Lua function (integer expected, got table)"), std::string::npos)
      << logged[0].text;
  lua_getglobal(ctx->L(), "f");
  lua::bind::LuaFunction f(ctx->L(), -1);
  lua_getglobal(ctx->L(), "t");
  lua::bind::LuaTable t(ctx->L(), -1);
  // Both references have been taken by now, so the two originals can go in one pop.
  lua_pop(ctx->L(), 2);
  EXPECT_THROW(f.Call<int>(), std::runtime_error);
  EXPECT_EQ(f.Call<std::string>(), "seven");
  EXPECT_THROW(t.Get<int>("n"), std::runtime_error);
  EXPECT_EQ(t.Get<std::string>("s"), "5");  // a number reads as its text
  // A missing key gives the default, unlike the present but unconvertible "x" above, which throws.
  EXPECT_EQ(t.Get<int>("missing"), 0);
  EXPECT_EQ(lua_gettop(ctx->L()), 0);
}

TEST_F(Fixture, UnownedServicesKeepTheirIdentity) {
  // Lives on the C++ stack, so Lua must not delete it, and it has to outlast the userdata that
  // refers to it.
  Counter service;
  service.value = 9;
  lua::bind::Push(ctx->L(), lua::bind::Unowned(&service));
  lua::bind::Push(ctx->L(), lua::bind::Unowned(&service));
  EXPECT_TRUE(lua_rawequal(ctx->L(), -1, -2));
  lua_setglobal(ctx->L(), "s");
  // lua_setglobal took one of the two pushed values; this removes the other, which would otherwise
  // keep the userdata alive through the collection.
  lua_pop(ctx->L(), 1);
  RunLua(*ctx, "assert(s.value == 9); s = nil; collectgarbage(); collectgarbage()");
  ctx->Tick();
  // Checked while service is still in scope, as its own destructor will raise the count when the
  // test ends.
  EXPECT_EQ(gDestroyed, 0);  // dropping Lua's userdata freed nothing
}

TEST_F(Fixture, ContextsAreIndependent) {
  lua::bind::Context other;
  Register(other);
  RunLua(other, "Game.Tools.Counter.level = 11");
  EXPECT_EQ(RunLua<int>(*ctx, "return Game.Tools.Counter.level"), 11);  // same C++ variable
  RunLua(other, "x = 1");
  EXPECT_EQ(RunLua<int>(*ctx, "return x == nil and 1 or 0"), 1);
}

TEST_F(Fixture, BindingsWorkInsideCoroutines) {
  // A coroutine runs on its own lua_State, so bindings must use the calling thread's stack and not
  // the main one. The first resume yields 1 + 2 = 3; the second yields true once the exception has
  // been caught inside the coroutine.
  RunLua(*ctx, R"(
    local co = coroutine.wrap(function()
      local c = Game.Tools.Counter(1)
      coroutine.yield(c:Add(2))
      local ok, err = pcall(c.Fail, c, "inside")
      coroutine.yield(ok == false and err:find("inside", 1, true) ~= nil)
    end)
    assert(co() == 3)
    assert(co() == true)
  )");
}

TEST_F(Fixture, ErrorObjectsThatAreNotStrings) {
  auto counter = std::make_shared<Counter>();
  lua::bind::Push(ctx->L(), counter);
  lua_setglobal(ctx->L(), "c");
  RunLua(*ctx, "c.onFire = function() error({code = 1}) end");
  // A null Thing is accepted as an argument and the handler still runs; the error it raises is a
  // table, so there is no message text to log.
  counter->Fire(nullptr, Pair{});
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].text, "(error object is a table value)");
  // Through a LuaTable with a raising __index, the error comes back as LuaError.
  RunLua(*ctx, "env = setmetatable({}, {__index = function(_, k) error('no ' .. k) end})");
  lua_getglobal(ctx->L(), "env");
  lua::bind::LuaTable env(ctx->L(), -1);
  lua_pop(ctx->L(), 1);
  // The lookup runs the __index function, whose error must arrive as a C++ exception and not as a
  // raw Lua error passing through this C++ frame.
  EXPECT_THROW(env.Lookup("LaunchUpdate"), lua::bind::LuaError);
  EXPECT_EQ(lua_gettop(ctx->L()), 0);
}

TEST_F(Fixture, ReferencesDroppedOnAnotherThreadWaitForTick) {
  ctx->Tick();
  const int before = rttest::RegistryReferences(ctx->L());
  RunLua(*ctx, "function f() return 1 end");
  lua_getglobal(ctx->L(), "f");
  // Held by unique_ptr so that the thread below can run its destructor.
  auto f = std::make_unique<lua::bind::LuaFunction>(ctx->L(), -1);
  lua_pop(ctx->L(), 1);
  // The global f lives in the globals table, not in a registry slot of its own, so the one extra
  // entry is the LuaFunction's reference.
  EXPECT_EQ(rttest::RegistryReferences(ctx->L()), before + 1);
  // join makes sure the release has been queued before the counts are checked.
  std::thread([&] { f.reset(); }).join();
  EXPECT_EQ(ctx->PendingReleases(), 1u);
  EXPECT_EQ(rttest::RegistryReferences(ctx->L()), before + 1);  // nothing touched Lua off the main thread
  ctx->Tick();
  EXPECT_EQ(rttest::RegistryReferences(ctx->L()), before);
}

TEST_F(Fixture, ReferencesOutliveTheirContextSafely) {
  // Declared outside the block, so it still holds its reference after the context it came from has
  // been closed.
  lua::bind::LuaFunction kept;
  {
    lua::bind::Context other;
    luaL_openlibs(other.L());
    RunLua(other, "function g() return 5 end");
    lua_getglobal(other.L(), "g");
    kept = lua::bind::LuaFunction(other.L(), -1);
    lua_pop(other.L(), 1);
    EXPECT_EQ(kept.Call<int>(), 5);
  }
  EXPECT_THROW(kept.Call<int>(), std::runtime_error);  // closed: an error, not a use after free
  // Dropping a reference whose context is gone has to work too, since there is no Lua state left
  // to release it in.
  kept.Reset();
}

// Finalisers and metamethods are reachable through getmetatable: called by
// hand, or with a userdata of another class, they must do no harm.
TEST_F(Fixture, FinalisersAndMetamethodsCalledByHandAreHarmless) {
  auto counter = std::make_shared<Counter>();
  counter->value = 7;
  counter->transform = [](int x) { return x + 1; };
  lua::bind::Push(ctx->L(), counter);
  lua_setglobal(ctx->L(), "c");
  // Leaves Lua as the sole owner, so the count of 1 at the end shows that the manual __gc calls
  // neither freed the counter early nor made it be released twice.
  counter.reset();
  // The nested loops at the end call the metatable functions of four sample objects with matching
  // and foreign arguments. pcall hides the errors on purpose: what is tested is that the process
  // and c survive the calls.
  RunLua(*ctx, R"(
    local gc = getmetatable(c).__gc
    gc(c); gc(c)                        -- by hand: c is still alive and still works
    assert(c.value == 7)
    gc(Pair(1, 2)); gc(Thing.Create("t")); gc(5); gc(nil)
    local d = c.transform
    local dm = getmetatable(d)
    assert(d(1) == 2)
    dm.__gc(Pair(1, 2)); dm.__gc(c)
    local ok, err = pcall(dm.__call, Pair(1, 2), 1)
    assert(not ok and err:find("delegate expected"), err)
    dm.__gc(d); dm.__gc(d)              -- emptied, not freed twice
    assert(not pcall(d, 1))
    for _, sample in ipairs({ Pair(1, 2), Thing.Create("a"), Gadget.Create("g"), c }) do
      for _, f in pairs(getmetatable(sample)) do
        if type(f) == "function" then
          for _, a in ipairs({ Pair(3, 4), Thing.Create("b"), c, d, 5, "name", {} }) do
            pcall(f, a, "name"); pcall(f, a, "value", 1); pcall(f, a, a)
          end
        end
      end
    end
    assert(not pcall(getmetatable(Thing.Create("x")).__index, Pair(1, 2), "name"))
    c = nil
  )");
  RunLua(*ctx, "collectgarbage(); collectgarbage()");
  ctx->Tick();
  EXPECT_EQ(gDestroyed, 1);  // released once, by the collector
}
