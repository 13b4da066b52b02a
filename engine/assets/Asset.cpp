/*
 * Decodes the payload of one stored asset into live objects and encodes sprite and atlas payloads.
 * DecodeAsset picks the route by type: text and fonts keep their bytes, images go through libpng
 * or TurboJPEG, sprites and atlases read their records before the image that fills the rest of the
 * payload, and module-owned types go through a table of registered decoders. Sizes, counts and
 * rectangles are checked before objects are built from them, and parse errors leave as
 * AssetFormatError carrying the asset's name and payload position.
 */
#include "engine/assets/Asset.h"

#include "engine/assets/ByteReader.h"
#include "engine/assets/Manifest.h"
#include "engine/assets/Template.h"

#include <png.h>
#include <turbojpeg.h>
#include <atomic>
#include <stdexcept>

namespace engine::assets {

const char* AssetTypeName(AssetType type) {
  switch (type) {
    case AssetType::Object:
      return "object";
    case AssetType::Text:
      return "text";
    case AssetType::Texture:
      return "texture";
    case AssetType::Sprite:
      return "sprite";
    case AssetType::Atlas:
      return "atlas";
    case AssetType::Manifest:
      return "manifest";
    case AssetType::Template:
      return "template";
    case AssetType::Font:
      return "font";
    case AssetType::AudioClip:
      return "audio clip";
    case AssetType::AnimationClip:
      return "animation clip";
    case AssetType::NavMesh:
      return "navigation mesh";
  }
  // There is no default case above, so a value outside the enum ends up here.
  return "unknown";
}

bool LooksLikeFont(std::span<const std::uint8_t> b) {
  // Also keeps the four-byte comparisons below inside the buffer.
  if (b.size() < 12) return false;
  auto tag = [&](const char* t) {
    return std::equal(t, t + 4, b.begin(), [](char c, std::uint8_t x) { return static_cast<std::uint8_t>(c) == x; });
  };
  return (b[0] == 0 && b[1] == 1 && b[2] == 0 && b[3] == 0) || tag("OTTO") || tag("true") || tag("ttcf");
}

// Must follow the AssetType enum when a type is added. Code 0, the Object base, is refused because
// it is never stored.
bool IsKnownStoredType(std::uint8_t code) { return (code >= 1 && code <= 9) || code == 16; }

namespace {
constexpr int kFirstModuleType = static_cast<int>(AssetType::AudioClip);
constexpr int kLastModuleType = static_cast<int>(AssetType::NavMesh);
// One slot for each type from AudioClip to NavMesh, indexed by code minus the first code, so
// AnimationClip (8) uses slot 1. A slot is null until its module registers.
std::atomic<AssetDecoder> gDecoders[kLastModuleType - kFirstModuleType + 1];
}  // namespace

void RegisterAssetDecoder(AssetType type, AssetDecoder decoder) {
  int code = static_cast<int>(type);
  if (code < kFirstModuleType || code > kLastModuleType)
    throw std::invalid_argument(std::string("asset type ") + AssetTypeName(type) + " has a built-in decoder");
  // The release store pairs with the acquire load in DecodeAsset, which may run on the asset
  // worker while another thread registers.
  gDecoders[code - kFirstModuleType].store(decoder, std::memory_order_release);
}

bool IsA(AssetType type, AssetType base) {
  if (base == AssetType::Object || type == base) return true;
  // Atlas to Texture is the only derivation below Object; another subclass needs its own line
  // here.
  return type == AssetType::Atlas && base == AssetType::Texture;
}

std::string ShortName(std::string_view path) {
  auto slash = path.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = file.find_last_of('.');
  // A dot at position 0 is part of the name, so ".config" stays whole, while "ui/icon.hd.png"
  // gives "icon.hd".
  if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
  return std::string(file);
}

namespace {

// Applies both limits: 16384x4096 is exactly the pixel maximum and passes, while 16384x8192 fits
// each side but is refused. The product is taken in 64 bits so that it cannot overflow.
void CheckSize(int w, int h, std::string_view what) {
  if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide ||
      static_cast<long long>(w) * h > kMaxTexturePixels) {
    throw AssetFormatError(std::string(what) + ": image size " + std::to_string(w) + "x" + std::to_string(h) +
                           " out of range");
  }
}

// Uses libpng's two-step simplified API: the first call reads the header, which gives the size to
// check, and the second writes the pixels. The png_image has no destructor, so the error paths
// release it by hand.
DecodedImage DecodePng(std::span<const std::uint8_t> bytes, std::string_view what) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    // The message is copied out before the image is freed, because it lives inside the png_image.
    std::string msg = std::string(what) + ": bad PNG: " + image.message;
    png_image_free(&image);
    throw AssetFormatError(msg);
  }
  int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  // CheckSize throws for these same conditions, so the image is released here first. Keep the two
  // tests the same, or a refused size leaks libpng's state.
  if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide ||
      static_cast<long long>(w) * h > kMaxTexturePixels) {
    png_image_free(&image);
  }
  CheckSize(w, h, what);
  // Set between the two calls, so libpng converts grey, palette and RGB files to four bytes per
  // pixel and the buffer size below holds for them all.
  image.format = PNG_FORMAT_RGBA;
  DecodedImage out;
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  // A row stride of 0 means tightly packed rows, top row first.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string msg = std::string(what) + ": bad PNG: " + image.message;
    png_image_free(&image);
    throw AssetFormatError(msg);
  }
  return out;
}

