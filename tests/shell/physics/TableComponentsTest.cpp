// The script-facing physics components driven from real Lua through the
// frame loop.
#include "shell/physics/TableComponents.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Layers.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "shell/luaapi/Surface.h"
#include "shell/physics/Destruction.h"

#include <gtest/gtest.h>

namespace {

// Runs Lua snippets against the registered script surface while the C++ side sets positions and
// steps the world, so triggers, delayed destruction, damage and ray casts are seen as a script
// sees them. One Lua state serves the whole test: globals set in one Run are still there in the
// next, while locals end with their snippet. Lua's own assert does most of the checking, and Run
// turns an error into a test failure. The layer name is shared beyond the fixture, so the
// constructor sets it and the destructor takes it back.
class TableComponentsTest : public ::testing::Test {
 protected:
  TableComponentsTest() {
    // 0.125 is exact in binary, so world.Step(0.125) is one fixed step with no rounding left over,
    // and world.Step(0) is a frame with none.
    world.time().fixedDeltaTime = 0.125f;
    engine::physics::SetLayerName(8, "Trigger");
    shell::luaapi::Register(context);
    L = context.L();
    luaL_openlibs(L);
  }
  ~TableComponentsTest() override { engine::physics::SetLayerName(8, ""); }
  // The error text is on top of the Lua stack after a failure. ASSERT_EQ leaves only this helper,
  // so the test goes on with its next line.
  void Run(const char* code) { ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1); }
  // Members are destroyed in reverse order: the Lua context goes first, then physics, then the
  // world its objects live in.
  engine::World world;
  engine::physics::PhysicsWorld physics;
  lua::bind::Context context;
  lua_State* L = nullptr;
};

