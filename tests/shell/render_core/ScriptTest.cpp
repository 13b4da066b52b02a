// The library's script-visible classes from real Lua.
#include "engine/render/RenderState.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"
#include "shell/render/core/GraphicsQuality.h"
#include "shell/render/core/ShaderID.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

namespace {

// Opens the standard libraries before registering the shell's tables, so the scripts below can
// call assert, ipairs and tostring.
class GlazierScript : public rttest::FreshRuntime {
 protected:
  GlazierScript() {
    luaL_openlibs(lua.L());
    shell::luaapi::Register(lua);
  }
  // luaL_dostring leaves its error message on top of the stack, which lua_tostring then prints.
  // The ASSERT returns from Run only, so the checks after a failed script still run.
  void Run(const char* code) {
    lua_State* L = lua.L();
    ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1);
  }
  lua::bind::Context lua;
};

// Script levels count from 1 and are stored from 0 to 2, so a level does not read back as written:
// 3 gives 2, while 0 and the smallest int both give 0.
TEST_F(GlazierScript, QualityLevelRegistryAndRolePosition) {
  Run(R"(
    local cases = { {-2147483648, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {2147483647, 2} }
    for _, c in ipairs(cases) do
      Glazier.GraphicsSetup.QualityLevel = c[1]
      assert(Glazier.GraphicsSetup.QualityLevel == c[2], tostring(c[1]))
    end
    local s = Glazier.ShaderCache.Find("Glazier/Diffuse")
    assert(s and s.name == "Glazier/Diffuse" and s.renderQueue == 2000)
    assert(Glazier.ShaderCache.Find("Nope") == nil)
    Glazier.ShaderCache.Add(s)
    Glazier.ShaderCache.Clear()
    GraphicsManager.Init()
    GraphicsManager.RolePosition = Vector3(1, 2, 3)
    assert(GraphicsManager.RolePosition.y == 2)
  )");
  // The last case left level 2 behind, which C++ must see as High.
  EXPECT_EQ(Glazier::GraphicsDetails::QualityLevel(), Glazier::GraphicsDetails::High);
  EXPECT_EQ(engine::RenderState::Current().GetGlobalVector(Glazier::ShaderID::RolePos), (engine::Vector4{1, 2, 3, 0}));
}

}  // namespace
