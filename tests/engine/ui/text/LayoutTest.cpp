#include "engine/ui/text/TextGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace engine::text;
using engine::UIVertex;

namespace {

TextGenerationSettings Settings(float w, float h, int size = 20) {
  TextGenerationSettings s;
  s.font = DefaultFont();
  s.fontSize = size;
  s.generationExtents = {w, h};
  s.pivot = {0, 1};  // local (0, 0) at the top-left corner
  return s;
}

std::vector<int> Lines(const TextGenerator& g) {
  std::vector<int> out;
  for (const auto& c : g.characters()) out.push_back(c.line);
  return out;
}

struct KnownLayout {
  const char* name;
  std::string text;
  float width;                        // the rect's width (wrapping)
  std::vector<float> x;               // each character's cursor x
  std::vector<int> line;              // each character's line
  std::vector<std::uint32_t> offset;  // each character's byte offset
  float preferredWidth;
};

// DejaVu Sans (Latin, Vietnamese) and WenQuanYi Micro Hei (its fallback for
// Chinese and Korean) at 20 px, positions as HarfBuzz shapes them.
TEST(TextLayout, KnownStringsInKnownFonts) {
  const KnownLayout cases[] = {
      {"latin",
       "Hello world",
       200,
       {0, 15.05f, 27.36f, 32.92f, 38.48f, 50.72f, 57.08f, 73.44f, 85.67f, 93.89f, 99.45f},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       112.16f},
      {"latin wrapped after the space",
       "Hello world",
       80,
       {0, 15.05f, 27.36f, 32.92f, 38.48f, 50.72f, 0, 16.36f, 28.59f, 36.81f, 42.37f},
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       112.16f},
      {"chinese breaks between ideographs",
       "你好世界你好",
       50,
       {0, 20, 0, 20, 0, 20},
       {0, 0, 1, 1, 2, 2},
       {0, 3, 6, 9, 12, 15},
       120},
      {"no break before a full-width comma",
       "你好，世界",
       50,
       {0, 0, 20, 0, 20},
       {0, 1, 1, 2, 2},
       {0, 3, 6, 9, 12},
       100},
      {"korean breaks between syllables and after spaces",
       "안녕하세요 세계",
       70,
       {0, 20, 40, 0, 20, 40, 46.36f, 0},
       {0, 0, 0, 1, 1, 1, 1, 2},
       {0, 3, 6, 9, 12, 15, 16, 19},
       146.36f},
      {"vietnamese precomposed",
       "Tiếng Việt",
       200,
       {0, 11.61f, 17.17f, 29.48f, 42.16f, 54.86f, 61.22f, 74.47f, 80.03f, 92.34f},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 1, 2, 5, 6, 7, 8, 9, 10, 13},
       100.19f},
      {"a long word breaks between characters",
       "aaaaaaaaaa",
       50,
       {0, 12.25f, 24.5f, 36.75f, 0, 12.25f, 24.5f, 36.75f, 0, 12.25f},
       {0, 0, 0, 0, 1, 1, 1, 1, 2, 2},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       122.5f},
  };
  TextGenerator g;
  for (const KnownLayout& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Settings(c.width, 500);
    g.Populate(c.text, s);
    ASSERT_EQ(g.characterCount(), static_cast<int>(c.x.size()));
    EXPECT_EQ(g.verts().size(), c.x.size() * 4);
    EXPECT_EQ(Lines(g), c.line);
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      EXPECT_NEAR(g.characters()[i].cursorPos.x, c.x[i], 0.02) << "character " << i;
      EXPECT_EQ(g.characters()[i].sourceOffset, c.offset[i]) << "character " << i;
    }
    if (c.preferredWidth > 0) {
      EXPECT_NEAR(g.GetPreferredWidth(c.text, s), c.preferredWidth, 0.02);
    }
  }
}

