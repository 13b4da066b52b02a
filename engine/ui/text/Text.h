#pragma once
// The Text graphic: lays out its string with a TextGenerator whenever it is
// rebuilt and draws one quad per counted character from the glyph atlas.
// Preferred sizes are cached until the text, font or any layout setting
// changes (the preferred height also keys on the rect's width).
#include "engine/ui/Graphic.h"
#include "engine/ui/UIEvent.h"
#include "engine/ui/text/TextGenerator.h"

#include <memory>
#include <string>

namespace engine {

using text::FontStyle;
using text::HorizontalWrapMode;
using text::VerticalWrapMode;

class Text : public Graphic, public text::AtlasUser, public ITextTarget {
 public:
  const char* TypeName() const override { return "Text"; }
  Text();
  Text(const Text& o);
  ~Text() override;

  const std::string& text() const override { return text_; }
  void set_text(std::string v) override;
  // From the last rebuild's layout: the line under the point (the first or
  // last beyond them), then the boundary nearest it on that line.
  int CaretOffsetAt(Vector2 local) const override;
  // The default font (DejaVu Sans with the CJK fallback) when none is set.
  const std::shared_ptr<text::Font>& font() const;
  void set_font(std::shared_ptr<text::Font> f);
  // A bundle's font: the text uses it with the built-in CJK font as its
  // fallback (one font object per asset, shared by the texts using it).
  const std::shared_ptr<assets::FontAsset>& fontAsset() const { return fontAsset_; }
  void set_fontAsset(std::shared_ptr<assets::FontAsset> a);
  int fontSize() const { return fontSize_; }
  void set_fontSize(int v);
  FontStyle fontStyle() const { return fontStyle_; }
  void set_fontStyle(FontStyle v);
  TextAnchor alignment() const { return alignment_; }
  void set_alignment(TextAnchor v);
  float lineSpacing() const { return lineSpacing_; }
  void set_lineSpacing(float v);
  bool supportRichText() const { return richText_; }
  void set_supportRichText(bool v);
  HorizontalWrapMode horizontalOverflow() const { return horizontal_; }
  void set_horizontalOverflow(HorizontalWrapMode v);
  VerticalWrapMode verticalOverflow() const { return vertical_; }
  void set_verticalOverflow(VerticalWrapMode v);
  bool resizeTextForBestFit() const { return bestFit_; }
  void set_resizeTextForBestFit(bool v);
  int resizeTextMinSize() const { return minSize_; }
  void set_resizeTextMinSize(int v);
  int resizeTextMaxSize() const { return maxSize_; }
  void set_resizeTextMaxSize(int v);

  float preferredWidth();
  float preferredHeight();

  // The layout of the last rebuild: characters, lines, vertices.
  const text::TextGenerator& cachedTextGenerator() const { return generator_; }
  const text::GlyphAtlas& atlas() const { return generator_.atlas(); }
  const DynamicTexture* dynamicTexture() const override { return &generator_.atlas(); }
  text::TextGenerationSettings GetGenerationSettings(Vector2 extents) const;

  void OnAtlasResized() override { SetVerticesDirty(); }

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  void LayoutChanged();

  std::string text_;
  mutable std::shared_ptr<text::Font> font_;
  std::shared_ptr<assets::FontAsset> fontAsset_;
  int fontSize_ = 14;
  FontStyle fontStyle_ = FontStyle::Normal;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  float lineSpacing_ = 1;
  bool richText_ = true;
  HorizontalWrapMode horizontal_ = HorizontalWrapMode::Wrap;
  VerticalWrapMode vertical_ = VerticalWrapMode::Truncate;
  bool bestFit_ = false;
  int minSize_ = 10, maxSize_ = 40;

  text::TextGenerator generator_;
  text::TextGenerator measure_;  // preferred sizes, kept apart from the drawn layout
  float prefWidth_ = -1, prefHeight_ = -1, prefHeightFor_ = -1;
};

}  // namespace engine
