#pragma once
// Images for the scripts: PNG and JPEG bytes into textures (player images
// arrive from the storage service, so the size is checked from the header
// before anything is allocated), PNG encoding, and sprites over a texture.
#include "engine/assets/Asset.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace shell::luautil {

// Player images: at most 8192 per side and 32 Mpixel.
inline constexpr int kMaxImageSide = 8192;
inline constexpr long long kMaxImagePixels = 32ll << 20;

// A texture the scripts made. Not readable: its pixels stay for drawing but
// cannot be read back (GetPngByte refuses it).
class ScriptTexture : public engine::assets::Texture {
 public:
  ScriptTexture(int width, int height, std::vector<std::uint8_t> rgba, bool readable)
      : Texture("", "", width, height, std::move(rgba)), isReadable(readable) {}
  bool isReadable;
};

// Width and height from a PNG's IHDR or a JPEG's frame header; throws
// std::invalid_argument for anything else or a truncated header.
void ImageSize(std::span<const std::uint8_t> bytes, int& width, int& height);
// Throws std::invalid_argument "image too large (W×H)" above the caps.
void CheckImageSize(int width, int height);

// LoadImage: a new iW x iH texture, replaced (size included) by the image.
std::shared_ptr<ScriptTexture> LoadImage(std::span<const std::uint8_t> bytes, int iW, int iH);
// LoadWWWImage: LoadImage(bytes, 2, 2) and a sprite over all of it, pivot at
// its centre (100 pixels per unit, full-rectangle mesh).
std::shared_ptr<engine::assets::Sprite> LoadWWWImage(std::span<const std::uint8_t> bytes);
// RGBA PNG; throws std::runtime_error "texture is not readable" for a texture
// whose pixels cannot be read.
std::vector<std::uint8_t> GetPngByte(const engine::assets::Texture& texture);

}  // namespace shell::luautil
