// Animation states from real Lua: LuaUtils.GetAnimatorState, playing,
// cross-fading and sampling on a frame loop with a manual clock.
#include "shell/luaapi/Surface.h"

#include "engine/anim/Animation.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "lua/engine/Types.h"

#include <gtest/gtest.h>

namespace {

using namespace engine::anim;

// Drives an Animation component from Lua in a world whose time moves forward through Step. The
// fixture builds one object with two looping clips and hands its component to Lua as the global
// anim. The test then alternates Lua chunks with steps, keeping state objects in globals so that
// later chunks see what a step changed. Expected positions follow from the clips: walk moves x
// from 0 to 10 in one second, run holds it at 100.
class AnimationScript : public ::testing::Test {
 protected:
  void SetUp() override {
    world.time().maximumDeltaTime = 1;
    luaL_openlibs(lua.L());
    shell::luaapi::Register(lua);
    auto* go = world.CreateGameObject("hero");
    anim = go->AddComponent<Animation>();
    for (auto [name, from, to] : {std::tuple{"walk", 0.0f, 10.0f}, std::tuple{"run", 100.0f, 100.0f}}) {
      auto clip = AnimationClip::Create(name);
      clip->SetCurve("", "localPosition.x", AnimationCurve::Linear(0, from, 1, to));
      clip->wrapMode = WrapMode::Loop;
      anim->AddClip(clip);
    }
    lua::bind::Push(lua.L(), anim);
    lua_setglobal(lua.L(), "anim");
  }
  void Run(const char* code) {
    // A failing ASSERT returns from Run only, so the test body still goes on to its next step.
    lua_State* L = lua.L();
    ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1);
  }
  engine::World world;
  lua::bind::Context lua;
  Animation* anim = nullptr;
};

TEST_F(AnimationScript, GetAnimatorStateGivesTheNamedStateOrNil) {
  Run(R"(
    walk = LuaUtils.GetAnimatorState(anim, "walk")
    assert(walk.name == "walk" and walk.length == 1 and walk.clip.name == "walk")
    assert(walk.clip.wrapMode == WrapMode.Loop and walk.wrapMode == WrapMode.Default)
    assert(LuaUtils.GetAnimatorState(anim, "missing") == nil)
    assert(anim:GetClipCount() == 2 and #anim.states == 2 and anim.states[2].name == "run")
    local ok, err = pcall(LuaUtils.GetAnimatorState, nil, "walk")
    assert(not ok and err:find("no animation"), err)
    assert(anim:Play("walk") and anim:IsPlaying("walk") and not anim:IsPlaying("run"))
    walk.speed = 2
  )");
  // At speed 2 a quarter second takes walk to time 0.5, halfway from 0 to 10, so x is 5.
  world.Step(0.25);
  Run(R"(
    assert(walk.time == 0.5 and walk.normalizedTime == 0.5 and walk.weight == 1)
    assert(anim.transform.localPosition.x == 5, anim.transform.localPosition.x)
    -- any moment, shown at once
    walk.time = 0.25
    anim:Sample()
    assert(anim.transform.localPosition.x == 2.5)
    walk.speed = 1
    assert(anim:CrossFade("run", 0.5))
    run = LuaUtils.GetAnimatorState(anim, "run")
  )");
  // Half of the 0.5 second fade is over and walk went from 0.25 to 0.5, so x = 0.5 * 5 + 0.5 * 100
  // = 52.5.
  world.Step(0.25);
  Run(R"(
    assert(walk.weight == 0.5 and run.weight == 0.5 and anim:IsPlaying("walk"))
    assert(anim.transform.localPosition.x == 0.5 * 5 + 0.5 * 100, anim.transform.localPosition.x)
  )");
  // This completes the fade, which stops walk and rewinds it to 0.
  world.Step(0.25);
  Run(R"(
    assert(run.weight == 1 and not anim:IsPlaying("walk") and walk.time == 0)
    anim:RemoveClip("walk")
    assert(not walk.alive and LuaUtils.GetAnimatorState(anim, "walk") == nil and run.alive)
    anim:Stop()
    assert(not anim.isPlaying)
  )");
  world.DestroyImmediate(anim->gameObject());
  Run(R"(
    local ok, err = pcall(LuaUtils.GetAnimatorState, anim, "run")
    assert(not ok, "a destroyed animation")
    assert(not run.alive, "its states die with it")
  )");
}

}  // namespace
