// The launcher window from real Lua: questions answered into a Lua callback,
// the progress panel and the versions.
#include "shell/luaapi/Surface.h"

#include "engine/core/World.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/window/HotFixWindow.h"

#include <gtest/gtest.h>

namespace {

using shell::HotFixWindow;

// Runs Lua against the static HotFixWindow and reads the result back through the texts of its
// panels. The window and the hotfix flag are shared by the whole process, so the fixture resets
// the window before and after a test and puts the flag back at the end. Lua callbacks store their
// answers in globals, which a later Run returns as a string.
class HotFixWindowScript : public ::testing::Test {
 protected:
  void SetUp() override {
    HotFixWindow::ResetForTests();
    luaL_openlibs(lua.L());
    shell::luaapi::Register(lua);
  }
  void TearDown() override {
    HotFixWindow::ResetForTests();
    shell::AssetDataPath::IsHotfixNow = hotfixNow;
  }
  std::string Run(const char* code) {
    lua_State* L = lua.L();
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1);
    // Copied before the stack is cleared, since Lua may free the string once it is popped.
    std::string out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_settop(L, 0);
    return out;
  }
  // Initialised when the fixture is constructed, before a test body can change the flag.
  const bool hotfixNow = shell::AssetDataPath::IsHotfixNow;
  engine::World world;
  lua::bind::Context lua;
};

TEST_F(HotFixWindowScript, QuestionsAnswerIntoLuaAndTheProgressPanelShowsWhatTheScriptsSet) {
  shell::AssetDataPath::IsHotfixNow = false;
  Run("answers = {} HotFixWindow.ShowTipsTwoKey('sure?', function(b) answers[#answers + 1] = tostring(b) end)");
  EXPECT_EQ(HotFixWindow::TextOf("TwoKeyPanel/Content"), "sure?");
  HotFixWindow::Click("TwoKeyPanel/CancelBtn");
  HotFixWindow::Click("TwoKeyPanel/CountersignBtn");
  EXPECT_EQ(Run("return table.concat(answers, ',')"), "false,true");

  // The local version 1000407 is shown split as 1, 0 and 00407.
  Run("HotFixWindow.OnResLoading(0.5, 'loading maps') HotFixWindow.SetVersionValue(1000407, 1000500)");
  EXPECT_EQ(HotFixWindow::TextOf("MessagePanel/Speed"), "50%");
  EXPECT_EQ(HotFixWindow::TextOf("MessagePanel/Text"), "loading maps");
  EXPECT_EQ(HotFixWindow::TextOf("LocalVersions"), "本地版本：1.0.00407");
  Run("HotFixWindow.OnDestroy()");
  EXPECT_EQ(HotFixWindow::hotFixView(), nullptr);
  // Calls luaL_dostring directly because an error is the expected result and Run would report it
  // as a failure.
  EXPECT_NE(luaL_dostring(lua.L(), "HotFixWindow.SetSliderValue('x')"), LUA_OK);
}

}  // namespace
