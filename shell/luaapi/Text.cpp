/*
 * Gives scripts the text graphic: four enums for its numbered settings, then the class with its
 * string, font and layout properties. What a script can read falls into two groups, sizes measured
 * for the current text and figures taken from cachedTextGenerator(), which describe the last
 * layout. The two index methods walk that same layout character by character or line by line and
 * refuse an index outside it.
 */
#include "engine/ui/text/Text.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

#include <tuple>

namespace shell::luaapi {

void BindText(const lua::bind::Namespace& ns) {
  using engine::Text;
  namespace et = engine::text;
  // The nine anchors count row by row, so the number is row * 3 + column: LowerCenter is 2 * 3 + 1
  // = 7. Scripts exchange the alignment as that number, so the numbering is part of what they
  // depend on.
  ns.Enum<et::TextAnchor>("TextAnchor")
      .Value("UpperLeft", et::TextAnchor::UpperLeft)
      .Value("UpperCenter", et::TextAnchor::UpperCenter)
      .Value("UpperRight", et::TextAnchor::UpperRight)
      .Value("MiddleLeft", et::TextAnchor::MiddleLeft)
      .Value("MiddleCenter", et::TextAnchor::MiddleCenter)
      .Value("MiddleRight", et::TextAnchor::MiddleRight)
      .Value("LowerLeft", et::TextAnchor::LowerLeft)
      .Value("LowerCenter", et::TextAnchor::LowerCenter)
      .Value("LowerRight", et::TextAnchor::LowerRight)
      .Doc("Where a text's lines sit in its rect: rows Upper (0-2), Middle (3-5), Lower (6-8); Left, Center, Right");
  // This mode governs width only. Under Overflow a line ends just at a line break in the text, so
  // one long paragraph stays a single line however narrow the rect is.
  ns.Enum<et::HorizontalWrapMode>("HorizontalWrapMode")
      .Value("Wrap", et::HorizontalWrapMode::Wrap)
      .Value("Overflow", et::HorizontalWrapMode::Overflow)
      .Doc("Wrap (0) breaks lines at the rect's width; Overflow (1) lets them run past it");
  // This mode governs height only and decides whether lines beyond the rect still count as
  // fitting, which is what the lineCount and characterCountVisible properties below report.
  ns.Enum<et::VerticalWrapMode>("VerticalWrapMode")
      .Value("Truncate", et::VerticalWrapMode::Truncate)
      .Value("Overflow", et::VerticalWrapMode::Overflow)
      .Doc("Truncate (0) drops the lines that do not fit the rect's height; Overflow (1) keeps them");
  // The numbers combine like two flags: Bold 1 plus Italic 2 gives BoldAndItalic 3.
  ns.Enum<et::FontStyle>("FontStyle")
      .Value("Normal", et::FontStyle::Normal)
      .Value("Bold", et::FontStyle::Bold)
      .Value("Italic", et::FontStyle::Italic)
      .Value("BoldAndItalic", et::FontStyle::BoldAndItalic)
      .Doc("Normal (0), Bold (1), Italic (2), BoldAndItalic (3); bold and italic are drawn from the regular face");
  // Properties given only a getter cannot be assigned from a script. The preferred sizes follow a
  // change of text or settings, while characterCount, lineCount and the best-fit size keep
  // describing the previous layout until the next one is made, so a script that sets text and
  // reads them at once can see old figures. The string and font setters take their argument by
  // value and move it on, which spares a second copy.
  ns.Class<Text, engine::Graphic>("Text")
      .Doc("A graphic that draws a string: FreeType glyphs shaped by HarfBuzz, with rich-text tags")
      .Property(
          "text", [](const Text& t) { return t.text(); }, [](Text& t, std::string v) { t.set_text(std::move(v)); })
      .Doc(": string",
           "UTF-8; with supportRichText, <color=red|#rrggbb[aa]> <b> <i> <size=N> and <quad name=.. size=N width=N> "
           "are tags, anything malformed shows as it is")
      .Property(
          "font", [](const Text& t) { return t.fontAsset(); },
          [](Text& t, std::shared_ptr<engine::assets::FontAsset> f) { t.set_fontAsset(std::move(f)); })
      .Doc(": Font?",
           "a bundle's font (the built-in CJK font fills in what it lacks); nil, the default, is DejaVu Sans with that "
           "fallback")
      .Property("fontSize", &Text::fontSize, &Text::set_fontSize)
      .Doc(": integer", "pixels per em, clamped to 0..512 (default 14)")
      .Property("fontStyle", &Text::fontStyle, &Text::set_fontStyle)
      .Doc(": FontStyle", "as a number (default Normal); out of range is an error")
      .Property("alignment", &Text::alignment, &Text::set_alignment)
      .Doc(": TextAnchor", "as a number (default UpperLeft); out of range is an error")
      .Property("lineSpacing", &Text::lineSpacing, &Text::set_lineSpacing)
      .Doc(": number", "multiplies the distance from one line to the next (default 1)")
      .Property("supportRichText", &Text::supportRichText, &Text::set_supportRichText)
      .Doc(": boolean", "reads tags in text (default true); false shows every character as it is")
      .Property("horizontalOverflow", &Text::horizontalOverflow, &Text::set_horizontalOverflow)
      .Doc(": HorizontalWrapMode", "as a number (default Wrap)")
      .Property("verticalOverflow", &Text::verticalOverflow, &Text::set_verticalOverflow)
      .Doc(": VerticalWrapMode", "as a number (default Truncate)")
      .Property("resizeTextForBestFit", &Text::resizeTextForBestFit, &Text::set_resizeTextForBestFit)
      .Doc(": boolean",
           "lays out at the largest size from resizeTextMinSize to resizeTextMaxSize that fits the rect (default "
           "false)")
      .Property("resizeTextMinSize", &Text::resizeTextMinSize, &Text::set_resizeTextMinSize)
      .Doc(": integer", "the smallest best-fit size (default 10)")
      .Property("resizeTextMaxSize", &Text::resizeTextMaxSize, &Text::set_resizeTextMaxSize)
      .Doc(": integer", "the largest best-fit size (default 40)")
      .Property("preferredWidth", [](Text& t) { return t.preferredWidth(); })
      .Doc(": number", "the widest line without wrapping (cached until the text or a layout setting changes)")
      .Property("preferredHeight", [](Text& t) { return t.preferredHeight(); })
      .Doc(": number", "the height of the lines wrapped at the rect's width (cached the same way)")
      .Property("characterCount", [](const Text& t) { return t.cachedTextGenerator().characterCount(); })
      .Doc(": integer",
           "characters of the last layout: every code point except line breaks, a quad tag as one (4 vertices each)")
      .Property("characterCountVisible", [](const Text& t) { return t.cachedTextGenerator().characterCountVisible(); })
      .Doc(": integer", "the characters of the last layout on lines that fit")
      .Property("lineCount", [](const Text& t) { return t.cachedTextGenerator().lineCount(); })
      .Doc(": integer", "lines of the last layout that fit")
      .Property("fontSizeUsedForBestFit",
                [](const Text& t) { return t.cachedTextGenerator().fontSizeUsedForBestFit(); })
      .Doc(": integer", "the size the last layout used")
      .Method("GetCharacterInfo",
              [](const Text& t, int i) {
                // The bound check and the access below use this one result, so the index is tested
                // against the very list it is then applied to.
                const auto& cs = t.cachedTextGenerator().characters();
                // The test for a negative index has to come before the cast to std::size_t, which
                // would turn -1 into a huge number. With 3 characters the indexes 0 to 2 pass and
                // 3 throws; with an empty layout every index throws. The message carries both the
                // index and the count.
                if (i < 0 || i >= static_cast<int>(cs.size()))
                  throw std::out_of_range("Text.GetCharacterInfo: no character " + std::to_string(i) + " (of " +
                                          std::to_string(cs.size()) + ")");
                // The cast cannot change the value here, since the index is already known to be
                // zero or more.
                const auto& c = cs[static_cast<std::size_t>(i)];
                // The tuple reaches the script as five separate results, so their order is part of
                // the interface. Index and sourceOffset differ as soon as the text holds line
                // breaks, tags or multi-byte characters: in "ab\ncd" character 2 is c, because the
                // break is not counted, yet its byte offset is 3.
                return std::make_tuple(c.cursorPos.x, c.cursorPos.y, c.charWidth, c.line,
                                       static_cast<std::int64_t>(c.sourceOffset));
              })
      .Doc("(index: integer) -> (x: number, y: number, width: number, line: integer, sourceOffset: integer)",
           "character index (from 0) of the last layout: its left edge at its line's top (local space), advance, line "
           "(from 0) and byte offset in text (from 0)")
      .Method("GetLineInfo",
              [](const Text& t, int i) {
                // Lines come from the same generator as the characters, so a startCharIdx returned
                // here can be handed to GetCharacterInfo as long as no new layout has happened in
                // between.
                const auto& ls = t.cachedTextGenerator().lines();
                if (i < 0 || i >= static_cast<int>(ls.size()))
                  throw std::out_of_range("Text.GetLineInfo: no line " + std::to_string(i) + " (of " +
                                          std::to_string(ls.size()) + ")");
                const auto& l = ls[static_cast<std::size_t>(i)];
                return std::make_tuple(l.startCharIdx, l.topY, l.height, l.width);
              })
      .Doc("(index: integer) -> (startCharIdx: integer, topY: number, height: number, width: number)",
           "line index (from 0) of the last layout: its first character, top (local space), height and width");
}

}  // namespace shell::luaapi
