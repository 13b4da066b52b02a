/*
 * Opens a face twice over the same font: in FreeType, which renders glyph bitmaps, and in
 * HarfBuzz, which maps code points to glyphs and gives metrics and sized fonts for shaping. The
 * factories set the byte range and its owner, then Open builds both faces. HarfBuzz reads the
 * bytes in memory, while FreeType reads a file through a stream on its descriptor. Neither library
 * owns the bytes, so keep_ and stream_ must outlive both faces.
 */
#include "engine/ui/text/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYSTEM_H
#include <hb-ot.h>
#include <hb.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace engine::text {
namespace {
// Ids start at 1, so an id_ of 0 means Open has not finished.
std::atomic<std::uint32_t> nextFontId{1};

// FreeType's stream read: count bytes at offset (count 0 is a seek).
unsigned long ReadAt(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  // A seek answers 0 for success and nonzero for failure, the reverse of a read, where 0 means
  // nothing was read.
  if (count == 0) return offset <= stream->size ? 0 : 1;
  unsigned long done = 0;
  while (done < count) {
    const ssize_t n = ::pread(static_cast<int>(stream->descriptor.value), buffer + done, count - done,
                              static_cast<off_t>(offset + done));
    // An interrupted read is retried; end of file or another error ends the loop with a short
    // count, which FreeType takes as a failed read.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<unsigned long>(n);
  }
  return done;
}
}  // namespace

// Mapped, not read: a CJK face is several MB of which a run touches a few
// tables; FreeType reads each glyph it renders through a descriptor.
std::shared_ptr<Font> Font::FromFile(const std::filesystem::path& file, int faceIndex) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("font file not found: " + file.string() + " (" + std::strerror(errno) + ")");
  // The deleter owns the descriptor from here on, so a throw further down closes it too.
  std::shared_ptr<FT_StreamRec_> stream(new FT_StreamRec_{}, [](FT_StreamRec_* s) {
    ::close(static_cast<int>(s->descriptor.value));
    delete s;
  });
  stream->descriptor.value = fd;
  struct stat st {};
  void* mapped = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && st.st_size > 0)
    mapped = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // Saved at once, because the allocations below may overwrite errno before the message is built.
  const int err = errno;
  std::shared_ptr<Font> f(new Font());
  f->name_ = file.string();
  // An empty file takes neither branch: size_ stays 0 and Open reports it as no font.
  if (mapped != MAP_FAILED) {
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    f->keep_ = std::shared_ptr<const void>(mapped, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
    f->data_ = static_cast<const std::uint8_t*>(mapped);
    f->size_ = size;
    stream->size = static_cast<unsigned long>(size);
    stream->read = &ReadAt;
    f->stream_ = std::move(stream);
  } else if (st.st_size > 0) {
    throw std::runtime_error("font file " + file.string() + ": cannot be mapped (" + std::strerror(err) + ")");
  }
  f->Open(f->name_, faceIndex);
  return f;
}

std::shared_ptr<Font> Font::FromBytes(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                      int faceIndex) {
  std::shared_ptr<Font> f(new Font());
  f->name_ = std::move(name);
  // Null bytes leave size_ at 0, which Open rejects.
  if (bytes) {
    f->data_ = bytes->data();
    f->size_ = bytes->size();
    f->keep_ = std::move(bytes);
  }
  f->Open(f->name_, faceIndex);
  return f;
}

std::shared_ptr<Font> Font::FromAsset(const assets::FontAsset& asset, int faceIndex) {
  if (!asset.Alive()) throw std::runtime_error("font " + asset.path() + ": the asset was unloaded");
  return FromBytes(asset.path(), asset.bytes(), faceIndex);
}

