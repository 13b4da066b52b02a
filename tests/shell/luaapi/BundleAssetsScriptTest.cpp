// Animation clips and navigation meshes from a bundle file, used by real Lua:
// the clip plays on an Animation, the mesh answers NavMesh's queries, and
// both are gone once the bundle is unloaded with its objects.
#include "shell/luaapi/Surface.h"

#include "engine/anim/Animation.h"
#include "engine/anim/AnimationAsset.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/io/Files.h"
#include "engine/nav/NavMesh.h"
#include "lua/engine/Types.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

namespace {
namespace ea = engine::assets;

// Bakes a clip and a navigation mesh in memory, writes both into a bundle file, loads them back
// and gives them to Lua as globals. Lua adds the clip to an Animation and makes the mesh current,
// one step of the world shows the movement, and unloading the bundle must then turn both Lua
// handles into dead objects.
TEST(BundleAssetsScript, ClipsAndMeshesFromABundleServeScripts) {
  engine::World world;
  world.time().maximumDeltaTime = 1;
  lua::bind::Context lua;
  luaL_openlibs(lua.L());
  shell::luaapi::Register(lua);

  // Named in lower case on purpose of the check below: the loaded clip must be called "Slide",
  // after its asset path, not "slide".
  auto clip = engine::anim::AnimationClip::Create("slide");
  clip->SetCurve("", "localPosition.x", engine::anim::AnimationCurve::Linear(0, 0, 1, 10));
  engine::nav::BakeSettings tiles;
  tiles.tileSize = 4;
  std::vector<engine::Vector3> v = {{0, 0, 0}, {12, 0, 0}, {12, 0, 12}, {0, 0, 12}};
  // Two triangles cover the 12 by 12 square, both wound so that their normals point up the y axis.
  std::vector<std::int32_t> i = {0, 2, 1, 0, 3, 2};
  rttest::TempDir dir{"bundle-assets"};
  ea::BundleWriter w("level");
  w.Add("Assets/Anim/Slide.anim", ea::AssetType::AnimationClip, engine::anim::EncodeAnimationClipPayload(*clip));
  w.Add("Assets/Level/NavMesh.asset", ea::AssetType::NavMesh, engine::nav::NavMesh::Bake(v, i, {}, tiles)->Data());
  auto file = dir / "level.bytes";
  engine::io::WriteFile(file, ea::MakeBundleFile(w.Build()));
  auto bundle = ea::Bundle::OpenFile(file, ea::kBundleFileOffset);

  lua_State* L = lua.L();
  lua::bind::Push(L, bundle->LoadAsset("Slide"));
  lua_setglobal(L, "slide");
  lua::bind::Push(L, bundle->LoadAsset("NavMesh"));
  lua_setglobal(L, "mesh");
  auto* hero = world.CreateGameObject("hero");
  lua::bind::Push(L, hero->AddComponent<engine::anim::Animation>());
  lua_setglobal(L, "anim");
  // ASSERT_EQ needs a function returning void, and its failure leaves this lambda, not the test.
  auto run = [&](const char* code) { ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1); };

  run(R"(
    assert(slide.type == AssetType.AnimationClip and mesh.type == AssetType.NavMesh)
    assert(slide.clip.name == "Slide" and slide.clip.length == 1)
    anim:AddClip(slide.clip)
    assert(anim:Play("Slide"))
    mesh:MakeCurrent()
    local status, corners = NavMesh.CalculatePath(Vector3(1, 0, 1), Vector3(11, 0, 11))
    assert(status == NavMeshPathStatus.PathComplete, status)
    assert(#corners == 2 and math.abs(corners[2].x - 11) < 0.1, #corners)
  )");
  // Half of the one second clip, so x is halfway from 0 to 10.
  world.Step(0.5);
  EXPECT_FLOAT_EQ(hero->transform()->localPosition().x, 5);
  // Passing true destroys the loaded objects too, although Lua still holds handles to them.
  bundle->Unload(true);
  run(R"(
    assert(slide.clip == nil and slide:IsNull())
    local ok, err = pcall(mesh.MakeCurrent, mesh)
    assert(not ok and err:find("was unloaded"), err)
  )");
  // MakeCurrent set state that outlives this test, so it is cleared here for the tests that
  // follow.
  engine::nav::NavMesh::SetCurrent(nullptr);
}

}  // namespace
