// The binding layer against the same work written directly on the Lua C API,
// in the same run. Lua-to-C++ figures run 1000 calls per iteration inside a
// Lua loop (the loop costs the same on both sides).
#include "bench/common/BenchPair.h"

#include "lua/engine/Engine.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr int kCallsPerLoop = 1000;

// A plain object with the shape of a small component: a property and two
// readers of its position.
struct Mover {
  float x = 1, y = 2, z = 3;
  float speed = 4;
  void GetPosition(float& ox, float& oy, float& oz) const {
    ox = x;
    oy = y;
    oz = z;
  }
  engine::Vector3 Position() const { return {x, y, z}; }
  static double Nop() { return 0; }
  static double Add3(double a, double b, double c) { return a + b + c; }
};

// Turns a failed load or call into a C++ exception. Lua leaves the message on top of the stack, so
// this must run before anything else is pushed.
void Check(lua_State* L, int status) {
  if (status != LUA_OK) throw std::runtime_error(lua_tostring(L, -1));
}

// ---- the plain C API side ------------------------------------------------

int plainVector3Meta = LUA_NOREF;

int PlainNop(lua_State* L) {
  lua_pushnumber(L, 0);
  return 1;
}
// luaL_checknumber raises a Lua error for an argument that is not a number, so the plain side pays
// for type checks too.
int PlainAdd3(lua_State* L) {
  lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2) + luaL_checknumber(L, 3));
  return 1;
}
// The userdata holds a pointer to the Mover, not the object, hence the second dereference. The
// name here is the metatable's key in the registry, not the global class table that is also called
// PlainMover.
Mover* CheckMover(lua_State* L) { return *static_cast<Mover**>(luaL_checkudata(L, 1, "PlainMover")); }
int PlainGetPosition(lua_State* L) {
  Mover* m = CheckMover(L);
  lua_pushnumber(L, m->x);
  lua_pushnumber(L, m->y);
  lua_pushnumber(L, m->z);
  return 3;
}
int PlainPosition(lua_State* L) {
  Mover* m = CheckMover(L);
  // A new userdata for each call, with no user values, so allocation and the garbage it leaves are
  // part of the figure.
  auto* v = static_cast<engine::Vector3*>(lua_newuserdatauv(L, sizeof(engine::Vector3), 0));
  *v = m->Position();
  lua_rawgeti(L, LUA_REGISTRYINDEX, plainVector3Meta);
  lua_setmetatable(L, -2);
  return 1;
}
// __index of a class with properties: methods first, then the property.
int PlainMoverIndex(lua_State* L) {
  // Upvalue 1 is the method table. The raw lookup replaces the copied key with what it finds, so a
  // method is returned straight from the top of the stack.
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  const char* key = lua_tostring(L, 2);
  if (key && std::string_view(key) == "speed") {
    lua_pushnumber(L, CheckMover(L)->speed);
    return 1;
  }
  // For an unknown key the nil from the failed method lookup is still on top, and that is the
  // result.
  return 1;
}
// Message handler for the plain calls. Level 1 leaves the handler itself out of the trace; it runs
// only when a call fails, so a good call pays just for pushing it.
int Traceback(lua_State* L) {
  luaL_traceback(L, L, lua_tostring(L, 1), 1);
  return 1;
}

// The Lua state, world and objects that both sides share. The member order matters: L is read from
// ctx, and shared points at mover, so each must come after what it uses.
struct Bench {
  engine::World world;
  lua::bind::Context ctx;
  lua_State* L = ctx.L();
  Mover mover;
  std::shared_ptr<Mover> shared{std::shared_ptr<Mover>(), &mover};  // not owning
  engine::GameObject* go = nullptr;
  lua::bind::LuaFunction nop, three, onMove;
  std::function<void(engine::Transform*, engine::Vector3)> delegate;
  // Registry references to the same Lua functions the binding layer holds above, for the plain
  // side to fetch by number.
  int nopRef = LUA_NOREF, threeRef = LUA_NOREF, onMoveRef = LUA_NOREF;

