#pragma once
// A font face: FreeType rasterizes its glyphs, HarfBuzz shapes runs of it.
// Loaded from a file or from bytes (a font asset of a bundle); the bytes stay
// alive as long as the font. A font may name fallbacks, tried in order for
// code points it has no glyph for.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/Asset.h"

struct hb_font_t;
struct FT_LibraryRec_;
struct FT_FaceRec_;
struct FT_StreamRec_;

namespace engine::text {

// A rendered glyph: coverage rows top to bottom, placed relative to the pen
// on the baseline (left: pixels right of it, top: pixels above it).
struct GlyphBitmap {
  int width = 0, height = 0, left = 0, top = 0;
  std::vector<std::uint8_t> pixels;
};

struct FontExtents {
  float ascender = 0, descender = 0;  // pixels; the descender is below 0
  float height() const { return ascender - descender; }
};

class Font {
 public:
  // Throws std::runtime_error naming the file when it is missing or no font.
  static std::shared_ptr<Font> FromFile(const std::filesystem::path& file, int faceIndex = 0);
  // Throws std::runtime_error naming name when the bytes are no font.
  static std::shared_ptr<Font> FromBytes(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                         int faceIndex = 0);
  // A font from a bundle's font asset (shares its bytes).
  static std::shared_ptr<Font> FromAsset(const assets::FontAsset& asset, int faceIndex = 0);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const std::string& name() const { return name_; }
  const std::string& familyName() const { return family_; }
  std::uint32_t id() const { return id_; }

  // The glyph for a code point, or 0 when the face has none.
  std::uint32_t GlyphIndex(char32_t code) const {
    const CachedGlyph& c = glyphCache_[code & 1023];
    return c.code == code ? c.glyph : LookUpGlyph(code);
  }
  bool HasGlyph(char32_t code) const { return GlyphIndex(code) != 0; }
  FontExtents Extents(int pixelSize) const {
    const float k = static_cast<float>(pixelSize) / static_cast<float>(upem_);
    return {ascender_ * k, descender_ * k};
  }
  // Renders glyph at the pixel size; bold thickens the outline synthetically.
  GlyphBitmap Render(std::uint32_t glyph, int pixelSize, bool bold);
  // How far synthetic bold widens a glyph's advance, in pixels.
  static float BoldExtra(int pixelSize) { return static_cast<float>(pixelSize) / 24.0f; }

  // The HarfBuzz font at its design scale (units per em).
  hb_font_t* hb() const { return hb_; }
  // A HarfBuzz font scaled to the pixel size (positions in 26.6 pixels);
  // kept per size so shaping never rescales a font and drops its caches.
  hb_font_t* HbAt(int pixelSize);

  // Tried in order for code points this font has no glyph for.
  std::vector<std::shared_ptr<Font>> fallbacks;

 private:
  Font() = default;
  void Open(const std::string& what, int faceIndex);
  std::uint32_t LookUpGlyph(char32_t code) const;

  std::string name_, family_;
  std::uint32_t id_ = 0;
  // The face's bytes: a mapped file (only the tables and glyphs used become
  // resident) or a vector shared with an asset; keep_ holds them alive.
  std::shared_ptr<const void> keep_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  // For a file, FreeType reads glyphs through this stream (small reads)
  // rather than faulting in the mapping 64 KB around each glyph.
  std::shared_ptr<FT_StreamRec_> stream_;
  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
  hb_font_t* hb_ = nullptr;
  struct Sized {
    int size;
    hb_font_t* font;
  };
  std::vector<Sized> sized_;  // the newest last
  struct CachedGlyph {
    char32_t code = 0xFFFFFFFF;
    std::uint32_t glyph = 0;
  };
  mutable std::vector<CachedGlyph> glyphCache_ = std::vector<CachedGlyph>(1024);  // direct-mapped by code
  int upem_ = 1000;
  float ascender_ = 0, descender_ = 0;  // font units
  int ftSize_ = 0;
};

}  // namespace engine::text
