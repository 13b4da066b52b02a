// The engine types as the scripts see them, driven by real Lua.
#include "tests/lua/bind/RunLua.h"

#include "lua/engine/Engine.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using rttest::LuaErrorOf;
using rttest::RunLua;

// A macro rather than a function, so that a failure is reported at the line of the test that uses
// it. The do-while wrapper makes it one statement, and the fragment may match anywhere in the
// error text.
#define EXPECT_LUA_ERROR(context, code, fragment)                                             \
  do {                                                                                        \
    std::string error_ = LuaErrorOf(context, code);                                           \
    EXPECT_NE(error_.find(fragment), std::string::npos) << "error was: \"" << error_ << "\""; \
  } while (0)

// A component type the scripts add by name; it has no Lua class of its own.
struct Spinner : engine::Behaviour {
  // Matches the name it is registered under, by which the scripts add and look up the component.
  const char* TypeName() const override { return "Spinner"; }
};

// The runtime is declared first so that it is built before the world and the Lua context and
// destroyed after them.
struct EngineLua : ::testing::Test {
  engine::Runtime runtime{rttest::QuietOptions(false)};  // its log, main thread, object table
  std::unique_ptr<engine::World> world;
  std::unique_ptr<lua::bind::Context> ctx;
  void SetUp() override {
    engine::RegisterCoreComponents();
    // SetUp runs before each test while the registry may still hold the type from an earlier one,
    // so it is registered just when it is not found.
    if (!engine::ComponentRegistry::Find("Spinner")) engine::ComponentRegistry::Register<Spinner>("Spinner");
    world = std::make_unique<engine::World>();
    ctx = std::make_unique<lua::bind::Context>();
    luaL_openlibs(ctx->L());
    lua::engine::Register(*ctx);
    // Approximate comparisons for the float32 results.
    RunLua(*ctx, R"lua(
      function near(a, b, eps) return math.abs(a - b) < (eps or 1e-4) end
      function nearv(v, x, y, z, eps) return near(v.x, x, eps) and near(v.y, y, eps) and near(v.z, z, eps) end
    )lua");
  }
  // Lua values refer to engine objects, so the context is closed before the world is destroyed;
  // the runtime follows when the fixture itself goes.
  void TearDown() override {
    ctx.reset();
    world.reset();
  }
};

