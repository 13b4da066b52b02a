/*
 * Exercises glyph storage, font loading and the text graphic on top of them. A TextGenerator lays
 * out a string, has its glyphs drawn into a GlyphAtlas and pins them there; the next Populate
 * trades those pins for the new text's. Pinned glyphs must keep their place, so a full atlas
 * evicts unpinned ones or grows, and growth is reported to its registered users. The font tests
 * load from files and bundles and measure heap use, and the last test follows a Text from its
 * setters through cached sizes to its mesh.
 */
#include "engine/assets/Asset.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/text/Text.h"
#include "engine/ui/text/TextGenerator.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace engine::text;
namespace ea = engine::assets;

namespace {

TextGenerationSettings Settings(int size = 20) {
  TextGenerationSettings s;
  s.font = DefaultFont();
  s.fontSize = size;
  // Wide enough that the short strings used here stay on one line.
  s.generationExtents = {2000, 500};
  return s;
}

// Every drawn glyph of g matches a fresh rendering of it at its UVs.
void ExpectGlyphsIntact(const TextGenerator& g, const std::string& text, int size) {
  const GlyphAtlas& atlas = g.atlas();
  Font& font = *DefaultFont();
  int drawn = 0;
  for (std::size_t i = 0; i < g.characters().size(); ++i) {
    // A character owns four vertices, starting at the top left and then the top right, even when
    // it draws nothing.
    const engine::UIVertex* q = &g.verts()[i * 4];
    // UVs are fractions of the atlas size. Rounding matters, as a product just under a whole texel
    // would truncate to the one before.
    int x0 = static_cast<int>(std::lround(q[0].uv0.x * atlas.width()));
    int y0 = static_cast<int>(std::lround(q[0].uv0.y * atlas.height()));
    // Holds only for upright glyphs drawn at one unit per pixel, so italic text does not suit this
    // check.
    int w = static_cast<int>(std::lround(q[1].position.x - q[0].position.x));
    if (x0 == 0 && y0 == 0) continue;  // an empty character: the blank corner
    GlyphBitmap bm = font.Render(font.GlyphIndex(g.characters()[i].code), size, false);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(bm.width, w) << text << " " << i;
    for (int y = 0; y < bm.height; ++y)
      for (int x = 0; x < bm.width; ++x)
        ASSERT_EQ(atlas.pixels()[(y0 + y) * atlas.width() + x0 + x],
                  bm.pixels[static_cast<std::size_t>(y * bm.width + x)])
            << text << " character " << i << " pixel " << x << "," << y;
    ++drawn;
  }
  // Without this, a layout whose characters were all skipped as blank would pass.
  EXPECT_GT(drawn, 0);
}

TEST(GlyphAtlas, EvictionKeepsGlyphsInUse) {
  // The start height equals the greatest height, so space can come only from eviction.
  GlyphAtlas atlas(128, 96, 96);  // a few dozen glyphs at 20 px, never grows
  TextGenerator kept(&atlas), churn(&atlas);
  kept.Populate("Kept", Settings());
  ExpectGlyphsIntact(kept, "Kept", 20);
  std::uint64_t version = atlas.version();
  // Sixty different glyphs in batches of ten: more than fit together, while any one batch fits
  // beside the pinned "Kept".
  for (const char* t : {"abcdefghij", "lmnopqrstu", "vwxyzABCDE", "FGHIJLMNOP", "QRSTUVWXYZ", "0123456789"}) {
    churn.Populate(t, Settings());
    ExpectGlyphsIntact(churn, t, 20);
    ExpectGlyphsIntact(kept, "Kept", 20);  // its glyphs stay where its UVs point
  }
  EXPECT_GT(atlas.evictions(), 0u);
  EXPECT_GT(atlas.version(), version);
  EXPECT_EQ(atlas.height(), 96);
  // Released glyphs go back to being evictable.
  kept.Populate("", Settings());
  // An empty text draws nothing, so laying it out gives up the pins of the one before.
  churn.Populate("", Settings());
  EXPECT_EQ(atlas.PinnedCount(), 0u);
}

// A relayout pins exactly the glyphs it draws, however its glyphs overlap
// the previous layout's, and leaves another text's pins alone.
TEST(GlyphAtlas, RelayoutPinsWhatItDraws) {
  GlyphAtlas atlas(256, 128, 128);
  TextGenerator other(&atlas), g(&atlas);
  // Holds "a" pinned through the whole loop, so the counts below include it even when g does not
  // draw it.
  other.Populate("a", Settings());
  const struct {
    const char* text;
    // Glyphs count by size: "a" at 30 px and "a" at 20 px make 2. "bcdefg" has 6, plus the other
    // text's "a" makes 7.
    std::size_t pinned;  // distinct glyphs of text and "a"
  } steps[] = {{"abc", 3},    {"abc", 3}, {"abd", 3}, {"aab", 2}, {"ba", 2}, {"<size=30>a</size>a", 2},
               {"bcdefg", 7}, {"x", 2},   {"", 1}};
  for (const auto& step : steps) {
    // g is reused on purpose, so the steps cover going to the same text, to an overlapping one and
    // to one with nothing in common.
    g.Populate(step.text, Settings());
    EXPECT_EQ(atlas.PinnedCount(), step.pinned) << step.text;
  }
  other.Populate("", Settings());
  EXPECT_EQ(atlas.PinnedCount(), 0u);
}

struct CountingUser : AtlasUser {
  int resized = 0;
  void OnAtlasResized() override { ++resized; }
};

TEST(GlyphAtlas, GrowsWhenEveryGlyphIsInUse) {
  // Starts 32 high and may grow to 256.
  GlyphAtlas atlas(128, 32, 256);
  CountingUser user;
  atlas.AddUser(&user);
  TextGenerator a(&atlas), b(&atlas);
  a.Populate("abcdefghijklmnop", Settings());
  b.Populate("ABCDEFGHIJKLMNOP", Settings());  // a's glyphs are pinned: the atlas must grow
  EXPECT_GT(atlas.height(), 32);
  EXPECT_GT(user.resized, 0);
  // UVs depend on the atlas height, so this also shows that b's were written for the final height,
  // even if growth came in the middle of its layout.
  ExpectGlyphsIntact(b, "ABCDEFGHIJKLMNOP", 20);
  // user is declared after atlas and so is destroyed first; it has to be unregistered before that.
  atlas.RemoveUser(&user);
}

TEST(GlyphAtlas, TextGraphicsRebuildWhenTheirAtlasGrows) {
  engine::World world;
  auto* go = world.CreateGameObject("label");
  auto* rt = go->AddComponent<engine::RectTransform>();
  rt->set_sizeDelta({300, 100});
  auto* text = go->AddComponent<engine::Text>();
  text->set_text("Hello");
  engine::CanvasUpdateRegistry::PerformUpdate();
  EXPECT_FALSE(text->verticesDirty());
  EXPECT_EQ(text->mesh().currentVertCount(), 20);
  // Calls the notification directly, so the test need not fill the shared default atlas to make it
  // grow.
  text->OnAtlasResized();
  EXPECT_TRUE(text->verticesDirty());
  // Takes the label off the queue again while its world is still alive.
  engine::CanvasUpdateRegistry::PerformUpdate();
}

TEST(Fonts, FromFilesAndBundles) {
  try {
    Font::FromFile("/nonexistent/NoSuch.ttf");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/NoSuch.ttf"), std::string::npos) << e.what();
  }
  std::ifstream in(RT_FONT_LATIN, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ea::BundleWriter w("fonts");
  w.Add("Assets/Fonts/Body.ttf", ea::AssetType::Font, bytes, true);
  // Twelve bytes of plain text stored as a font: building the bundle and loading its neighbour
  // still work, and the error comes when this asset is loaded.
  w.Add("Assets/Fonts/Broken.ttf", ea::AssetType::Font, {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!'});
  auto bundle = ea::Bundle::OpenMemory(w.Build(), "fonts");
  auto asset = std::dynamic_pointer_cast<ea::FontAsset>(bundle->LoadAsset("Assets/Fonts/Body.ttf"));
  ASSERT_TRUE(asset);
  auto font = Font::FromAsset(*asset);
  EXPECT_EQ(font->familyName(), "DejaVu Sans");
  {
    engine::World world;  // a Text using the bundle font, with the CJK fallback behind it
    auto* text = world.CreateGameObject("t")->AddComponent<engine::Text>();
    text->set_fontSize(20);
    text->set_fontAsset(asset);
    text->set_text("Hello world\xe4\xbd\xa0");
    // The last character comes from the fallback font and is one em wide, 20 px at this size.
    EXPECT_NEAR(text->preferredWidth(), 112.16 + 20, 0.02);
    EXPECT_EQ(text->fontAsset(), asset);
  }
  bundle->Unload(true);  // the font keeps the bytes it reads
  TextGenerator g;
  auto s = Settings();
  s.font = font;
  EXPECT_NEAR(g.GetPreferredWidth("Hello world", s), 112.16, 0.02);
  try {
    auto again = ea::Bundle::OpenMemory(w.Build(), "fonts2");
    again->LoadAsset("Assets/Fonts/Broken.ttf");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Broken.ttf"), std::string::npos) << e.what();
  }
}

// Bytes malloc has handed out and not had back.
long HeapInUseKb() {
  const struct mallinfo2 m = ::mallinfo2();
  // Large malloc blocks are mapped and counted in hblkhd, not uordblks, so both are needed to
  // notice a whole-file copy. A file mapped directly appears in neither.
  return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

// A font file is mapped: the 5 MB CJK face costs the pages it touches, not a
// copy on the heap; bad files still name themselves.
TEST(Fonts, FilesAreMappedNotReadWhole) {
  const long heapBefore = HeapInUseKb();
  auto cjk = Font::FromFile(RT_FONT_CJK);
  EXPECT_TRUE(cjk->HasGlyph(U'\u4f60'));
  EXPECT_GT(cjk->Render(cjk->GlyphIndex(U'\u4f60'), 24, false).width, 10);
  // Measured after a lookup and a render, so memory taken on first use is included; 1024 kB leaves
  // room for that but not for a copy of the file.
  EXPECT_LT(HeapInUseKb() - heapBefore, 1024);  // the file is 5,056 kB
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("rt-fonts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A case of its own, since mmap rejects a length of zero. The temporary stream closes at the end
  // of the statement, before the file is loaded.
  std::ofstream(dir / "Empty.ttf").flush();
  std::ofstream(dir / "Text.ttf") << "not a font at all";
  for (const char* name : {"Empty.ttf", "Text.ttf"}) {
    try {
      Font::FromFile(dir / name);
      // Not FAIL, which would return at once, skipping the second file and the clean-up below.
      ADD_FAILURE() << name << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(TextGraphic, MeshAndCachedPreferredSizes) {
  engine::World world;
  auto* go = world.CreateGameObject("label");
  auto* rt = go->AddComponent<engine::RectTransform>();
  rt->set_sizeDelta({200, 200});
  auto* text = go->AddComponent<engine::Text>();
  text->set_fontSize(20);
  text->set_text("Hello world");
  EXPECT_NEAR(text->preferredWidth(), 112.16, 0.02);
  const float oneLine = text->preferredHeight();
  text->set_text("Hello world Hello world");
  // Two copies of the text and a space of 6.36, 230.68 in all; the preferred width ignores the
  // rect's 200 px and does not wrap.
  EXPECT_NEAR(text->preferredWidth(), 2 * 112.16 + 6.36, 0.05);  // a new text: measured again
  EXPECT_GT(text->preferredHeight(), oneLine * 1.5);             // wrapped at the rect's 200 px
  text->set_fontSize(40);
  // Doubling the font size doubles the width to about 461.
  EXPECT_NEAR(text->preferredWidth(), 2 * (2 * 112.16 + 6.36), 0.5);
  rt->set_sizeDelta({1000, 200});
  // Here only the rect changed, not the text, so a cached height must also depend on the rect's
  // width.
  EXPECT_NEAR(text->preferredHeight(), 2 * oneLine, 0.5);  // one line again, twice as tall
  engine::CanvasUpdateRegistry::PerformUpdate();
  // Spaces count as characters and get quads too: 11 + 1 + 11 = 23.
  EXPECT_EQ(text->mesh().currentVertCount(), 23 * 4);
  EXPECT_EQ(text->cachedTextGenerator().characterCount(), 23);
  text->set_text("<color=red>x</color>");
  engine::CanvasUpdateRegistry::PerformUpdate();
  EXPECT_EQ(text->mesh().currentVertCount(), 4);
  text->set_supportRichText(false);
  engine::CanvasUpdateRegistry::PerformUpdate();
  // With rich text off the tags are drawn as written: 11 + 1 + 8 = 20 characters.
  EXPECT_EQ(text->mesh().currentVertCount(), 20 * 4);
  // The nine anchors are 0 to 8, so 9 is the first value out of range.
  EXPECT_THROW(text->set_alignment(static_cast<TextAnchor>(9)), std::invalid_argument);
}

}  // namespace
