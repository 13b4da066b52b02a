// The listener, the button and the extension helpers as the scripts see them.
#include "UiFixture.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"
#include "shell/ui/BriskButton.h"
#include "shell/ui/UIEventListener.h"

namespace {

// Puts one button object into the Lua global b and keeps it at hand in C++ too, so a test can tap
// it through the event system and look at the outcome from the script side.
struct LuaControls : uitest::UiWorld {
  lua::bind::Context context;
  engine::GameObject* b = Box("B", 400, 300, 100, 100);
  LuaControls() {
    luaL_openlibs(context.L());
    shell::RegisterUiComponents();
    shell::luaapi::Register(context);
    b->AddComponent<Brisk::UI::BriskButton>();
    lua_State* L = context.L();
    lua::bind::Push(L, b);
    lua_setglobal(L, "b");
  }
  // Run leaves one result on the stack and luaL_tolstring pushes its text above it, hence two
  // values to pop. The text keeps Lua's split between integers and floats, so expected values read
  // "5" or "5.0" accordingly.
  std::string Eval(const std::string& expr) {
    context.Run("return " + expr, "test", 1);
    std::string out = luaL_tolstring(context.L(), -1, nullptr);
    lua_pop(context.L(), 2);
    return out;
  }
};

// Both taps fall close together, so the button's lock swallows the second: "button:B" appears
// once, while the listener logs both clicks and then the double. RemoveAllListeners clears only
// the button's own event. After a second's pause the listener still answers, and its count starts
// again at 1.
TEST_F(LuaControls, ListenerAndButtonCallbacksFromLua) {
  context.Run(R"(
    log = {}
    local l = UIEventListener.Get(b)
    assert(UIEventListener.Get(b) == l)
    l.onClick = function(go, data) log[#log + 1] = go.name .. ":click" .. data.clickCount end
    l.onDoubleClick = function(go) log[#log + 1] = "double" end
    local button = b:GetComponent(Brisk.UI.BriskButton)
    button.OnClick:AddListener(function(btn) log[#log + 1] = "button:" .. btn.name end)
  )",
              "test");
  Tap({400, 300});
  Tap({400, 300});
  EXPECT_EQ(Eval("table.concat(log, ' ')"), "button:B B:click1 B:click2 double");
  context.Run("b:GetComponent(Brisk.UI.BriskButton):RemoveAllListeners()", "test");
  world.Step(1);
  Tap({400, 300});
  EXPECT_EQ(Eval("log[#log]"), "B:click1");
}

// A Lua number with no fraction is taken as an integer, so the sum is 3 + 7 + 42 = 52, but the
// string '3.0' is refused just as in C++. The count of 2 from pcall means that a failure brings
// back false and one error value.
TEST_F(LuaControls, NumbersAndPicksFromLua) {
  EXPECT_EQ(Eval("ExtensionMethod.ToInt(3.0) + ExtensionMethod.ToInt(' 7 ') + ExtensionMethod.ToInt(42)"), "52");
  EXPECT_EQ(Eval("ExtensionMethod.ToFloat('-.5')"), "-0.5");
  EXPECT_EQ(Eval("select('#', pcall(ExtensionMethod.ToInt, '3.0')) == 2 and not pcall(ExtensionMethod.ToInt, '3.0')"),
            "true");
  EXPECT_EQ(Eval("not pcall(ExtensionMethod.ToInt, true)"), "true");
  EXPECT_EQ(Eval("not pcall(ExtensionMethod.RandomItem, {})"), "true");
  EXPECT_EQ(Eval("ExtensionMethod.RandomItem({'only'})"), "only");
  context.Run("ExtensionMethod.SetAlpha(b.transform, 0.5)", "test");
  EXPECT_EQ(Eval("ExtensionMethod.GetCanvasGroup(b.transform).alpha"), "0.5");
}

TEST_F(LuaControls, NodesAndImagesFromLua) {
  b->AddComponent<engine::Image>();
  context.Run(R"(
    local rt = b:GetComponent(RectTransform)
    rt.sizeDelta = Vector2(40, 20)
    rt.anchoredPosition = Vector2(10, 0)
    local img = b:GetComponent(Image)
    img.type = 3
    img.fillAmount = 2
  )",
              "test");
  EXPECT_EQ(Eval("b:GetComponent(RectTransform).rect.width"), "40.0");
  // Moving the anchored position by 10 puts the centre at x = 410 on screen, so the point at 415
  // lies 5 to its right. The point is the second result of the call, which is why select skips the
  // first.
  EXPECT_EQ(Eval("select(2, b:GetComponent(RectTransform):ScreenPointToLocal(Vector2(415, 305))).x"), "5.0");
  EXPECT_EQ(Eval("b:GetComponent(Image).fillAmount"), "1.0") << "clamped";
  // A number outside the enum raises a script error instead of being stored.
  EXPECT_EQ(Eval("not pcall(function() b:GetComponent(Image).type = 7 end)"), "true");
  EXPECT_EQ(Eval("RenderMode.WorldSpace"), "2");
}

// Setting a value from the script fires the callbacks at once, so the slider and the field are
// logged before the tap reaches the toggle. The slider rounds 3.4 to 3.0 because of wholeNumbers,
// and the field keeps four characters of "123456". The toggle starts on, so one tap logs false.
TEST_F(LuaControls, StandardControlsFromLua) {
  auto* t = Box("T", 200, 300, 50, 50)->AddComponent<engine::Toggle>();
  auto* s = Box("S", 400, 100, 200, 20)->AddComponent<engine::Slider>();
  auto* f = Box("F", 600, 300, 200, 30)->AddComponent<engine::InputField>();
  lua_State* L = context.L();
  lua::bind::Push(L, t->gameObject());
  lua_setglobal(L, "t");
  lua::bind::Push(L, s->gameObject());
  lua_setglobal(L, "s");
  lua::bind::Push(L, f->gameObject());
  lua_setglobal(L, "f");
  context.Run(R"(
    log = {}
    local toggle = t:GetComponent(Toggle)
    toggle:AddOnValueChanged(function(on) log[#log + 1] = "toggle " .. tostring(on) end)
    local slider = s:GetComponent(Slider)
    slider.maxValue = 10
    slider.wholeNumbers = true
    local id = slider:AddOnValueChanged(function(v) log[#log + 1] = "slider " .. v end)
    slider.value = 3.4
    slider:RemoveOnValueChanged(id)
    slider.value = 9
    local field = f:GetComponent(InputField)
    field.characterLimit = 4
    field.contentType = 2
    field:AddOnValueChanged(function(text) log[#log + 1] = "field " .. text end)
    field.text = "123456"
  )",
              "test");
  Tap({200, 300});
  EXPECT_EQ(Eval("table.concat(log, ', ')"), "slider 3.0, field 1234, toggle false");
  // The listener was removed before the value became 9, so that change is missing from the log. It
  // still took effect: 9 of 10 is 0.9, compared with a tolerance because of rounding.
  EXPECT_EQ(Eval("math.abs(s:GetComponent(Slider).normalizedValue - 0.9) < 1e-6"), "true");
  EXPECT_EQ(Eval("not pcall(function() s:GetComponent(Slider).direction = 4 end)"), "true");
  EXPECT_EQ(Eval("not pcall(function() f:GetComponent(InputField).contentType = -1 end)"), "true");
  EXPECT_EQ(Eval("t:GetComponent(Toggle).isOn"), "false");
}

}  // namespace

TEST_F(LuaControls, LayoutGroupsFromLua) {
  // b is 100 x 100 at (400, 300); two children stack in a vertical group.
  Box("c1", 0, 0, 10, 10, b->transform());
  Box("c2", 0, 0, 10, 10, b->transform());
  // With childForceExpandHeight off, the children keep their preferred heights of 30 and 20
  // instead of sharing the spare room in the 100 high box. Their centres then lie 15 + 10 + 10 =
  // 35 apart.
  context.Run(R"(
    local g = b:AddComponent(VerticalLayoutGroup)
    g.spacing = 10
    g:SetPadding(5, 5, 5, 5)
    g.childForceExpandHeight = false
    local e = b.transform:GetChild(0).gameObject:AddComponent(LayoutElement)
    e.preferredHeight = 30
    e = b.transform:GetChild(1).gameObject:AddComponent(LayoutElement)
    e.preferredHeight = 20
  )",
              "test");
  // The group places its children during the frame, so sizes are read only after a step.
  world.Step(0.25);
  EXPECT_EQ(Eval("b.transform:GetChild(0):GetComponent(RectTransform).rect.height"), "30.0");
  EXPECT_EQ(Eval("b.transform:GetChild(0):GetComponent(RectTransform).rect.width"), "90.0") << "100 less the padding";
  EXPECT_EQ(Eval("b.transform:GetChild(0).localPosition.y - b.transform:GetChild(1).localPosition.y"), "35.0")
      << "half of each height and the spacing between the two centres";
  EXPECT_EQ(Eval("select(2, b:GetComponent(VerticalLayoutGroup):GetPadding())"), "5");
  EXPECT_EQ(Eval("not pcall(function() b:GetComponent(VerticalLayoutGroup).childAlignment = 9 end)"), "true");
}
