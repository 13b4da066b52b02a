#pragma once
// The glyph atlas: single-channel (8-bit coverage) pixels on the CPU, which
// the renderer uploads when version() changes. Glyphs are packed on shelves
// with one blank pixel around each. A glyph is pinned while a laid-out text
// uses it; when the atlas is full, unpinned glyphs are evicted, and only when
// every glyph is pinned does the atlas grow (its height doubles, up to a
// limit), which changes UVs: the atlas then tells its users to rebuild.
// Pixel (0, 0)-(1, 1) stays blank: empty characters sample it.
#include "engine/ui/Graphic.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace engine::text {

class Font;

// Someone whose vertices hold atlas UVs (a text graphic).
class AtlasUser {
 public:
  virtual void OnAtlasResized() = 0;

 protected:
  ~AtlasUser() = default;
};

struct AtlasGlyph {
  int x = 0, y = 0, width = 0, height = 0;  // the bitmap in atlas pixels (0 wide: nothing to draw)
  int left = 0, top = 0;                    // placement from the pen on the baseline
};

class GlyphAtlas : public DynamicTexture {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  explicit GlyphAtlas(int width = 1024, int height = 256, int maxHeight = 4096);
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  std::uint64_t id() const { return id_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::uint8_t* pixels() const { return pixels_.data(); }
  std::uint64_t version() const { return version_; }
  struct Rows {
    int first, last;  // inclusive; empty when first > last
  };
  Rows dirtyRows() const { return dirty_; }
  void MarkUploaded() const {
    dirty_ = {height_, -1};
    markedVersion_ = version_;
  }

  // As the renderer's texture: single-channel coverage, row 0 at v = 0.
  std::uint64_t textureId() const override { return id_; }
  int textureWidth() const override { return width_; }
  int textureHeight() const override { return height_; }
  const std::uint8_t* texturePixels() const override { return pixels_.data(); }
  std::uint64_t textureVersion() const override { return version_; }
  std::uint64_t textureMarkedVersion() const override { return markedVersion_; }
  DirtyRows textureDirtyRows() const override { return {dirty_.first, dirty_.last}; }
  void MarkTextureUploaded() const override { MarkUploaded(); }

  // Finds or renders the glyph and pins it; returns a handle for Get/Release.
  std::uint32_t Acquire(Font& font, std::uint32_t glyph, int pixelSize, bool bold);
  void Release(std::uint32_t handle);
  const AtlasGlyph& Get(std::uint32_t handle) const { return entries_[handle].glyph; }
  // Whether a handle that is pinned now names that glyph of the font with
  // that id. Pins nothing: a relayout keeps the pins of glyphs that stay.
  bool Holds(std::uint32_t handle, std::uint32_t fontId, std::uint32_t glyph, int pixelSize, bool bold) const {
    if (handle >= entries_.size()) return false;
    const Entry& e = entries_[handle];
    return e.used && e.refs > 0 && e.key.glyph == glyph && e.key.font == fontId &&
           e.key.size == static_cast<std::uint16_t>(std::clamp(pixelSize, 1, 0xFFFF)) && e.key.bold == bold;
  }

  // Glyphs held (pinned or cached) and how many are pinned.
  std::size_t GlyphCount() const { return map_.size(); }
  std::size_t PinnedCount() const;
  std::uint64_t evictions() const { return evictions_; }

  void AddUser(AtlasUser* u) { users_.insert(u); }
  void RemoveUser(AtlasUser* u) { users_.erase(u); }

 private:
  struct Key {
    std::uint32_t font, glyph;
    std::uint16_t size;
    bool bold;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::uint64_t h = (std::uint64_t{k.font} << 40) ^ (std::uint64_t{k.glyph} << 17) ^ (std::uint64_t{k.size} << 1) ^
                        (k.bold ? 1u : 0u);
      return static_cast<std::size_t>(h * 0x9E3779B97F4A7C15ull >> 16);
    }
  };
  struct Entry {
    Key key{};
    AtlasGlyph glyph;
    std::uint32_t refs = 0;
    int shelf = -1, slotX = 0, slotW = 0;
    bool used = false;
  };
  struct Slot {
    int x, w;
  };
  struct Shelf {
    int y, height, cursor;
    std::vector<Slot> free;
    int live = 0;
  };

  bool Place(int w, int h, int& shelf, int& x);
  bool PlaceIn(Shelf& s, int w, int& x);
  void EvictUnpinned();
  void Grow();
  void Write(const Entry& e, const std::vector<std::uint8_t>& src, int srcW, int slotH);
  void Touch(int y0, int y1);

  std::uint64_t id_;
  int width_, height_, maxHeight_;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t version_ = 1;
  // Upload bookkeeping, kept by whoever uploads the pixels.
  mutable Rows dirty_;
  mutable std::uint64_t markedVersion_ = 0;
  std::vector<Shelf> shelves_;
  int nextShelfY_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> freeEntries_;
  std::unordered_map<Key, std::uint32_t, KeyHash> map_;
  std::unordered_set<AtlasUser*> users_;
  std::uint64_t evictions_ = 0;
  bool fullLogged_ = false;
};

}  // namespace engine::text