// A glyph quad runs top-left, top-right, bottom-right, bottom-left, its UVs
// cover the glyph's pixels in the atlas, and spaces draw nothing.
TEST(TextLayout, GlyphQuadsAndAtlasPixels) {
  TextGenerator g;
  g.Populate("H i", Settings(200, 100));
  ASSERT_EQ(g.verts().size(), 12u);
  const UIVertex* q = g.verts().data();
  EXPECT_EQ(q[0].position.y, q[1].position.y);
  EXPECT_EQ(q[2].position.y, q[3].position.y);
  EXPECT_GT(q[0].position.y, q[3].position.y);
  EXPECT_EQ(q[0].position.x, q[3].position.x);
  EXPECT_EQ(q[1].position.x, q[2].position.x);
  EXPECT_LT(q[0].position.x, q[1].position.x);
  // "H" at 20 px: 2 px bearing, a cap height of about 15 px above the baseline.
  const auto& atlas = g.atlas();
  int x0 = static_cast<int>(std::lround(q[0].uv0.x * atlas.width()));
  int y0 = static_cast<int>(std::lround(q[0].uv0.y * atlas.height()));
  int x1 = static_cast<int>(std::lround(q[2].uv0.x * atlas.width()));
  int y1 = static_cast<int>(std::lround(q[2].uv0.y * atlas.height()));
  EXPECT_EQ(x1 - x0, static_cast<int>(q[1].position.x - q[0].position.x));
  EXPECT_EQ(y1 - y0, static_cast<int>(q[0].position.y - q[3].position.y));
  int full = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) full += atlas.pixels()[y * atlas.width() + x] > 128;
  EXPECT_GT(full, (x1 - x0) * (y1 - y0) / 4);  // the H's stems and bar
  // The space samples the blank corner.
  for (int v = 4; v < 8; ++v) {
    EXPECT_LT(g.verts()[static_cast<std::size_t>(v)].uv0.x * atlas.width(), 1.0f);
    EXPECT_LT(g.verts()[static_cast<std::size_t>(v)].uv0.y * atlas.height(), 1.0f);
  }
  EXPECT_EQ(atlas.pixels()[0], 0);
}

// Decomposed Vietnamese: each combining mark is a character of its own with
// no advance; shaping composes e + dot below + circumflex into the font's
// precomposed glyph, so the base's quad carries all three and the marks'
// quads are empty, at the base's end.
TEST(TextLayout, CombiningMarksSitOnTheirBase) {
  TextGenerator g;
  auto s = Settings(200, 100);
  g.Populate("e", s);
  const float plainHeight = g.verts()[0].position.y - g.verts()[3].position.y;
  g.Populate("Vie\xcc\x82\xcc\xa3t", s);  // e + circumflex + dot below
  ASSERT_EQ(g.characterCount(), 6);
  const auto& ch = g.characters();
  for (int mark : {3, 4}) {
    EXPECT_EQ(ch[static_cast<std::size_t>(mark)].charWidth, 0) << mark;
    EXPECT_EQ(ch[static_cast<std::size_t>(mark)].cursorPos.x, ch[2].cursorPos.x + ch[2].charWidth) << mark;
    const UIVertex* q = &g.verts()[static_cast<std::size_t>(mark) * 4];
    EXPECT_EQ(q[0].position.x, q[1].position.x) << mark;  // draws nothing
  }
  const UIVertex* e = &g.verts()[2 * 4];
  const float composedHeight = e[0].position.y - e[3].position.y;
  EXPECT_GT(composedHeight, plainHeight + 6);  // mark above and below
  EXPECT_EQ(ch[5].cursorPos.x, ch[2].cursorPos.x + ch[2].charWidth);
  // The precomposed string lays out the same.
  g.Populate("Vi\xe1\xbb\x87t", s);
  EXPECT_NEAR(g.GetPreferredWidth("Vi\xe1\xbb\x87t", s), g.GetPreferredWidth("Vie\xcc\x82\xcc\xa3t", s), 0.01);
  EXPECT_NEAR(g.verts()[8].position.y - g.verts()[11].position.y, composedHeight, 0.01);
}

TEST(TextLayout, NineWayAlignment) {
  TextGenerator g;
  auto probe = Settings(100, 100);
  const float w = g.GetPreferredWidth("ab", probe), h = g.GetPreferredHeight("ab", probe);
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  const float left[] = {0, std::round((100 - w) / 2), std::round(100 - w)};
  const float top[] = {0, std::round(-(100 - h) / 2), std::round(-100 + h)};
  for (int a = 0; a < 9; ++a) {
    SCOPED_TRACE(a);
    auto s = probe;
    s.textAnchor = static_cast<TextAnchor>(a);
    g.Populate("ab", s);
    EXPECT_NEAR(g.characters()[0].cursorPos.x, left[a % 3], 0.01);
    EXPECT_NEAR(g.characters()[0].cursorPos.y, top[a / 3], 0.01);
  }
}

