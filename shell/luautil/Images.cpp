/*
 * Turns PNG or JPEG bytes into textures and sprites, and textures back into PNG. Loading runs in a
 * fixed order: ImageSize reads the dimensions from the header alone, CheckImageSize applies the
 * caps, and only then is the image decoded. Textures made by LoadImage are marked unreadable, so
 * GetPngByte rejects them.
 */
#include "shell/luautil/Images.h"

#include <png.h>

#include <string>

namespace shell::luautil {
namespace {
std::uint32_t Be32(const std::uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
  // signed int.
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

[[noreturn]] void Bad(const std::string& what) { throw std::invalid_argument("image: " + what); }

// The first start-of-frame marker's size; markers before it are skipped by length.
void JpegSize(std::span<const std::uint8_t> b, int& w, int& h) {
  // Skips the two-byte start-of-image marker that ImageSize has already matched.
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) Bad("bad JPEG marker at byte " + std::to_string(i));
    std::uint8_t m = b[i + 1];
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {  // no length
      i += 2;
      continue;
    }
    // The length is big-endian and counts its own two bytes, so less than 2 is invalid. With i at
    // 2 and a length of 16, the next marker is at 20.
    std::size_t len = static_cast<std::size_t>(b[i + 2]) << 8 | b[i + 3];
    if (len < 2) Bad("bad JPEG segment length at byte " + std::to_string(i + 2));
    // C4, C8 and CC lie within the frame header range but mark other segments.
    bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      // Marker, length and precision take 5 bytes, then come height and width with 2 each, height
      // first.
      if (i + 9 > b.size()) Bad("truncated JPEG frame header at byte " + std::to_string(i));
      h = static_cast<int>(b[i + 5]) << 8 | b[i + 6];
      w = static_cast<int>(b[i + 7]) << 8 | b[i + 8];
      return;
    }
    if (m == 0xD9 || m == 0xDA) break;  // end or scan before any frame header
    i += 2 + len;
  }
  Bad("JPEG without a frame header");
}
}  // namespace

void ImageSize(std::span<const std::uint8_t> b, int& width, int& height) {
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 8 && std::equal(kPng, kPng + 8, b.begin())) {
    // The size fields end at byte 24, and IHDR must be the first chunk with its fixed length of
    // 13.
    if (b.size() < 24 || Be32(&b[8]) != 13 || std::string_view(reinterpret_cast<const char*>(&b[12]), 4) != "IHDR")
      Bad("truncated or bad PNG header at byte 8");
    std::uint32_t w = Be32(&b[16]), h = Be32(&b[20]);
    // Values above 2^31 are invalid PNG and must not turn negative here.
    width = w > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(w);
    height = h > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(h);
    return;
  }
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return JpegSize(b, width, height);
  Bad("not a PNG or JPEG image");
}

void CheckImageSize(int width, int height) {
  // The product is taken in 64 bits. 8192 by 4096 is exactly the pixel limit and passes; 8192 by
  // 8192 is refused although each side is allowed.
  if (width > kMaxImageSide || height > kMaxImageSide || static_cast<long long>(width) * height > kMaxImagePixels)
    throw std::invalid_argument("image too large (" + std::to_string(width) + "\u00d7" + std::to_string(height) + ")");
}

std::shared_ptr<ScriptTexture> LoadImage(std::span<const std::uint8_t> bytes, int, int) {
  // The size the caller asked for is replaced by the image's own.
  int w = 0, h = 0;
  ImageSize(bytes, w, h);
  CheckImageSize(w, h);  // before the decoder allocates anything
  auto img = engine::assets::DecodeImage(bytes, "LoadImage");
  return std::make_shared<ScriptTexture>(img.width, img.height, std::move(img.rgba), false);
}

std::shared_ptr<engine::assets::Sprite> LoadWWWImage(std::span<const std::uint8_t> bytes) {
  auto tex = LoadImage(bytes, 2, 2);
  engine::Rect rect{0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())};
  return std::make_shared<engine::assets::Sprite>("", "", tex, rect, engine::Vector2{0.5f, 0.5f});
}

std::vector<std::uint8_t> GetPngByte(const engine::assets::Texture& texture) {
  auto* script = dynamic_cast<const ScriptTexture*>(&texture);
  if ((script && !script->isReadable) || !texture.Alive()) throw std::runtime_error("texture is not readable");
  const auto& rgba = texture.rgba();
  // The sides are tested before the multiplication, and the buffer must match them exactly,
  // because libpng reads width * height * 4 bytes from it.
  if (texture.width() <= 0 || texture.height() <= 0 ||
      rgba.size() != static_cast<std::size_t>(texture.width()) * texture.height() * 4)
    throw std::runtime_error("texture is not readable");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(texture.width());
  image.height = static_cast<png_uint_32>(texture.height());
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call writes the data and
  // updates size to the bytes used.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
  out.resize(size);
  return out;
}

}  // namespace shell::luautil