DecodedImage DecodeJpeg(std::span<const std::uint8_t> bytes, std::string_view what) {
  tjhandle tj = tjInitDecompress();
  if (!tj) throw AssetFormatError(std::string(what) + ": JPEG decoder unavailable");
  // Destroys the decoder on every way out, including the throws. The error text is built before
  // that happens, so reading it from the handle is still valid.
  struct Closer {
    tjhandle h;
    ~Closer() { tjDestroy(h); }
  } closer{tj};
  int w = 0, h = 0, sub = 0, space = 0;
  if (tjDecompressHeader3(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h, &sub, &space) != 0) {
    throw AssetFormatError(std::string(what) + ": bad JPEG: " + tjGetErrorStr2(tj));
  }
  CheckSize(w, h, what);
  DecodedImage out;
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  // Pitch 0 means rows of width times 4 bytes. JPEG has no alpha, so TurboJPEG fills that channel
  // with 255.
  if (tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), out.rgba.data(), w, 0, h, TJPF_RGBA,
                    0) != 0) {
    throw AssetFormatError(std::string(what) + ": bad JPEG: " + tjGetErrorStr2(tj));
  }
  return out;
}

// Sprite and atlas payloads written with a border start with this word. Read
// as the float an older sprite payload starts with (its rect x, checked >= 0)
// it is a NaN, and as an older atlas's sprite count it is far too large, so
// neither older layout can begin with it.
constexpr std::uint32_t kBorderedRecords = 0xFFFF0002u;

// Reads the mark through a copy of the reader, so an older payload without it is left at its first
// byte. On a match the reader moves past the four bytes. A payload too short for the mark counts
// as unmarked, and the field reads that follow deal with its length.
bool TakeBorderedMark(ByteReader& r) {
  if (r.remaining() < 4) return false;
  ByteReader peek = r;
  if (peek.U32("payload mark") != kBorderedRecords) return false;
  r = peek;
  return true;
}

