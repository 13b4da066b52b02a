// The canvas list, the rebuild and layout queues, the event systems and the
// default glyph atlas belong to a runtime: a fresh one starts clean.
#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Layout.h"
#include "engine/ui/text/Text.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
using namespace engine;

// A canvas with a text and an image, left unbuilt: the image is queued for
// its rebuild and its layout group for a layout pass.
struct SomeUi {
  Canvas* canvas;
  EventSystem* events;
  Image* image;
  RectTransform *box, *item;
  explicit SomeUi(World& w) {
    auto* go = w.CreateGameObject("canvas");
    go->AddComponent<RectTransform>();
    canvas = go->AddComponent<Canvas>();
    canvas->FitToScreen({800, 600});
    events = w.CreateGameObject("es")->AddComponent<EventSystem>();
    auto* text = w.CreateGameObject("text", go->transform());
    text->AddComponent<RectTransform>()->set_sizeDelta({200, 40});
    text->AddComponent<Text>()->set_text("per runtime");
    auto* boxGo = w.CreateGameObject("box", go->transform());
    box = boxGo->AddComponent<RectTransform>();
    box->set_sizeDelta({100, 60});
    auto* group = boxGo->AddComponent<VerticalLayoutGroup>();
    group->childControlWidth = group->childControlHeight = true;
    group->childForceExpandWidth = group->childForceExpandHeight = true;
    item = w.CreateGameObject("item", boxGo->transform())->AddComponent<RectTransform>();
    image = item->gameObject()->AddComponent<Image>();
  }
};

struct UiPerRuntime : rttest::FreshRuntime {};

TEST_F(UiPerRuntime, AFreshRuntimeStartsWithACleanUi) {
  SomeUi a(world);
  CanvasUpdateRegistry::PerformUpdate();  // lays the text out in the atlas
  ASSERT_GT(text::DefaultAtlas().GlyphCount(), 0u);
  text::GlyphAtlas* atlasA = &text::DefaultAtlas();
  ASSERT_EQ(a.item->rect().size(), (Vector2{100, 60}));
  a.image->SetVerticesDirty();
  a.box->set_sizeDelta({120, 80});
  LayoutRebuilder::MarkLayoutForRebuild(a.box);
  ASSERT_EQ(CanvasUpdateRegistry::QueuedCount(), 1u);
  ASSERT_EQ(Canvas::All(), std::vector<Canvas*>{a.canvas});
  ASSERT_EQ(EventSystem::current(), a.events);
  {
    Runtime fresh(rttest::QuietOptions());
    EXPECT_TRUE(Canvas::All().empty());
    EXPECT_EQ(CanvasUpdateRegistry::QueuedCount(), 0u);
    EXPECT_EQ(EventSystem::current(), nullptr);
    EXPECT_NE(&text::DefaultAtlas(), atlasA);
    EXPECT_EQ(text::DefaultAtlas().GlyphCount(), 0u);
    SomeUi b(fresh.world());
    EXPECT_EQ(Canvas::All(), std::vector<Canvas*>{b.canvas});
    EXPECT_EQ(CanvasUpdateRegistry::PerformUpdate(), 2) << "the text and the image of this runtime alone";
    EXPECT_FALSE(LayoutRebuilder::inPass());
  }
  // Back on the first runtime, its UI is where it was.
  EXPECT_EQ(Canvas::All(), std::vector<Canvas*>{a.canvas});
  EXPECT_EQ(EventSystem::current(), a.events);
  EXPECT_EQ(&text::DefaultAtlas(), atlasA);
  EXPECT_EQ(CanvasUpdateRegistry::QueuedCount(), 1u);
  EXPECT_EQ(CanvasUpdateRegistry::PerformUpdate(), 1);
  EXPECT_EQ(a.item->rect().size(), (Vector2{120, 80})) << "its queued layout ran in its own pass";
}

TEST(UiPerRuntimeStop, ATextThatOutlivesItsRuntimeKeepsItsAtlas) {
  // A generator made in a runtime pins glyphs in that runtime's atlas; the
  // atlas stays until the generator is gone, even after the runtime stopped.
  std::unique_ptr<text::TextGenerator> kept;
  text::GlyphAtlas* atlas = nullptr;
  {
    Runtime rt(rttest::QuietOptions());
    kept = std::make_unique<text::TextGenerator>();
    text::TextGenerationSettings s;
    s.font = text::DefaultFont();
    s.generationExtents = {200, 40};
    kept->Populate("still here", s);
    atlas = &kept->atlas();
    EXPECT_EQ(atlas, &text::DefaultAtlas());
    EXPECT_GT(atlas->PinnedCount(), 0u);
  }
  Runtime next(rttest::QuietOptions());
  EXPECT_NE(&text::DefaultAtlas(), atlas);
  EXPECT_GT(kept->atlas().PinnedCount(), 0u);
  kept.reset();  // unpins in the atlas it kept alive
}

}  // namespace