// A throw part way leaves the handles made so far in their members, and the destructor, which
// checks each for null, releases them.
void Font::Open(const std::string& what, int faceIndex) {
  if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("font " + what + ": FreeType did not start");
  FT_Open_Args args{};
  if (stream_) {
    args.flags = FT_OPEN_STREAM;
    args.stream = stream_.get();
  } else {
    args.flags = FT_OPEN_MEMORY;
    args.memory_base = data_;
    args.memory_size = static_cast<FT_Long>(size_);
  }
  if (size_ == 0 || FT_Open_Face(library_, &args, faceIndex, &face_) != 0)
    throw std::runtime_error("font " + what + ": not a font file FreeType can read (" + std::to_string(size_) +
                             " bytes)");
  if (!FT_IS_SCALABLE(face_)) throw std::runtime_error("font " + what + ": not a scalable font");
  family_ = face_->family_name ? face_->family_name : "";
  upem_ = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data_), static_cast<unsigned>(size_),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(faceIndex));
  // The face holds its own reference to the blob, and the font below one to the face, so only the
  // local references are dropped.
  hb_blob_destroy(blob);
  hb_ = hb_font_create(face);
  hb_face_destroy(face);
  // With the scale equal to the units per em, HarfBuzz answers in font units, which Extents later
  // multiplies by pixelSize / upem_.
  hb_font_set_scale(hb_, upem_, upem_);
  hb_font_extents_t e{};
  hb_font_get_extents_for_direction(hb_, HB_DIRECTION_LTR, &e);  // in font units
  ascender_ = static_cast<float>(e.ascender), descender_ = static_cast<float>(e.descender);
  id_ = nextFontId.fetch_add(1);
}

// Keeps up to 16 sizes and drops the one created first, not the one used least recently. A
// returned pointer is owned by this font and may die when a later call asks for a new size, so
// don't hold on to it. At 20 pixels the scale is 1280, so a position of 64 is one pixel.
hb_font_t* Font::HbAt(int pixelSize) {
  for (std::size_t i = sized_.size(); i-- > 0;)
    if (sized_[i].size == pixelSize) return sized_[i].font;
  if (sized_.size() >= 16) {
    hb_font_destroy(sized_.front().font);
    sized_.erase(sized_.begin());
  }
  hb_font_t* f = hb_font_create(hb_font_get_face(hb_));
  hb_font_set_scale(f, pixelSize * 64, pixelSize * 64);
  sized_.push_back({pixelSize, f});
  return f;
}

// The face must go before the library that made it. The bytes and the stream are members, released
// after this body, so both libraries can still use them here.
Font::~Font() {
  for (const Sized& s : sized_) hb_font_destroy(s.font);
  if (hb_) hb_font_destroy(hb_);
  if (face_) FT_Done_Face(face_);
  if (library_) FT_Done_FreeType(library_);
}

// Codes 1024 apart share a slot and replace each other: U+0041 and U+0441 both land in slot 65. A
// missing glyph is stored as 0 too, so asking again for it while falling back costs no second
// lookup.
std::uint32_t Font::LookUpGlyph(char32_t code) const {
  CachedGlyph& c = glyphCache_[code & 1023];
  hb_codepoint_t g = 0;
  if (!hb_font_get_nominal_glyph(hb_, code, &g)) g = 0;
  c = {code, g};
  return g;
}

GlyphBitmap Font::Render(std::uint32_t glyph, int pixelSize, bool bold) {
  GlyphBitmap out;
  // Setting the size is skipped when the face already has it, as in a run of glyphs of one size.
  if (ftSize_ != pixelSize) {
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelSize)) != 0) return out;
    ftSize_ = pixelSize;
  }
  if (FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) return out;
  FT_GlyphSlot slot = face_->glyph;
  // Thickening works on the outline, so it has to come between loading and rendering. At 24 pixels
  // BoldExtra is 1, passed as 64 in 26.6 units.
  if (bold && slot->format == FT_GLYPH_FORMAT_OUTLINE)
    FT_Outline_Embolden(&slot->outline, static_cast<FT_Pos>(BoldExtra(pixelSize) * 64.0f));
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return out;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return out;
  out.width = static_cast<int>(bm.width);
  out.height = static_cast<int>(bm.rows);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  // Source rows lie pitch bytes apart, which can exceed the width; the copy packs them tightly.
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.pixels[static_cast<std::size_t>(y * out.width + x)] = bm.buffer[y * bm.pitch + x];
  return out;
}

}  // namespace engine::text