// Field order must match WriteSpriteRecord. Atlas records carry a name; a single sprite is named
// by its caller. Without the border fields the border keeps its default.
SpriteRecord ReadSpriteRecord(ByteReader& r, bool named, bool bordered) {
  SpriteRecord s;
  if (named) s.name = r.Str16("sprite name");
  s.rect.x = r.F32("sprite rect");
  s.rect.y = r.F32("sprite rect");
  s.rect.width = r.F32("sprite rect");
  s.rect.height = r.F32("sprite rect");
  s.pivot.x = r.F32("sprite pivot");
  s.pivot.y = r.F32("sprite pivot");
  if (bordered) {
    s.border.x = r.F32("sprite border");
    s.border.y = r.F32("sprite border");
    s.border.z = r.F32("sprite border");
    s.border.w = r.F32("sprite border");
  }
  return s;
}

// Always writes the border, so the payload must begin with kBorderedRecords or a reader would take
// the border floats for the data that follows.
void WriteSpriteRecord(ByteWriter& w, const SpriteRecord& s, bool named) {
  if (named) w.Str16(s.name);
  w.F32(s.rect.x);
  w.F32(s.rect.y);
  w.F32(s.rect.width);
  w.F32(s.rect.height);
  w.F32(s.pivot.x);
  w.F32(s.pivot.y);
  w.F32(s.border.x);
  w.F32(s.border.y);
  w.F32(s.border.z);
  w.F32(s.border.w);
}

// Refuses a rectangle that is empty or leaves the image: x 60 with width 8 ends at 68, outside a
// 64-pixel texture. Opposite borders may meet but not overlap, so 20 left and 16 right do not fit
// a 32-pixel rect.
void CheckRect(const SpriteRecord& s, int w, int h, std::string_view what) {
  const Rect& r = s.rect;
  bool ok = r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= static_cast<float>(w) &&
            r.y + r.height <= static_cast<float>(h);
  if (!ok) throw AssetFormatError(std::string(what) + ": sprite " + s.name + " lies outside its texture");
  const Vector4& b = s.border;
  // Written so that a NaN fails every comparison and is refused.
  bool borderOk = b.x >= 0 && b.y >= 0 && b.z >= 0 && b.w >= 0 && b.x + b.z <= r.width && b.y + b.w <= r.height;
  if (!borderOk)
    throw AssetFormatError(std::string(what) + ": sprite " + s.name + " has a border larger than its rect");
}

}  // namespace

// Chooses the decoder by the leading bytes, not by the file extension. The size tests come first
// so that the comparisons stay within short input.
DecodedImage DecodeImage(std::span<const std::uint8_t> bytes, std::string_view what) {
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() >= 8 && std::equal(kPng, kPng + 8, bytes.begin())) return DecodePng(bytes, what);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return DecodeJpeg(bytes, what);
  throw AssetFormatError(std::string(what) + ": not a PNG or JPEG image");
}

// The sprite's name is not written, because the decoder takes the asset's own name. The image
// needs no length, as it runs to the end of the payload.
std::vector<std::uint8_t> EncodeSpritePayload(const SpriteRecord& sprite, std::span<const std::uint8_t> image) {
  ByteWriter w;
  w.U32(kBorderedRecords);
  WriteSpriteRecord(w, sprite, false);
  w.Raw(image);
  return std::move(w.bytes());
}

std::vector<std::uint8_t> EncodeAtlasPayload(const std::vector<SpriteRecord>& sprites,
                                             std::span<const std::uint8_t> image) {
  ByteWriter w;
  w.U32(kBorderedRecords);
  w.U32(static_cast<std::uint32_t>(sprites.size()));
  for (const auto& s : sprites) WriteSpriteRecord(w, s, true);
  w.Raw(image);
  return std::move(w.bytes());
}

