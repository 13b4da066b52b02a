#include "engine/ui/text/RichText.h"

#include <gtest/gtest.h>

#include <string>

using namespace engine::text;

namespace {

struct MarkupCase {
  const char* source;
  const char* shown;  // the literal text that remains
  int counted;
};

TEST(RichText, TagsAreRecognisedOrShownLiterally) {
  const MarkupCase cases[] = {
      {"plain", "plain", 5},
      {"<b>bold</b>", "bold", 4},
      {"<i>it</i><b>b</b>", "itb", 3},
      {"<color=red>r</color>", "r", 1},
      {"<color=#f00>x</color><color=#ff000080>y</color>", "xy", 2},
      {"<color=\"#00ff00\">g</color>", "g", 1},
      {"<color=nosuch>x</color>", "<color=nosuch>x</color>", 23},
      {"<color=#ggg>x</color>", "<color=#ggg>x</color>", 21},
      {"<size=20>x</size>", "x", 1},
      {"<size=abc>x</size>", "<size=abc>x</size>", 18},
      {"<size=-5>x", "<size=-5>x", 10},
      {"<size=99999>x", "<size=99999>x", 13},
      {"<b>x</i>", "x</i>", 5},  // a close that matches nothing open
      {"</b>x", "</b>x", 5},
      {"<b>x", "x", 1},                 // an unclosed tag runs to the end
      {"<b><i>x</b></i>", "x</b>", 5},  // closes only the innermost tag
      {"<b<i>>x", "<b>x", 4},
      {"a < b > c", "a < b > c", 9},
      {"<b\n>x", "<b\n>x", 4},  // no line break inside a tag
      {"<B>x</B>", "<B>x</B>", 8},
      {"<quad name=x size=10 width=1/>", "", 1},
      {"<quad name=x size=10>", "", 1},
      {"<quad name=x>", "<quad name=x>", 13},  // no size
      {"<quad name=x size=32%>", "<quad name=x size=32%>", 22},
      {"<quad size=3 width=2/>", "<quad size=3 width=2/>", 22},  // no name
      {"line\nbreak", "line\nbreak", 9},                         // "\n" is not counted
      {"你<b>好</b>", "你好", 2},
      {"\xff\xfe", "\xff\xfe", 2},  // each bad byte is one replacement character
      {"<", "<", 1},
      {"<>", "<>", 2},
  };
  for (const MarkupCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(StripTags(c.source), c.shown);
    EXPECT_EQ(CountCharacters(c.source, true), c.counted);
  }
  EXPECT_EQ(CountCharacters("<b>x</b>", false), 8);  // without rich text every byte shows
}

TEST(RichText, StylesOffsetsAndQuads) {
  RichText rt;
  std::string src =
      "<color=red><b>a</b></color><size=30><i>\xe4\xbd\xa0</i></size><quad name=icon size=24 width=1.5 frame=2,0.1/>";
  ParseRichText(src, true, rt);
  ASSERT_EQ(rt.chars.size(), 3u);
  const RichStyle& a = rt.styles[rt.chars[0].style];
  EXPECT_TRUE(a.hasColor && a.bold && !a.italic);
  EXPECT_EQ(a.color, (engine::Color32{255, 0, 0, 255}));
  const RichStyle& ni = rt.styles[rt.chars[1].style];
  EXPECT_TRUE(ni.italic && !ni.bold && !ni.hasColor);
  EXPECT_EQ(ni.size, 30);
  EXPECT_EQ(rt.chars[1].code, U'\u4F60');
  EXPECT_EQ(rt.chars[0].offset, src.find('a'));
  EXPECT_EQ(rt.chars[1].offset, src.find("\xe4\xbd\xa0"));
  EXPECT_EQ(rt.chars[2].code, kQuadCode);
  EXPECT_EQ(rt.chars[2].offset, src.find("<quad"));
  ASSERT_EQ(rt.quads.size(), 1u);
  EXPECT_EQ(rt.quads[0].name, "icon");
  EXPECT_EQ(rt.quads[0].frame, "2,0.1");
  EXPECT_EQ(rt.quads[0].size, 24);
  EXPECT_EQ(rt.quads[0].width, 1.5f);
}

TEST(RichText, HostileMarkupStaysBounded) {
  // Deep nesting: the first tags nest, the rest are literal.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "<b>";
  deep += "x";
  EXPECT_EQ(CountCharacters(deep, true), (10000 - kMaxDepth) * 3 + 1);

  // A megabyte of tags, of unterminated tags and of long tag bodies.
  std::string tags, open, longBody;
  while (tags.size() < (1u << 20)) tags += "<color=red>a</color>";
  while (open.size() < (1u << 20)) open += "<color=";
  while (longBody.size() < (1u << 20)) longBody += "<" + std::string(300, 'b') + ">";
  EXPECT_EQ(CountCharacters(tags, true), static_cast<int>(tags.size() / 20));
  EXPECT_EQ(CountCharacters(open, true), static_cast<int>(open.size()));
  EXPECT_EQ(CountCharacters(longBody, true), static_cast<int>(longBody.size()));
}

}  // namespace
