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

// MD5 over bytes that arrive in pieces (a download as it streams).
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;
  void Update(std::span<const std::uint8_t> bytes);
  // The digest of everything so far; the stream starts over afterwards.
  std::string FinishHex();
  void Reset();

 private:
  void* ctx_;
};
std::string Sha256Hex(std::string_view text);

}  // namespace engine::io
