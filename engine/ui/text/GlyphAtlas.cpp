/*
 * Packs rendered glyphs into one single-channel image made of horizontal shelves and shares them
 * by reference count. Acquire returns the cached entry for a font, glyph, size and weight, or
 * renders the glyph and finds it room: first on the shelves as they are, then after evicting
 * entries nobody holds, then by growing the image. Release only drops a reference; the pixels stay
 * cached until space runs short. Changed rows gather in dirty_, and version_ rises with each
 * change.
 */
#include "engine/ui/text/GlyphAtlas.h"

#include "engine/core/Log.h"
#include "engine/ui/text/Font.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

namespace engine::text {
namespace {
std::atomic<std::uint64_t> nextAtlasId{1};
constexpr int kBlank = 2;  // the blank corner, in pixels a side
// Adds one spare row and rounds up to a multiple of 4, so near sizes share shelves: 13 gives 16,
// and 16 gives 20.
int Bucket(int h) { return (h + 1 + 3) / 4 * 4; }
}  // namespace

GlyphAtlas::GlyphAtlas(int width, int height, int maxHeight)
    : id_(nextAtlasId.fetch_add(1)), width_(width), height_(height), maxHeight_(std::max(height, maxHeight)) {
  if (width < 8 || height < 8)
    throw std::invalid_argument("glyph atlas: " + std::to_string(width) + "x" + std::to_string(height) +
                                " is too small");
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  // The whole image starts out dirty; both ends of the range are inclusive.
  dirty_ = {0, height_ - 1};
}

std::size_t GlyphAtlas::PinnedCount() const {
  std::size_t n = 0;
  for (const Entry& e : entries_) n += e.used && e.refs > 0;
  return n;
}

// Tries the gaps left by evicted glyphs first, taking the first wide enough and keeping its
// remainder, then the untouched end of the shelf.
bool GlyphAtlas::PlaceIn(Shelf& s, int w, int& x) {
  for (std::size_t i = 0; i < s.free.size(); ++i) {
    Slot& f = s.free[i];
    if (f.w < w) continue;
    x = f.x;
    f.x += w, f.w -= w;
    if (f.w == 0) s.free.erase(s.free.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  if (s.cursor + w > width_) return false;
  x = s.cursor;
  s.cursor += w;
  return true;
}

// A shelf may be up to half again as tall as the bucket, so a bucket of 16 accepts shelves of 16
// to 24 without wasting more height. Widths are asked for with one spare column, which keeps
// neighbours apart when sampled.
bool GlyphAtlas::Place(int w, int h, int& shelf, int& x) {
  int bucket = Bucket(h);
  for (std::size_t i = 0; i < shelves_.size(); ++i) {
    Shelf& s = shelves_[i];
    if (s.height >= bucket && s.height <= bucket + bucket / 2 && PlaceIn(s, w + 1, x))
      return shelf = static_cast<int>(i), true;
  }
  if (nextShelfY_ + bucket <= height_ && w + 1 + kBlank <= width_) {
    // The shelf at the top starts past the blank corner, so no glyph is ever put there.
    shelves_.push_back({nextShelfY_, bucket, nextShelfY_ == 0 ? kBlank : 0, {}, 0});
    nextShelfY_ += bucket;
    shelf = static_cast<int>(shelves_.size() - 1);
    return PlaceIn(shelves_.back(), w + 1, x);
  }
  // An emptied shelf tall enough takes the new size.
  int best = -1;
  // Takes the lowest such shelf, to leave taller ones for larger glyphs. It keeps its own height.
  for (std::size_t i = 0; i < shelves_.size(); ++i)
    if (shelves_[i].live == 0 && shelves_[i].height >= bucket &&
        (best < 0 || shelves_[i].height < shelves_[static_cast<std::size_t>(best)].height))
      best = static_cast<int>(i);
  if (best < 0) return false;
  Shelf& s = shelves_[static_cast<std::size_t>(best)];
  s.free.clear();
  s.cursor = s.y == 0 ? kBlank : 0;
  shelf = best;
  return PlaceIn(s, w + 1, x);
}

// Frees every entry with no references, so handles already released must not be used again: their
// indices go to new glyphs.
void GlyphAtlas::EvictUnpinned() {
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.used || e.refs > 0) continue;
    if (e.shelf >= 0) {
      Shelf& s = shelves_[static_cast<std::size_t>(e.shelf)];
      s.free.push_back({e.slotX, e.slotW});
      --s.live;
    }
    map_.erase(e.key);
    e = Entry{};
    freeEntries_.push_back(i);
    ++evictions_;
  }
  // Gaps are not merged one by one; a shelf with nothing left on it is reset to a single run
  // instead.
  for (Shelf& s : shelves_)
    if (s.live == 0) s.free.clear(), s.cursor = s.y == 0 ? kBlank : 0;
}

// Only the height changes, so the rows already written keep their place and pixel positions stay
// valid. Coordinates divided by the height do not, hence the call to each user. The list is copied
// so that a callback changing users_ cannot upset the loop.
void GlyphAtlas::Grow() {
  height_ = std::min(height_ * 2, maxHeight_);
  pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
  ++version_;
  dirty_ = {0, height_ - 1};
  std::vector<AtlasUser*> users(users_.begin(), users_.end());
  for (AtlasUser* u : users) u->OnAtlasResized();
}

void GlyphAtlas::Touch(int y0, int y1) {
  dirty_.first = std::min(dirty_.first, y0);
  dirty_.last = std::max(dirty_.last, y1);
  ++version_;
}

void GlyphAtlas::Write(const Entry& e, const std::vector<std::uint8_t>& src, int srcW, int slotH) {
  const Shelf& s = shelves_[static_cast<std::size_t>(e.shelf)];
  // Clears the full slot, spare column and rows included, because a reused slot still holds the
  // old glyph's pixels.
  for (int y = 0; y < slotH && s.y + y < height_; ++y)
    std::memset(&pixels_[static_cast<std::size_t>((s.y + y) * width_ + e.slotX)], 0, static_cast<std::size_t>(e.slotW));
  for (int y = 0; y < e.glyph.height; ++y)
    std::memcpy(&pixels_[static_cast<std::size_t>((e.glyph.y + y) * width_ + e.glyph.x)],
                &src[static_cast<std::size_t>(y * srcW)], static_cast<std::size_t>(e.glyph.width));
  Touch(s.y, s.y + slotH - 1);
}

// The handle returned is an index into entries_ and carries one reference, to be paired with one
// Release.
std::uint32_t GlyphAtlas::Acquire(Font& font, std::uint32_t glyph, int pixelSize, bool bold) {
  Key key{font.id(), glyph, static_cast<std::uint16_t>(std::clamp(pixelSize, 1, 0xFFFF)), bold};
  if (auto it = map_.find(key); it != map_.end()) {
    ++entries_[it->second].refs;
    return it->second;
  }
  GlyphBitmap bm = font.Render(glyph, pixelSize, bold);
  std::uint32_t index;
  if (!freeEntries_.empty()) {
    index = freeEntries_.back();
    freeEntries_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back();
  }
  // Built aside and stored at the end. The reserved element stays unused meanwhile, so
  // EvictUnpinned passes over it.
  Entry e;
  e.key = key, e.used = true, e.refs = 1;
  e.glyph.left = bm.left, e.glyph.top = bm.top;
  // A glyph without pixels, such as a space, gets an entry but no shelf.
  if (bm.width > 0 && bm.height > 0) {
    int shelf = -1, x = 0;
    // A glyph too large even for the fully grown atlas is ruled out here, before it can evict or
    // grow anything in vain.
    bool placed = bm.width + 1 + kBlank <= width_ && Bucket(bm.height) <= maxHeight_;
    if (placed && !Place(bm.width, bm.height, shelf, x)) {
      EvictUnpinned();
      placed = Place(bm.width, bm.height, shelf, x);
      // Each round doubles the height up to the limit: from 256 with a limit of 1000 it goes to
      // 512, then 1000.
      while (!placed && height_ < maxHeight_) {
        Grow();
        placed = Place(bm.width, bm.height, shelf, x);
      }
    }
    if (placed) {
      e.shelf = shelf, e.slotX = x, e.slotW = bm.width + 1;
      e.glyph.x = x, e.glyph.y = shelves_[static_cast<std::size_t>(shelf)].y;
      e.glyph.width = bm.width, e.glyph.height = bm.height;
      ++shelves_[static_cast<std::size_t>(shelf)].live;
      Write(e, bm.pixels, bm.width, shelves_[static_cast<std::size_t>(shelf)].height);
    } else if (!fullLogged_) {
      fullLogged_ = true;
      Log::Error("glyph atlas full (" + std::to_string(width_) + "x" + std::to_string(height_) +
                 ", every glyph in use): glyph " + std::to_string(glyph) + " of " + font.name() + " at " +
                 std::to_string(pixelSize) + " px draws blank");
    }
  }
  entries_[index] = e;
  map_.emplace(key, index);
  return index;
}

// An unknown handle or one with no references left is ignored, so the count cannot drop below
// zero.
void GlyphAtlas::Release(std::uint32_t handle) {
  if (handle < entries_.size() && entries_[handle].used && entries_[handle].refs > 0) --entries_[handle].refs;
}

}  // namespace engine::text
