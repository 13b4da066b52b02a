// LuaUtils' UI click and unused-asset pass against the real event system and host.
#include "engine/ui/EventData.h"
#include "engine/ui/EventSystem.h"
#include "shell/host/TotalManager.h"
#include "shell/luautil/LuaUtils.h"
#include "shell/ui/ExtensionMethod.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::luautil::LuaUtils;

// Filled by the handlers in call order, so comparing the whole vector checks both which handlers
// ran and their order. It outlives a single test, hence the clear in SetUp.
std::vector<std::string> g_seen;

class Clickable : public engine::Behaviour, public engine::ISubmitHandler, public engine::IPointerClickHandler {
 public:
  const char* TypeName() const override { return "Clickable"; }
  bool destroyOnSubmit = false;
  void OnSubmit(engine::BaseEventData& d) override {
    g_seen.push_back(d.eventSystem == engine::EventSystem::current() ? "submit" : "submit without system");
    // Destroys the object that owns this component while its own handler is still running, so no
    // member may be touched after this call.
    if (destroyOnSubmit) engine::World::Current().DestroyImmediate(gameObject());
  }
  void OnPointerClick(engine::PointerEventData& d) override {
    // Fresh means event data made for this call: a click count of zero, no pressed object left
    // from a pointer, and an event system set. One leftover is enough to record "stale click".
    g_seen.push_back(d.clickCount == 0 && !d.pointerPress && d.eventSystem ? "fresh click" : "stale click");
  }
};

class LuaUtilsUiTest : public rttest::FreshRuntime {
 protected:
  void SetUp() override { g_seen.clear(); }
};

TEST_F(LuaUtilsUiTest, ClickButtonSubmitsThenClicksTheObjectItself) {
  EXPECT_THROW(LuaUtils::ClickButton(world.CreateGameObject("early")), std::runtime_error);  // no event system yet
  world.CreateGameObject("EventSystem")->AddComponent<engine::EventSystem>();
  engine::GameObject* button = world.CreateGameObject("button");
  button->AddComponent<Clickable>();
  engine::GameObject* child = world.CreateGameObject("label");
  child->transform()->SetParent(button->transform());
  LuaUtils::ClickButton(button);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"submit", "fresh click"}));

  g_seen.clear();
  LuaUtils::ClickButton(child);  // the object itself, not the parent's handlers
  EXPECT_TRUE(g_seen.empty());
  EXPECT_THROW(LuaUtils::ClickButton(nullptr), std::invalid_argument);

  button->GetComponent<Clickable>()->destroyOnSubmit = true;
  // The handle tests false once the object is destroyed; the raw pointer can't tell, so it must
  // not be used after the click.
  engine::Handle<engine::GameObject> gone(button);
  LuaUtils::ClickButton(button);  // a submit that destroys the button ends it
  EXPECT_EQ(g_seen, (std::vector<std::string>{"submit"}));
  EXPECT_FALSE(gone);
}

TEST_F(LuaUtilsUiTest, UnloadUnusedAssetsRunsOnePassOnTheHostAtTheEndOfTheFrame) {
  int sweeps = 0;
  // The hook is static and its lambda refers to the local counter, so it has to be cleared before
  // the test returns.
  shell::RtEngineExtensions::sweepUnusedAssets = [&] { ++sweeps; };
  shell::TotalManager& host = shell::TotalManager::GetInstance();
  LuaUtils::UnloadUnusedAssets(true);
  LuaUtils::UnloadUnusedAssets(true);  // one pass at a time
  EXPECT_TRUE(shell::RtEngineExtensions::unloadingUnusedAssets);
  EXPECT_EQ(sweeps, 0);  // not before the end of the frame
  world.Step(0.033);
  EXPECT_EQ(sweeps, 1);
  EXPECT_FALSE(shell::RtEngineExtensions::unloadingUnusedAssets);
  // Holds the argument of the requests above, which asked for a garbage collection too.
  EXPECT_TRUE(shell::RtEngineExtensions::collectGarbage);

  LuaUtils::UnloadUnusedAssets(false);
  // The request is still pending here, as no frame has run since. The count staying at 1 after the
  // next step shows that the pass went away with the host object.
  world.DestroyImmediate(host.gameObject());  // the pass stops with its owner and clears its flag
  EXPECT_FALSE(shell::RtEngineExtensions::unloadingUnusedAssets);
  world.Step(0.033);
  EXPECT_EQ(sweeps, 1);
  shell::RtEngineExtensions::sweepUnusedAssets = nullptr;
}

}  // namespace