  Bench() {
    engine::MainThread::BindCurrent();
    luaL_openlibs(L);
    lua::engine::Register(ctx);
    // Nop is bound twice, once through a pointer passed as an argument and once as a template
    // argument, so both forms can be measured against the same plain function.
    ctx.Global()
        .Class<Mover>("Mover")
        .Property("speed", &Mover::speed)
        .Method("GetPosition", &Mover::GetPosition)
        .Method("Position", &Mover::Position)
        .Static("Nop", &Mover::Nop)
        .Static<&Mover::Nop>("NopFast")
        .Static("Add3", &Mover::Add3);
    lua::bind::Push(L, shared);
    lua_setglobal(L, "mover");

    // The plain side: a class table, a userdata with a metatable.
    lua_newtable(L);
    lua_pushcfunction(L, PlainNop);
    lua_setfield(L, -2, "Nop");
    lua_pushcfunction(L, PlainAdd3);
    lua_setfield(L, -2, "Add3");
    lua_setglobal(L, "PlainMover");
    luaL_newmetatable(L, "PlainMover");
    // The method table does not go into the metatable itself: the closure below takes it off the
    // stack as its upvalue 1, and the closure becomes __index.
    lua_newtable(L);
    lua_pushcfunction(L, PlainGetPosition);
    lua_setfield(L, -2, "GetPosition");
    lua_pushcfunction(L, PlainPosition);
    lua_setfield(L, -2, "Position");
    lua_pushcclosure(L, PlainMoverIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    *static_cast<Mover**>(lua_newuserdatauv(L, sizeof(Mover*), 0)) = &mover;
    luaL_setmetatable(L, "PlainMover");
    lua_setglobal(L, "plainMover");
    // Takes a second reference to the metatable the binding layer uses for Vector3, so the vectors
    // made by the plain side get the same metatable as the bound ones.
    lua_rawgeti(L, LUA_REGISTRYINDEX, lua::bind::ClassOf<engine::Vector3>(L)->metatableRef);
    plainVector3Meta = luaL_ref(L, LUA_REGISTRYINDEX);

    // The bodies are empty, so the C++ to Lua figures measure the crossing and its arguments, not
    // work done in Lua.
    Check(L, luaL_dostring(L, R"lua(
      function nop() end
      function three(a, b, c) end
      function onMove(t, v) end
    )lua"));
    lua_getglobal(L, "nop");
    nop = lua::bind::LuaFunction(lua::bind::LuaRef::FromTop(L));
    lua_getglobal(L, "three");
    three = lua::bind::LuaFunction(lua::bind::LuaRef::FromTop(L));
    lua_getglobal(L, "onMove");
    delegate = lua::bind::Stack<std::function<void(engine::Transform*, engine::Vector3)>>::Get(
        L, -1, lua::bind::ArgInfo{"bench", 0});
    lua_pop(L, 1);
    // luaL_ref pops the function it stores, so these three fetches leave the stack as they found
    // it.
    lua_getglobal(L, "nop");
    nopRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "three");
    threeRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "onMove");
    onMoveRef = luaL_ref(L, LUA_REGISTRYINDEX);
    go = engine::GameObject::Create("bench");
    lua::bind::Push(L, go->transform());  // into the identity cache, as scripts would have it
    // The global also keeps the pushed value from being collected during the run; the plain
    // delegate looks it up in the cache and would otherwise risk finding nil.
    lua_setglobal(L, "benchTransform");
  }

  // A Lua function running `body` kCallsPerLoop times.
  int Loop(const char* body) {
    // For the body "Mover.Nop()" the chunk is: return function() for i = 1, 1000 do Mover.Nop()
    // end end. The body may use i. luaL_ref pops the returned function and gives a new reference
    // on each call, which nothing releases.
    std::string code = "return function() for i = 1, " + std::to_string(kCallsPerLoop) + " do " + body + " end end";
    Check(L, luaL_dostring(L, code.c_str()));
    return luaL_ref(L, LUA_REGISTRYINDEX);
  }
  // One protected call covers 1000 calls of the body, so its cost hardly shows. The reported time
  // is for the whole loop, while the items rate counts single calls.
  void RunLoop(benchmark::State& state, int loop) {
    for (auto _ : state) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
      Check(L, lua_pcall(L, 0, 0, 0));
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
  }
};

