/*
 * Validates a texture's size and pixel data before use, throwing std::invalid_argument that names
 * the texture.
 */
#include "engine/render/GraphicsDevice.h"

#include <stdexcept>
#include <string>

namespace engine::render {

void CheckTextureData(const TextureDesc& desc, std::span<const std::uint8_t> pixels, const DeviceCaps& caps) {
  if (desc.width < 1 || desc.height < 1 || desc.width > caps.maxTextureSize || desc.height > caps.maxTextureSize) {
    throw std::invalid_argument("texture '" + desc.name + "': size " + std::to_string(desc.width) + "x" +
                                std::to_string(desc.height) + " out of range");
  }
  // A 4x2 image needs 8 bytes as Alpha8 and 32 otherwise. The size check above guarantees positive
  // factors, so the cast cannot wrap.
  const std::size_t texel = desc.format == TextureFormat::Alpha8 ? 1 : 4;
  if (!pixels.empty() && pixels.size() != static_cast<std::size_t>(desc.width) * desc.height * texel) {
    throw std::invalid_argument("texture '" + desc.name + "': pixel data size does not match");
  }
}

}  // namespace engine::render
