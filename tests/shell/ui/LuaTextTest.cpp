// The Text graphic as the scripts see it: added, laid out by the frame's
// rebuild and read back through its layout queries.
#include "UiFixture.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"
#include "shell/ui/BriskButton.h"

namespace {

struct LuaText : uitest::UiWorld {
  lua::bind::Context context;
  engine::GameObject* box = Box("Label", 400, 300, 200, 100);
  LuaText() {
    shell::RegisterUiComponents();
    luaL_openlibs(context.L());
    shell::luaapi::Register(context);
    lua::bind::Push(context.L(), box);
    lua_setglobal(context.L(), "box");
  }
  std::string Eval(const std::string& expr) {
    context.Run("return " + expr, "test", 1);
    std::string out = luaL_tolstring(context.L(), -1, nullptr);
    lua_pop(context.L(), 2);
    return out;
  }
};

TEST_F(LuaText, LayoutFromLua) {
  context.Run(R"(
    label = box:AddComponent(Text)
    label.fontSize = 20
    label.alignment = TextAnchor.UpperLeft
    label.text = "<color=red>你好</color> world"
  )",
              "test");
  world.Step(0.016);  // the rebuild pass lays it out
  EXPECT_EQ(Eval("label.characterCount"), "8");
  EXPECT_EQ(Eval("label.lineCount"), "1");
  // The third character is the space after the colour tag: 40 px in, at byte 25.
  EXPECT_EQ(Eval("select(3, label:GetCharacterInfo(0)) .. ' ' .. select(5, label:GetCharacterInfo(2))"), "20.0 25");
  EXPECT_EQ(Eval("math.floor(label:GetCharacterInfo(2) - label:GetCharacterInfo(0))"), "40");
  EXPECT_EQ(Eval("math.floor(label.preferredWidth)"), "101");  // 40 + a space + "world"
  EXPECT_EQ(Eval("select(2, pcall(label.GetCharacterInfo, label, 8)):find('no character 8', 1, true) ~= nil"), "true");
  EXPECT_EQ(Eval("select(2, pcall(function() label.alignment = 9 end)):find('out of range', 1, true) ~= nil"), "true");
  context.Run("label.supportRichText = false", "test");
  world.Step(0.016);
  EXPECT_EQ(Eval("label.characterCount"), "27");
}

}  // namespace