// Never deleted, so the Lua state and the world are not torn down among the other statics at exit.
Bench& B() {
  static Bench* b = new Bench;  // one environment for the whole run
  return *b;
}

// ---- C++ -> Lua ------------------------------------------------------------

void BM_CallLua0_Bind(benchmark::State& state) {
  const auto& f = B().nop;
  for (auto _ : state) f.Call();
}
void BM_CallLua0_Plain(benchmark::State& state) {
  lua_State* L = B().L;
  for (auto _ : state) {
    lua_pushcfunction(L, Traceback);
    lua_rawgeti(L, LUA_REGISTRYINDEX, B().nopRef);
    // The handler lies just below the function, at -2. A successful call removes the function but
    // not the handler, so it is popped afterwards; otherwise the stack would grow with every
    // iteration.
    if (lua_pcall(L, 0, 0, -2) != LUA_OK) throw std::runtime_error("call failed");
    lua_pop(L, 1);
  }
}
void BM_CallLua3_Bind(benchmark::State& state) {
  const auto& f = B().three;
  for (auto _ : state) f.Call(1.0, 2.0, 3.0);
}
void BM_CallLua3_Plain(benchmark::State& state) {
  lua_State* L = B().L;
  for (auto _ : state) {
    lua_pushcfunction(L, Traceback);
    lua_rawgeti(L, LUA_REGISTRYINDEX, B().threeRef);
    lua_pushnumber(L, 1.0);
    lua_pushnumber(L, 2.0);
    lua_pushnumber(L, 3.0);
    // Three arguments and the function lie above the handler, which puts it at -5.
    if (lua_pcall(L, 3, 0, -5) != LUA_OK) throw std::runtime_error("call failed");
    lua_pop(L, 1);
  }
}

// A delegate with an engine object (through the identity cache) and a
// value (a new userdata).
void BM_Delegate_Bind(benchmark::State& state) {
  engine::Transform* t = B().go->transform();
  engine::Vector3 v{1, 2, 3};
  const auto& delegate = B().delegate;
  for (auto _ : state) delegate(t, v);
}
void BM_Delegate_Plain(benchmark::State& state) {
  lua_State* L = B().L;
  engine::Transform* t = B().go->transform();
  engine::Vector3 v{1, 2, 3};
  int cache = B().ctx.identityCacheRef();
  for (auto _ : state) {
    lua_pushcfunction(L, Traceback);
    lua_rawgeti(L, LUA_REGISTRYINDEX, B().onMoveRef);
    // Finds the transform's existing Lua value by instance id, then removes the cache table from
    // beneath it, so the value stands right after the function as the first argument.
    lua_rawgeti(L, LUA_REGISTRYINDEX, cache);
    lua_rawgeti(L, -1, static_cast<lua_Integer>(t->InstanceId()));
    lua_remove(L, -2);
    auto* ud = static_cast<engine::Vector3*>(lua_newuserdatauv(L, sizeof(engine::Vector3), 0));
    *ud = v;
    lua_rawgeti(L, LUA_REGISTRYINDEX, plainVector3Meta);
    lua_setmetatable(L, -2);
    // From the top: vector, transform, function, handler, hence -4.
    if (lua_pcall(L, 2, 0, -4) != LUA_OK) throw std::runtime_error("call failed");
    lua_pop(L, 1);
  }
}

// ---- Lua -> C++ ------------------------------------------------------------

