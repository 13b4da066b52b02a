#pragma once
// Socket frames, both directions (all integers big-endian):
//   4 bytes length (10 + body length, unsigned), 8 bytes serial (two's
//   complement), 2 bytes message id (low 16 bits), then the body.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace shell {

using ByteArray = std::vector<std::uint8_t>;

// Bytes of a frame before the body, and the payload's fixed part.
inline constexpr std::size_t kFrameHeaderSize = 14;
inline constexpr std::size_t kPayloadHeaderSize = 10;

// An outgoing message: the scripts' serial (0 = unnumbered, never resent),
// message id and encoded body.
class SendProtoMsg {
 public:
  // Throws std::length_error when the body cannot be framed (length field overflow).
  SendProtoMsg(std::int64_t ul, std::int32_t protoId, ByteArray bytes);

  std::int64_t UlSn() const { return _ulSn; }
  void SetUlSn(std::int64_t ul) { _ulSn = ul; }
  std::int32_t ProtoId() const { return _protoId; }
  const ByteArray& Bytes() const { return _bytes; }

  // The complete frame, new for every call.
  ByteArray SendStream() const;
  // Appends the complete frame to out (what the writer queues). Inline: the
  // send step frames every message of a frame with it.
  void AppendFrame(ByteArray& out) const {
    const std::size_t at = out.size();
    out.resize(at + FrameSize());
    std::uint8_t* p = out.data() + at;
    const auto length = __builtin_bswap32(static_cast<std::uint32_t>(_bytes.size() + kPayloadHeaderSize));
    const auto serial = __builtin_bswap64(static_cast<std::uint64_t>(_ulSn));
    const auto id = __builtin_bswap16(static_cast<std::uint16_t>(static_cast<std::uint32_t>(_protoId) & 0xFFFFu));
    std::memcpy(p, &length, 4);
    std::memcpy(p + 4, &serial, 8);
    std::memcpy(p + 12, &id, 2);
    if (!_bytes.empty()) std::memcpy(p + kFrameHeaderSize, _bytes.data(), _bytes.size());
  }
  std::size_t FrameSize() const { return kFrameHeaderSize + _bytes.size(); }

 private:
  std::int64_t _ulSn;
  std::int32_t _protoId;
  ByteArray _bytes;
};

}  // namespace shell