TEST_F(EngineLua, VectorsAndTheirOperators) {
  // Covers operands in both orders, since 2 * a reaches the operator with the number on the left.
  // Comparing a Vector3 with a Quaternion must give false rather than an error. A 3-4-5 triangle
  // gives the magnitudes, and Lerp with 2 stops at the end point (10, 0, 0) instead of going on to
  // (20, 0, 0).
  RunLua(*ctx, R"lua(
    local a = Vector3(1, 2, 3)
    local b = Vector3(4, 5, 6)
    assert(nearv(a + b, 5, 7, 9) and nearv(b - a, 3, 3, 3) and nearv(-a, -1, -2, -3))
    assert(nearv(a * 2, 2, 4, 6) and nearv(2 * a, 2, 4, 6) and nearv(b / 2, 2, 2.5, 3))
    assert(a + b == Vector3(5, 7, 9) and a ~= b)
    assert(Vector3.zero ~= Quaternion.identity and Vector2.zero ~= Vector3.zero)  -- other types: unequal, no error
    assert(Vector3.Dot(a, b) == 32)
    assert(Vector3.Cross(Vector3.right, Vector3.up) == Vector3.forward)
    assert(near(Vector3.Distance(Vector3.zero, Vector3(3, 4, 0)), 5))
    assert(Vector3.Lerp(Vector3.zero, Vector3(10, 0, 0), 0.25) == Vector3(2.5, 0, 0))
    assert(Vector3.Lerp(Vector3.zero, Vector3(10, 0, 0), 2) == Vector3(10, 0, 0))  -- clamped
    assert(near(Vector3(0, 3, 4).magnitude, 5) and Vector3(0, 3, 4).sqrMagnitude == 25)
    assert(Vector3(0, 0, 9).normalized == Vector3.forward)
    assert(Vector3.Normalize(Vector3(2, 0, 0)) == Vector3.right)
    local n = Vector3(0, 5, 0); n:Normalize(); assert(n == Vector3.up)
    assert(Vector3.one == Vector3(1, 1, 1) and Vector3.back == -Vector3.forward)
    assert(near(Vector3.Angle(Vector3.right, Vector3.up), 90))
    assert(Vector3(1, 2) == Vector3(1, 2, 0))
    -- Static values are fresh copies: changing one changes nothing else.
    local z = Vector3.zero; z.x = 5
    assert(Vector3.zero.x == 0)
    assert(tostring(Vector3(1, 2, 3)) == "(1.00, 2.00, 3.00)", tostring(Vector3(1, 2, 3)))
    local v2 = Vector2(3, 4)
    assert(near(v2.magnitude, 5) and Vector2.Dot(v2, Vector2.right) == 3 and (v2 - Vector2.one) == Vector2(2, 3))
    local v4 = Vector4(1, 2, 3, 4)
    assert(Vector4.Dot(v4, Vector4.one) == 10 and (v4 * 2).w == 8)
  )lua");
  // The operator is called with the vector as argument 1 and the number as argument 2, which is
  // why the message speaks of #2.
  EXPECT_LUA_ERROR(*ctx, "local v = Vector3(1, 2, 3) + 1",
                   "bad argument #2 to 'Vector3.__add' (Vector3 expected, got number)");
  // Dot is a static function called with a dot, so no hidden self shifts the argument numbers.
  EXPECT_LUA_ERROR(*ctx, "Vector3.Dot(Vector3.zero, Quaternion.identity)",
                   "bad argument #2 to 'Vector3.Dot' (Vector3 expected, got Quaternion)");
  // Assigning to a static value must raise an error; a silent write would change the constant for
  // the scripts that read it later.
  EXPECT_LUA_ERROR(*ctx, "Vector3.zero = Vector3.one", "Vector3.zero is read-only");
}

TEST_F(EngineLua, QuaternionsRotate) {
  // A turn of 90 degrees about y takes forward (0, 0, 1) to (1, 0, 0), and the same turn twice
  // takes it to (0, 0, -1). Angles read back from a quaternion get a wider tolerance, 1e-3 or 1e-2
  // degrees, than the rotated vectors. Writing eulerAngles must change the quaternion itself, as
  // the turn of right into up shows.
  RunLua(*ctx, R"lua(
    local q = Quaternion.Euler(0, 90, 0)
    assert(nearv(q * Vector3.forward, 1, 0, 0))         -- left-handed, y up
    assert(nearv(q.eulerAngles, 0, 90, 0, 1e-3))
    assert(Quaternion.Euler(Vector3(0, 90, 0)) == q)
    assert(Quaternion.AngleAxis(90, Vector3.up) == q)
    assert(q * Quaternion.identity == q)
    assert(nearv((q * q) * Vector3.forward, 0, 0, -1))
    assert(nearv(Quaternion.LookRotation(Vector3.right) * Vector3.forward, 1, 0, 0))
    local half = Quaternion.Slerp(Quaternion.identity, q, 0.5)
    assert(nearv(half.eulerAngles, 0, 45, 0, 1e-3))
    assert(near(Quaternion.Angle(Quaternion.identity, q), 90, 1e-2))
    assert(nearv(Quaternion.Inverse(q) * (q * Vector3.up), 0, 1, 0))
    local e = Quaternion.identity; e.eulerAngles = Vector3(0, 0, 90)
    assert(nearv(e * Vector3.right, 0, 1, 0))
  )lua");
}