void BM_Static0_Bind(benchmark::State& state) {
  // The library may call a benchmark function several times to settle its iteration count, and
  // again for each repetition. The static compiles the loop once, before the timed part, and takes
  // a single registry reference.
  static int loop = B().Loop("Mover.Nop()");
  B().RunLoop(state, loop);
}
void BM_Static0_Plain(benchmark::State& state) {
  static int loop = B().Loop("PlainMover.Nop()");
  B().RunLoop(state, loop);
}
// The same function bound in the compile-time form, .Static<&Mover::Nop>.
void BM_Static0Fast_Bind(benchmark::State& state) {
  static int loop = B().Loop("Mover.NopFast()");
  B().RunLoop(state, loop);
}
void BM_Static3_Bind(benchmark::State& state) {
  // The loop variable and the constants are Lua integers, so each argument is also converted to a
  // double.
  static int loop = B().Loop("Mover.Add3(i, 2, 3)");
  B().RunLoop(state, loop);
}
void BM_Static3_Plain(benchmark::State& state) {
  static int loop = B().Loop("PlainMover.Add3(i, 2, 3)");
  B().RunLoop(state, loop);
}
void BM_OutParams_Bind(benchmark::State& state) {
  // The figure includes finding the method through __index as well as the call and its three
  // results.
  static int loop = B().Loop("local x, y, z = mover:GetPosition()");
  B().RunLoop(state, loop);
}
void BM_OutParams_Plain(benchmark::State& state) {
  static int loop = B().Loop("local x, y, z = plainMover:GetPosition()");
  B().RunLoop(state, loop);
}
void BM_Property_Bind(benchmark::State& state) {
  static int loop = B().Loop("local s = mover.speed");
  B().RunLoop(state, loop);
}
void BM_Property_Plain(benchmark::State& state) {
  // The slower path of PlainMoverIndex: "speed" misses in the method table first and is then
  // compared as a string.
  static int loop = B().Loop("local s = plainMover.speed");
  B().RunLoop(state, loop);
}
void BM_ReturnVector3_Bind(benchmark::State& state) {
  static int loop = B().Loop("local v = mover:Position()");
  B().RunLoop(state, loop);
}
void BM_ReturnVector3_Plain(benchmark::State& state) {
  static int loop = B().Loop("local v = plainMover:Position()");
  B().RunLoop(state, loop);
}

// Builds the environment before the first timed run.
const bool kBuilt = (B(), true);

}  // namespace

BENCHMARK(BM_CallLua0_Bind);
BENCHMARK(BM_CallLua0_Plain);
BENCHMARK(BM_CallLua3_Bind);
BENCHMARK(BM_CallLua3_Plain);
BENCHMARK(BM_Static0_Bind);
BENCHMARK(BM_Static0_Plain);
BENCHMARK(BM_Static0Fast_Bind);
BENCHMARK(BM_Static3_Bind);
BENCHMARK(BM_Static3_Plain);
BENCHMARK(BM_OutParams_Bind);
BENCHMARK(BM_OutParams_Plain);
BENCHMARK(BM_Property_Bind);
BENCHMARK(BM_Property_Plain);
BENCHMARK(BM_ReturnVector3_Bind);
BENCHMARK(BM_ReturnVector3_Plain);
BENCHMARK(BM_Delegate_Bind);
BENCHMARK(BM_Delegate_Plain);

// The strings must equal the registered benchmark names; a misspelt one compiles but is printed as
// ratio=missing and makes the program exit with 1.
RT_BENCH_PAIR(lua_call_0_args, "BM_CallLua0_Bind", "BM_CallLua0_Plain");
RT_BENCH_PAIR(lua_call_3_args, "BM_CallLua3_Bind", "BM_CallLua3_Plain");
RT_BENCH_PAIR(static_call_0_args, "BM_Static0_Bind", "BM_Static0_Plain");
// Shares its peer with the pair above. The peer's times from that pair are used again, so only the
// bound side is rerun here.
RT_BENCH_PAIR(static_call_0_args_compile_time_form, "BM_Static0Fast_Bind", "BM_Static0_Plain");
RT_BENCH_PAIR(static_call_3_args, "BM_Static3_Bind", "BM_Static3_Plain");
RT_BENCH_PAIR(method_out_params, "BM_OutParams_Bind", "BM_OutParams_Plain");
RT_BENCH_PAIR(property_read, "BM_Property_Bind", "BM_Property_Plain");
RT_BENCH_PAIR(method_returns_vector3, "BM_ReturnVector3_Bind", "BM_ReturnVector3_Plain");
RT_BENCH_PAIR(delegate_handle_and_value, "BM_Delegate_Bind", "BM_Delegate_Plain");
