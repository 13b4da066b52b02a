#pragma once
// Digests as lowercase hexadecimal text (OpenSSL underneath).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace engine::io {

std::string Md5Hex(std::span<const std::uint8_t> bytes);
std::string Md5Hex(std::string_view text);
std::string Md5HexOfFile(const std::filesystem::path& file);  // streams; throws IoError
std::string Sha256Hex(std::span<const std::uint8_t> bytes);
std::string Sha256Hex(std::string_view text);

}  // namespace engine::io