TEST_F(EngineLua, ColorsRectsBoundsAndRays) {
  // Adding colours does not clamp, so two alphas of 1 make 2. A Rect holds its lower edge but not
  // its upper one: x = 10 is inside, x = 40 is not. Bounds hold both, so the corner (1, 2, 3) is
  // inside. Taking in (5, 0, 0) leaves the minimum x at -1, which moves the centre to 2. A Ray
  // normalizes its direction, so GetPoint(2) goes 2 units and not 10.
  RunLua(*ctx, R"lua(
    assert(Color.white == Color(1, 1, 1, 1) and Color.clear.a == 0 and Color(0.5, 0.5, 0.5).a == 1)
    assert(Color.red + Color.green == Color(1, 1, 0, 2))
    assert(Color.white * 0.5 == Color(0.5, 0.5, 0.5, 0.5))
    assert(Color.Lerp(Color.black, Color.white, 0.5) == Color(0.5, 0.5, 0.5, 1))
    local r = Rect(10, 20, 30, 40)
    assert(r.xMin == 10 and r.xMax == 40 and r.yMax == 60 and r.center == Vector2(25, 40) and r.size == Vector2(30, 40))
    assert(r:Contains(Vector2(10, 20)) and not r:Contains(Vector2(40, 20)))
    r.width = 1; assert(r.xMax == 11)
    local b = Bounds(Vector3(0, 0, 0), Vector3(2, 4, 6))
    assert(b.extents == Vector3(1, 2, 3) and b.size == Vector3(2, 4, 6) and b.min == Vector3(-1, -2, -3))
    assert(b:Contains(Vector3(1, 2, 3)) and not b:Contains(Vector3(1.1, 0, 0)))
    b:Encapsulate(Vector3(5, 0, 0))
    assert(b.max == Vector3(5, 2, 3) and b.center == Vector3(2, 0, 0))
    b:Encapsulate(Bounds(Vector3(0, 10, 0), Vector3(0, 0, 0)))   -- the other overload
    assert(b.max.y == 10)
    local ray = Ray(Vector3(1, 0, 0), Vector3(0, 0, 5))
    assert(ray.direction == Vector3.forward and ray:GetPoint(2) == Vector3(1, 0, 2))
  )lua");
}

