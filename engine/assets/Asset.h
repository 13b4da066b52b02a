#pragma once
// Objects loaded from bundles and built-in resources. Every object carries its
// asset path, its short name (the file stem) and a runtime type with an is-a
// test. Unloading a bundle with its objects destroys them: a destroyed object
// keeps its name but drops its data and reads as not alive.
#include "engine/math/Shapes.h"
#include "engine/math/Vector.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine::assets {

// Codes as stored in a bundle's index (see docs/bundle-format.md).
enum class AssetType : std::uint8_t {
  Object = 0,  // base of every type; never stored
  Text = 1,
  Texture = 2,
  Sprite = 3,
  Atlas = 4,  // a texture with named sprites
  Manifest = 5,
  Template = 6,
  // Decoded by the module that owns the type, once it registers its decoder.
  AudioClip = 7,
  AnimationClip = 8,
  NavMesh = 9,
  Font = 16,  // a TrueType or OpenType file (or collection)
};

const char* AssetTypeName(AssetType type);
bool IsKnownStoredType(std::uint8_t code);
// True when type is base or derives from it (Atlas is a Texture; all are Objects).
bool IsA(AssetType type, AssetType base);

// Short name of an asset path: the file name without its last extension.
std::string ShortName(std::string_view path);

class Asset {
 public:
  Asset(AssetType type, std::string path, std::string name)
      : type_(type), path_(std::move(path)), name_(std::move(name)) {}
  virtual ~Asset() = default;
  Asset(const Asset&) = delete;
  Asset& operator=(const Asset&) = delete;

  AssetType type() const { return type_; }
  bool IsA(AssetType base) const { return assets::IsA(type_, base); }
  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }
  bool Alive() const { return alive_; }
  // Drops the object's data; handles held elsewhere then read as not alive.
  void Destroy() {
    alive_ = false;
    ReleaseData();
  }

 protected:
  virtual void ReleaseData() {}

 private:
  AssetType type_;
  std::string path_;
  std::string name_;
  bool alive_ = true;
};

using AssetPtr = std::shared_ptr<Asset>;

class TextAsset : public Asset {
 public:
  TextAsset(std::string path, std::string name, std::vector<std::uint8_t> bytes)
      : Asset(AssetType::Text, std::move(path), std::move(name)), bytes_(std::move(bytes)) {}
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

 protected:
  void ReleaseData() override { std::vector<std::uint8_t>().swap(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A font file's bytes, shared with the fonts made from it (FreeType reads
// them in place, so they outlive an unloaded bundle while a font uses them).
class FontAsset : public Asset {
 public:
  FontAsset(std::string path, std::string name, std::vector<std::uint8_t> bytes)
      : Asset(AssetType::Font, std::move(path), std::move(name)),
        bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}
  const std::shared_ptr<const std::vector<std::uint8_t>>& bytes() const { return bytes_; }

 protected:
  void ReleaseData() override { bytes_ = std::make_shared<const std::vector<std::uint8_t>>(); }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

// Whether bytes start like a TrueType, OpenType or collection file.
bool LooksLikeFont(std::span<const std::uint8_t> bytes);

// Decoded pixels, 8-bit RGBA, rows top to bottom.
class Texture : public Asset {
 public:
  Texture(std::string path, std::string name, int width, int height, std::vector<std::uint8_t> rgba,
          AssetType type = AssetType::Texture)
      : Asset(type, std::move(path), std::move(name)), width_(width), height_(height), rgba_(std::move(rgba)) {}
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }

 protected:
  void ReleaseData() override { std::vector<std::uint8_t>().swap(rgba_); }

 private:
  int width_, height_;
  std::vector<std::uint8_t> rgba_;
};

// A rectangle of a texture (pixels, origin at the texture's lower-left corner)
// with a pivot in units of the rectangle (0.5, 0.5 is its centre) and a slice
// border in pixels (left, bottom, right, top; zero for none).
class Sprite : public Asset {
 public:
  Sprite(std::string path, std::string name, std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot,
         Vector4 border = {})
      : Asset(AssetType::Sprite, std::move(path), std::move(name)),
        texture_(std::move(texture)),
        rect_(rect),
        pivot_(pivot),
        border_(border) {}
  const std::shared_ptr<Texture>& texture() const { return texture_; }
  Rect rect() const { return rect_; }
  Vector2 pivot() const { return pivot_; }
  Vector4 border() const { return border_; }

 protected:
  void ReleaseData() override { texture_.reset(); }

 private:
  std::shared_ptr<Texture> texture_;
  Rect rect_;
  Vector2 pivot_;
  Vector4 border_;
};

// One sprite as an atlas payload lists it.
struct SpriteRecord {
  std::string name;
  Rect rect;
  Vector2 pivot{0.5f, 0.5f};
  Vector4 border;  // left, bottom, right, top in pixels
};

// A texture whose sprites load with it (loading all gives the atlas, then its
// sprites). The sprites hold the atlas; the atlas keeps only their records.
class Atlas : public Texture {
 public:
  Atlas(std::string path, std::string name, int width, int height, std::vector<std::uint8_t> rgba,
        std::vector<SpriteRecord> records)
      : Texture(std::move(path), std::move(name), width, height, std::move(rgba), AssetType::Atlas),
        records_(std::move(records)) {}
  const std::vector<SpriteRecord>& records() const { return records_; }

 private:
  std::vector<SpriteRecord> records_;
};

// An image decode failed or a payload is malformed; the message names the asset.
class AssetFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// PNG or JPEG bytes to RGBA. Refuses images over kMaxTextureSide per side or
// kMaxTexturePixels in all, before allocating anything for the pixels.
constexpr int kMaxTextureSide = 16384;
constexpr long long kMaxTexturePixels = 8192ll * 8192;
struct DecodedImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
DecodedImage DecodeImage(std::span<const std::uint8_t> bytes, std::string_view what);

// Builds the objects of one stored asset of a type another module owns. Runs
// on the asset worker thread; throws AssetFormatError or ParseError.
using AssetDecoder = std::vector<AssetPtr> (*)(const std::string& path, const std::string& name,
                                               std::vector<std::uint8_t> payload, std::string_view what);
// Registers the decoder of a type from AudioClip on (the last one wins). A
// stored asset of such a type with no decoder fails to load, naming it.
void RegisterAssetDecoder(AssetType type, AssetDecoder decoder);

// Payload layouts of the types that are more than raw bytes (docs/bundle-format.md).
std::vector<std::uint8_t> EncodeSpritePayload(const SpriteRecord& sprite, std::span<const std::uint8_t> image);
std::vector<std::uint8_t> EncodeAtlasPayload(const std::vector<SpriteRecord>& sprites,
                                             std::span<const std::uint8_t> image);

// Builds the objects of one stored asset: the main object first, then its
// sub-objects (an atlas's sprites). `what` names the asset in errors.
std::vector<AssetPtr> DecodeAsset(AssetType type, const std::string& path, const std::string& name,
                                  std::vector<std::uint8_t> payload, std::string_view what);

}  // namespace engine::assets