TEST_F(TableComponentsTest, TriggersReportTaggedObjectsOncePerEnterAndExit) {
  Run(R"(
    events = {}
    zone = GameObject("zone")
    trigger = zone:AddComponent(TableTrigger)
    trigger.Radius = 1
    trigger:Rect(2, 2, 2)  -- already a sphere: changes nothing
    trigger.EnterEvent = function(p) events[#events + 1] = "enter " .. p.Tag; entered = p end
    trigger.ExitEvent = function(p) events[#events + 1] = "exit " .. p.Tag end
    enemyTable = {hp = 3}
    mover = GameObject("mover")
    mover:AddComponent(SphereCollider).radius = 0.5
    mover:AddComponent(Rigidbody).isKinematic = true
    local tag = mover:AddComponent(TablePhysical)
    tag.Tag = "enemy"
    tag.Table = enemyTable
    plain = GameObject("plain")  -- a collider without a TablePhysical
    plain:AddComponent(SphereCollider).radius = 0.5
    plain:AddComponent(Rigidbody).isKinematic = true
  )");
  std::vector<float> path;
  // One pass in and out: 20 positions from 5 down to 0.25, then 21 from 0 back to 5. The radii add
  // up to 1.5, so the mover enters and leaves once and spends several steps inside.
  for (float x = 5; x > 0; x -= 0.25f) path.push_back(x);
  for (float x = 0; x <= 5; x += 0.25f) path.push_back(x);
  for (float x : path) {
    // Hands the position to the script as the global x. Setting the global pops the number, so the
    // stack doesn't grow over the loop.
    lua_pushnumber(L, x);
    lua_setglobal(L, "x");
    Run("mover.transform.position = Vector3(x, 0, 0); plain.transform.position = Vector3(0, x, 0)");
    world.Step(0.125);
  }
  // Two events in all show that staying inside repeats nothing and that the plain object, which
  // crosses along y at the same time, goes unreported. Lua compares tables by identity, so a copy
  // of enemyTable would fail. Radius can be set but not read, and the error must name it.
  Run(R"(
    assert(#events == 2, table.concat(events, ","))
    assert(events[1] == "enter enemy" and events[2] == "exit enemy", table.concat(events, ","))
    assert(entered.Table == enemyTable, "the same table comes back")
    assert(zone.layer == 8)
    local spheres = zone:GetComponents(SphereCollider)
    assert(#spheres == 1 and spheres[1].radius == 1)
    assert(#zone:GetComponents(BoxCollider) == 0)
    local ok, err = pcall(function() return trigger.Radius end)
    assert(not ok and tostring(err):find("Radius"), tostring(err))
  )");
}

TEST_F(TableComponentsTest, DestroyWaitsForTheNextFixedStep) {
  Run(R"(
    zone = GameObject("zone")
    trigger = zone:AddComponent(TableTrigger)
    trigger:Rect(1, 1, 1)
  )");
  world.Step(0);  // starts it
  // Destroy only leaves a request here. The next frame has no fixed step and must not carry it
  // out; the one after has exactly one and must.
  Run("trigger:Destroy(); assert(not zone:IsNull())");
  world.Step(0);  // no fixed step in this frame
  Run("assert(not zone:IsNull())");
  world.Step(0.125);
  Run("assert(zone:IsNull())");
}

TEST_F(TableComponentsTest, WithoutATriggerLayerTheObjectKeepsItsLayer) {
  // Has to happen before the component is added, since the constructor has already named layer 8.
  engine::physics::SetLayerName(8, "");
  std::vector<std::string> lines;
  engine::Log::SetSink([&](const engine::LogMessage& m) { lines.push_back(m.text); });
  Run(R"(
    zone = GameObject("zone")
    zone.layer = 3
    zone:AddComponent(TableTrigger)
    assert(zone.layer == 3)
  )");
  // The sink holds a reference to lines, so it is removed before lines goes out of scope. This is
  // reached even if the snippet fails, because Run returns rather than ending the test.
  engine::Log::SetSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"Trigger\""), std::string::npos) << lines[0];
}

TEST_F(TableComponentsTest, DestructionAppliesAtOnceAndThenEveryFrameInItsLatestShape) {
  // Two breakables: one ahead (+z) and one 60 degrees off it, both a unit away.
  auto breakable = [&](engine::Vector3 at) {
    engine::GameObject* go = world.CreateGameObject("b");
    go->set_layer(15);
    go->transform()->set_position(at);
    go->AddComponent<engine::BoxCollider>()->set_size({0.02f, 0.02f, 0.02f});
    engine::GameObject* piece = world.CreateGameObject("piece", go->transform());
    piece->AddComponent<engine::BoxCollider>()->set_size({0.01f, 0.01f, 0.01f});
    piece->AddComponent<engine::Rigidbody>();
    return go->AddComponent<Glazier::Destructable>();
  };
  auto* ahead = breakable({0, 0, 1});
  // (0.866, 0.5) is the sine and cosine of 60 degrees. A sector of 90 reaches 45 to either side,
  // so this one stays whole.
  auto* aside = breakable({0.866f, 0, 0.5f});
  world.Step(0);
  Run(R"(
    bomb = GameObject("bomb")
    d = bomb:AddComponent(TableDestruction)
    d:Sector(3, 90, 50)
  )");
  EXPECT_TRUE(ahead->broken());
  EXPECT_FALSE(aside->broken());  // 60 degrees off forward
  auto* late = breakable({0, 0, -1});
  world.Step(0);  // its Start; then the frame's update applies the sector again: behind, untouched
  EXPECT_FALSE(late->broken());
  // Replaces the sector with a sphere and applies it within the call: no step comes before the
  // checks. Both remaining breakables are one unit away, inside the radius of 2.
  Run("d:Radius(2, 100)");
  EXPECT_TRUE(aside->broken());
  EXPECT_TRUE(late->broken());
  // A second request must do no harm. Unlike the trigger, this component needs no fixed step to
  // go: a frame of zero time is enough.
  Run("d:Destroy(); d:Destroy()");
  world.Step(0);
  Run("assert(bomb:IsNull())");
}

TEST_F(TableComponentsTest, ScriptsCastRaysAndGetEmptyRecordsForMisses) {
  // The box's front face is at 5 - 0.5 = 4.5, with its normal facing back along -z. The Ray form
  // takes distance and then mask, the two-vector form mask and then distance. Mask 16 is bit 4 and
  // skips the box on layer 3, while -1 has all bits set. A miss or a zero direction returns a
  // record without a collider, not nil. No step runs in between, so queries must see objects
  // placed in the same snippet.
  Run(R"(
    local box = GameObject("box")
    box.layer = 3
    box.transform.position = Vector3(0, 0, 5)
    box:AddComponent(BoxCollider)
    local hit = LuaUtils.RaycastHitRay(Ray(Vector3(0, 0, 0), Vector3(0, 0, 1)), 100, LuaUtils.LeftOperation({3}))
    assert(math.abs(hit.distance - 4.5) < 1e-4 and math.abs(hit.point.z - 4.5) < 1e-4, hit.distance)
    assert(math.abs(hit.normal.z + 1) < 1e-4)
    assert(hit.collider.gameObject == box and hit.transform == box.transform)
    local miss = LuaUtils.RaycastHitRay(Vector3(0, 0, 0), Vector3(0, 0, 1), 16, math.huge)
    assert(miss.collider == nil and miss.distance == 0 and miss.point == Vector3(0, 0, 0))
    local zero = LuaUtils.RaycastHitRay(Vector3(0, 0, 0), Vector3(0, 0, 0), -1, 100)
    assert(zero.collider == nil)
    assert(LuaUtils.RaycastHitRay(Vector3(0, 0, 0), Vector3(0, 0, 1), -1, math.huge).collider ~= nil)
    assert(#Physics.OverlapSphere(Vector3(0, 0, 5), 1) == 1)
  )");
}

}  // namespace