TEST(TextLayout, VerticalTruncateDropsTrailingLines) {
  TextGenerator g;
  auto s = Settings(200, 50);  // two lines of 20 px text fit (23.3 px each)
  g.Populate("one\ntwo\nthree", s);
  EXPECT_EQ(g.characterCount(), 11);
  EXPECT_EQ(g.characterCountVisible(), 6);
  EXPECT_EQ(g.lineCount(), 2);
  EXPECT_EQ(g.verts().size(), 24u);
  EXPECT_FALSE(g.characters()[6].visible);
  s.verticalOverflow = VerticalWrapMode::Overflow;
  g.Populate("one\ntwo\nthree", s);
  EXPECT_EQ(g.characterCountVisible(), 11);
  EXPECT_EQ(g.lineCount(), 3);
  EXPECT_EQ(g.lines()[2].startCharIdx, 6);
  // Horizontal overflow keeps one line however narrow the rect.
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  s.generationExtents = {10, 50};
  g.Populate("Hello world", s);
  EXPECT_EQ(g.lineCount(), 1);
}

TEST(TextLayout, BestFitPicksTheLargestSizeThatFits) {
  struct Case {
    const char* text;
    float w, h;
  };
  const Case cases[] = {
      {"Hello world, best fit", 120, 60}, {"你好世界", 300, 40}, {"x", 500, 500}, {"long long text", 5, 5}};
  TextGenerator g, probe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = Settings(c.w, c.h);
    s.resizeTextForBestFit = true;
    s.resizeTextMinSize = 4;
    s.resizeTextMaxSize = 80;
    g.Populate(c.text, s);
    int used = g.fontSizeUsedForBestFit();
    auto fits = [&](int size) {
      auto p = Settings(c.w, c.h, size);
      p.verticalOverflow = VerticalWrapMode::Overflow;
      probe.Populate(c.text, p);
      float widest = 0;
      for (const auto& l : probe.lines()) widest = std::max(widest, l.width);
      return probe.GetPreferredHeight(c.text, p) <= c.h && widest <= c.w;
    };
    if (used > 4) {
      EXPECT_TRUE(fits(used)) << used;
    }
    if (used < 80) {
      EXPECT_FALSE(fits(used + 1)) << used;
    }
  }
  EXPECT_EQ(g.fontSizeUsedForBestFit(), 4);  // nothing fits 5 x 5: the minimum
}

TEST(TextLayout, RichTextStylesReachTheMesh) {
  TextGenerator g;
  auto s = Settings(400, 200);
  s.color = {1, 1, 1, 0.5f};
  g.Populate("<size=40>A</size>A<color=#ff0000>r</color><i>I</i><quad name=x size=30 width=2/>b", s);
  ASSERT_EQ(g.characterCount(), 6);
  const auto& ch = g.characters();
  EXPECT_NEAR(ch[0].charWidth, 2 * ch[1].charWidth, 0.05);
  EXPECT_EQ(g.verts()[8].color, (engine::Color32{255, 0, 0, 128}));  // tag colour times the graphic's
  EXPECT_EQ(g.verts()[4].color, (engine::Color32{255, 255, 255, 128}));
  const UIVertex* italic = &g.verts()[12];
  EXPECT_GT(italic[0].position.x, italic[3].position.x);  // the top leans right
  EXPECT_NEAR(ch[4].charWidth, 60, 0.01);
  const UIVertex* quad = &g.verts()[16];
  EXPECT_NEAR(quad[1].position.x - quad[0].position.x, 60, 0.01);
  EXPECT_NEAR(quad[0].position.y - quad[3].position.y, 30, 0.01);
  EXPECT_EQ(ch[4].sourceOffset, 50u);
}

// Characters in a size tag get the advances (kerning within the tag
// included) of the same characters laid out at that size alone, whether the
// tag is larger or smaller than the text around it.
TEST(TextLayout, SizeTagsShapeLikeTheirOwnSize) {
  TextGenerator g;
  auto s = Settings(1000, 500);
  for (int size : {40, 10}) {
    SCOPED_TRACE(size);
    s.fontSize = size;
    g.Populate("AVATAR", s);
    std::vector<float> alone;
    for (const auto& c : g.characters()) alone.push_back(c.charWidth);
    ASSERT_EQ(alone.size(), 6u);
    s.fontSize = 20;
    g.Populate("x<size=" + std::to_string(size) + ">AVATAR</size>y", s);
    ASSERT_EQ(g.characterCount(), 8);
    for (std::size_t i = 0; i + 1 < alone.size(); ++i)  // the last one meets "y": no kerning
      EXPECT_NEAR(g.characters()[i + 1].charWidth, alone[i], 0.02) << i;
  }
}

}  // namespace