// rawequal passes over any equality operator, so these checks need the same userdata each time an
// object is reached, whichever way it is reached. Scripts can then use engine objects as table
// keys.
TEST_F(EngineLua, GameObjectsAndTransforms) {
  // The child sits at local (1, 2, 3) under a root at (10, 0, 0), which gives (11, 2, 3). Turning
  // the root by 90 degrees about y maps the offset to (3, 2, -1), hence (13, 2, -1). Deactivating
  // the root leaves the child's own activeSelf true and changes just activeInHierarchy.
  // GetComponentsInChildren counts the root's own transform too, so it finds 2.
  RunLua(*ctx, R"lua(
    local root = GameObject("Root")
    local child = GameObject("Child")
    assert(root.name == "Root" and root.activeSelf and root.activeInHierarchy)
    child.transform:SetParent(root.transform)
    assert(rawequal(child.transform.parent, root.transform))
    assert(root.transform.childCount == 1 and rawequal(root.transform:GetChild(0), child.transform))
    assert(root.transform:GetChild(1) == nil)
    assert(rawequal(root.transform:Find("Child").gameObject, child))
    assert(rawequal(GameObject.Find("Root/Child"), child))

    root.transform.position = Vector3(10, 0, 0)
    child.transform.localPosition = Vector3(1, 2, 3)
    assert(nearv(child.transform.position, 11, 2, 3))
    root.transform.rotation = Quaternion.Euler(0, 90, 0)
    assert(nearv(child.transform.position, 13, 2, -1))
    assert(nearv(child.transform.eulerAngles, 0, 90, 0, 1e-3))
    root.transform.localScale = Vector3(2, 2, 2)
    assert(nearv(child.transform.lossyScale, 2, 2, 2))

    root:SetActive(false)
    assert(not root.activeSelf and child.activeSelf and not child.activeInHierarchy)
    assert(GameObject.Find("Child") == nil)        -- inactive objects are not found
    root.active = true
    assert(child.activeInHierarchy)

    -- Components by class table and by name; the same userdata every time.
    assert(rawequal(child:GetComponent(Transform), child.transform))
    assert(rawequal(child:GetComponent("Transform"), child.transform))
    assert(rawequal(child.transform:GetComponent(Component), child.transform))
    assert(child:GetComponent(Behaviour) == nil)
    assert(#root:GetComponentsInChildren(Transform) == 2)
    local b = child:AddComponent("Spinner")
    -- Spinner has no class of its own: it reads as its nearest bound base.
    assert(getmetatable(b).__name == "Behaviour" and b.enabled and rawequal(b.gameObject, child))
    assert(rawequal(child:GetComponent("Spinner"), b))
    b.enabled = false
    assert(not b.enabled and not b.isActiveAndEnabled)
    assert(rawequal(root:GetComponentInChildren(Behaviour), b))
    assert(rawequal(b:GetComponentInParent(Transform), child.transform))
    assert(b.name == "Child")
    assert(child:GetInstanceID() ~= root:GetInstanceID())
    assert(rawequal(GameObject.Destroy, Object.Destroy))   -- statics of the base reach derived classes
    assert(tostring(child) == "Child (GameObject)" and tostring(child.transform) == "Child (Transform)")
  )lua");
  // A name that is no component type is an error, unlike a known type the object does not have,
  // which gives nil as the Behaviour lookup above does.
  EXPECT_LUA_ERROR(*ctx, "GameObject('x'):GetComponent('NoSuchThing')", "'NoSuchThing' is no component type");
  // Transform is a known type, yet it cannot be added by name; the new object already has one.
  EXPECT_LUA_ERROR(*ctx, "GameObject('x'):AddComponent('Transform')", "cannot add a component of type 'Transform'");
}

TEST_F(EngineLua, DestroyedObjectsReadAsNull) {
  // keep and keepT are globals because the following chunks look at the same userdata after the
  // objects behind them are gone.
  RunLua(*ctx, R"lua(
    keep = GameObject("Doomed")
    keepT = keep.transform
    Object.Destroy(keep)
    assert(not keep:IsNull())   -- destroy happens at the end of the frame
  )lua");
  // Finishes the frame, at which point the pending destruction is carried out and takes the
  // transform along with its game object.
  world->Step(0.25);
  RunLua(*ctx, R"lua(
    assert(keep:IsNull() and keepT:IsNull())
    assert(tostring(keep) == "null")
    Object.Destroy(keep)        -- a second destroy is a no-op
    Object.Destroy(nil)
  )lua");
  // IsNull, tostring and Destroy accept a destroyed object, but reading a property raises an error
  // that names the type and the member.
  EXPECT_LUA_ERROR(*ctx, "return keep.name", "GameObject.name: the GameObject was destroyed");
  EXPECT_LUA_ERROR(*ctx, "return keepT.position", "Transform.position: the Transform was destroyed");
  // The receiver is alive here and the destroyed object is the argument; the check must cover
  // arguments as well.
  EXPECT_LUA_ERROR(*ctx, "GameObject('p').transform:SetParent(keepT)",
                   "Transform.SetParent: the Transform was destroyed");
}

TEST_F(EngineLua, InstantiateCopiesTheTree) {
  // Instantiate returns the type it was given: a GameObject for a GameObject, and the copy's
  // Transform for a Transform. The optional second argument becomes the parent of the copy.
  // Children are copied along with their local positions.
  RunLua(*ctx, R"lua(
    local original = GameObject("Panel")
    local label = GameObject("Label")
    label.transform:SetParent(original.transform)
    label.transform.localPosition = Vector3(0, 5, 0)
    local copy = Object.Instantiate(original)
    assert(not rawequal(copy, original) and getmetatable(copy).__name == "GameObject")
    assert(copy.transform.childCount == 1)
    assert(nearv(copy.transform:GetChild(0).localPosition, 0, 5, 0))
    local parent = GameObject("Parent")
    local t = Object.Instantiate(label.transform, parent.transform)
    assert(getmetatable(t).__name == "Transform" and rawequal(t.parent, parent.transform))
  )lua");
}

// lua/surface.txt lists every name the scripts can reach, with its signature
// and meaning; the live registration must match it line for line, both
// ways, and every name must be documented.
TEST_F(EngineLua, SurfaceFileMatchesRegistration) {
  std::vector<std::string> live;
  std::ostringstream undocumented;
  // An entry counts as undocumented when both its signature and its meaning are empty; having one
  // of them is enough to pass.
  for (const auto& e : lua::engine::DocumentedSurface(*ctx)) {
    live.push_back(e.Line());
    if (e.meaning.empty() && e.signature.empty()) undocumented << "  " << e.name << " " << e.kind << "\n";
  }
  EXPECT_EQ(undocumented.str(), "") << "registered without .Doc(signature, meaning)";
  // Without RT_SOURCE_DIR the path is taken relative to the current directory, so the test must
  // then run from the source root.
  const char* src = std::getenv("RT_SOURCE_DIR");
  std::string path = std::string(src ? src : ".") + "/lua/surface.txt";
  // With RT_WRITE_API set, the file is replaced by the live registration before it is read back.
  // The comparison below then runs against what was just written, so it cannot show a difference
  // from the earlier list.
  if (std::getenv("RT_WRITE_API")) {
    // The stream lives in this block, so it is flushed and closed before the file is opened again
    // for reading.
    std::ofstream f(path);
    f << "# Every engine name the scripts can reach through the binding layer (the shell's are in\n"
         "# shell/luaapi/surface.txt), one per line: \"<name> <kind> <signature> -- <meaning>\", sorted.\n"
         "# Generated from the live registration; tests/lua/engine and tests/shell/luaapi check it\n"
         "# both ways. After a binding change regenerate it (with docs/script-api.md) by\n"
         "#   RT_WRITE_API=1 build/main/tests/shell/luaapi/test_shell_luaapi\n"
         "# and review the diff: every added or removed line changes what scripts may use.\n";
    for (const auto& line : live) f << line << "\n";
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot read " << path;
  // Sets compare the lines without regard to order or repetition, so a file that is merely
  // unsorted still passes. Blank lines and those starting with # are left out.
  std::set<std::string> listed;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') listed.insert(line);
  std::set<std::string> registered(live.begin(), live.end());
  std::ostringstream missing, extra;
  // Whole lines are compared. If just the signature of a name changes, the new line turns up as
  // missing and the old one as extra.
  for (const auto& l : registered)
    if (!listed.count(l)) missing << "  " << l << "\n";
  for (const auto& l : listed)
    if (!registered.count(l)) extra << "  " << l << "\n";
  EXPECT_EQ(missing.str(), "") << "registered but not in lua/surface.txt";
  EXPECT_EQ(extra.str(), "") << "in lua/surface.txt but not registered";

  // Every listed static member and class is reachable from the globals.
  lua_State* L = ctx->L();
  for (const auto& e : lua::engine::DocumentedSurface(*ctx)) {
    const std::string& name = e.name;
    const std::string& kind = e.kind;
    const std::string line = e.Line();
    // The other kinds are skipped, since this loop looks up just the names that should give a
    // value when read from the globals, such as "return Vector3.Dot".
    if (kind != "class" && kind != "static-method" && kind != "namespace" && kind != "enum") continue;
    std::string code = "return " + name;
    // Loading leaves the chunk on the stack, and the call replaces it with one result. A name that
    // does not parse as an expression ends the test here.
    ASSERT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK);
    ctx->Call(0, 1);
    EXPECT_FALSE(lua_isnil(L, -1)) << line;
    // Takes the result off again, so the stack does not grow with the number of names.
    lua_pop(L, 1);
  }
}

}  // namespace
