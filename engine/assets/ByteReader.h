/*
 * Converts between byte buffers and integers, floats and short strings, with the same byte order
 * on any host. The reader is a cursor over bytes it does not own: the typed reads all go through
 * Bytes, which checks the length before it moves the cursor. The writer owns a growing buffer that
 * callers can move out when they are done.
 */
#pragma once
// Bounds-checked little-endian reads over bytes from outside. Every failure
// throws ParseError with the absolute byte offset where the read began.
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine::assets {

class ParseError : public std::runtime_error {
 public:
  ParseError(std::uint64_t offset, const std::string& what) : std::runtime_error(what), offset_(offset) {}
  std::uint64_t offset() const { return offset_; }

 private:
  std::uint64_t offset_;
};

class ByteReader {
 public:
  // base: absolute offset of bytes[0], for error messages.
  explicit ByteReader(std::span<const std::uint8_t> bytes, std::uint64_t base = 0) : bytes_(bytes), base_(base) {}

  std::size_t pos() const { return pos_; }
  std::uint64_t offset() const { return base_ + pos_; }
  // Cannot wrap below zero, since pos_ moves only after Need has passed.
  std::size_t remaining() const { return bytes_.size() - pos_; }

  void Need(std::size_t n, const char* what) const {
    // Comparing with what is left, instead of adding n to pos_, keeps a huge n from overflowing
    // the test.
    if (n > remaining()) {
      throw ParseError(offset(), std::string("truncated ") + what + " (need " + std::to_string(n) + " bytes, " +
                                     std::to_string(remaining()) + " left)");
    }
  }
  // The result is a view into the source buffer, valid only while that buffer lives.
  std::span<const std::uint8_t> Bytes(std::size_t n, const char* what) {
    Need(n, what);
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  std::uint8_t U8(const char* what) { return Bytes(1, what)[0]; }
  std::uint16_t U16(const char* what) { return static_cast<std::uint16_t>(Le(Bytes(2, what))); }
  std::uint32_t U32(const char* what) { return static_cast<std::uint32_t>(Le(Bytes(4, what))); }
  std::uint64_t U64(const char* what) { return Le(Bytes(8, what)); }
  float F32(const char* what) {
    std::uint32_t v = U32(what);
    float f;
    // Copies the bit pattern; reading the integer through a float pointer would be undefined
    // behaviour.
    std::memcpy(&f, &v, 4);
    return f;
  }
  // A u16 length followed by that many bytes.
  std::string Str16(const char* what) {
    std::size_t n = U16(what);
    auto s = Bytes(n, what);
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
  }

 private:
  static std::uint64_t Le(std::span<const std::uint8_t> b) {
    std::uint64_t v = 0;
    // Goes from the last byte to the first, so the bytes 34 12 (hex) give 0x12, then 0x1234.
    for (std::size_t i = b.size(); i-- > 0;) v = (v << 8) | b[i];
    return v;
  }
  std::span<const std::uint8_t> bytes_;
  std::uint64_t base_;
  std::size_t pos_ = 0;
};

class ByteWriter {
 public:
  std::vector<std::uint8_t>& bytes() { return out_; }
  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v) { Le(v, 2); }
  void U32(std::uint32_t v) { Le(v, 4); }
  void U64(std::uint64_t v) { Le(v, 8); }
  void F32(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  void Raw(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  // Throws std::length_error for strings over 65535 bytes.
  void Str16(const std::string& s) {
    // Checked before the cast below, which would wrap a length of 65536 to 0.
    if (s.size() > 0xFFFF) throw std::length_error("name longer than 65535 bytes: " + s.substr(0, 64) + "...");
    U16(static_cast<std::uint16_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
  }

 private:
  void Le(std::uint64_t v, int n) {
    // Lowest byte first, the mirror of the reader's Le: 0x1234 with n = 2 is stored as 34 12.
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> out_;
};

}  // namespace engine::assets