std::vector<AssetPtr> DecodeAsset(AssetType type, const std::string& path, const std::string& name,
                                  std::vector<std::uint8_t> payload, std::string_view what) {
  std::vector<AssetPtr> out;
  try {
    switch (type) {
      case AssetType::Text:
        out.push_back(std::make_shared<TextAsset>(path, name, std::move(payload)));
        break;
      case AssetType::Texture: {
        auto img = DecodeImage(payload, what);
        out.push_back(std::make_shared<Texture>(path, name, img.width, img.height, std::move(img.rgba)));
        break;
      }
      case AssetType::Sprite: {
        ByteReader r(payload);
        bool bordered = TakeBorderedMark(r);
        SpriteRecord s = ReadSpriteRecord(r, false, bordered);
        s.name = name;
        // Whatever follows the record is the image, so the record must have been read completely
        // by now.
        auto img = DecodeImage(r.Bytes(r.remaining(), "sprite image"), what);
        CheckRect(s, img.width, img.height, what);
        auto tex = std::make_shared<Texture>(path, name, img.width, img.height, std::move(img.rgba));
        // The texture is not returned as an object of its own; it is reached through the sprite
        // and kept alive by it.
        out.push_back(std::make_shared<Sprite>(path, name, std::move(tex), s.rect, s.pivot, s.border));
        break;
      }
      case AssetType::Atlas: {
        ByteReader r(payload);
        bool bordered = TakeBorderedMark(r);
        std::uint32_t n = r.U32("atlas sprite count");
        // The 2-byte name length plus 6 floats is 26 bytes; the border adds 4 more floats, giving
        // 42.
        std::size_t minRecord = bordered ? 42 : 26;  // an empty name and the floats
        // Bounds the count before memory is reserved for it: 100 bytes left without borders allow
        // at most 3 records.
        if (n > r.remaining() / minRecord)
          throw ParseError(r.offset() - 4, "atlas sprite count " + std::to_string(n) + " too large");
        std::vector<SpriteRecord> sprites;
        sprites.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) sprites.push_back(ReadSpriteRecord(r, true, bordered));
        auto img = DecodeImage(r.Bytes(r.remaining(), "atlas image"), what);
        for (const auto& s : sprites) CheckRect(s, img.width, img.height, what);
        // The records are copied into the atlas here, since the loop below still needs them to
        // build the sprites.
        auto atlas = std::make_shared<Atlas>(path, name, img.width, img.height, std::move(img.rgba), sprites);
        out.push_back(atlas);
        for (auto& s : sprites) out.push_back(std::make_shared<Sprite>(path, s.name, atlas, s.rect, s.pivot, s.border));
        break;
      }
      case AssetType::Manifest:
        out.push_back(std::make_shared<Manifest>(path, name, DecodeManifestPayload(payload)));
        break;
      case AssetType::Template:
        out.push_back(std::make_shared<Template>(path, name, DecodeTemplatePayload(payload)));
        break;
      case AssetType::Font:
        if (!LooksLikeFont(payload))
          throw AssetFormatError(std::string(what) + ": not a TrueType or OpenType font (" +
                                 std::to_string(payload.size()) + " bytes)");
        out.push_back(std::make_shared<FontAsset>(path, name, std::move(payload)));
        break;
      case AssetType::AudioClip:
      case AssetType::AnimationClip:
      case AssetType::NavMesh: {
        AssetDecoder decode = gDecoders[static_cast<int>(type) - kFirstModuleType].load(std::memory_order_acquire);
        // The module that owns the type has not registered in this program, so the asset fails by
        // name instead of calling a null pointer.
        if (!decode)
          throw AssetFormatError(std::string(what) + ": no decoder for asset type " + AssetTypeName(type) +
                                 " in this program");
        out = decode(path, name, std::move(payload), what);
        break;
      }
      case AssetType::Object:
        throw AssetFormatError(std::string(what) + ": asset type " + AssetTypeName(type) + " cannot be loaded here");
    }
  } catch (const ParseError& e) {
    // Only ParseError is translated. An AssetFormatError from the image, font or rectangle checks
    // already names the asset and passes through unchanged.
    throw AssetFormatError(std::string(what) + ": " + e.what() + " at payload byte " + std::to_string(e.offset()));
  }
  return out;
}

}  // namespace engine::assets
