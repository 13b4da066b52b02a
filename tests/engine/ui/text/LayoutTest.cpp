#include "engine/ui/text/TextGenerator.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace engine::text;

TEST(Probe, Dump) {
  TextGenerator gen;
  TextGenerationSettings s;
  s.font = DefaultFont();
  s.fontSize = 20;
  s.generationExtents = {200, 100};
  s.pivot = {0, 1};
  for (const char* t : {"Hello world", "你好世界", "안녕하세요", "Tiếng Việt", "Tie\xcc\x81ng"}) {
    gen.Populate(t, s);
    std::printf("%s: chars %d lines %d pw %.2f\n", t, gen.characterCount(), gen.lineCount(), gen.GetPreferredWidth(t, s));
    for (auto& c : gen.characters()) std::printf("  U+%04X off %u line %d x %.2f w %.2f\n", (unsigned)c.code, c.sourceOffset, c.line, c.cursorPos.x, c.charWidth);
  }
}
