#include "shell/net/SendProtoMsg.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace shell {

SendProtoMsg::SendProtoMsg(std::int64_t ul, std::int32_t protoId, ByteArray bytes)
    : _ulSn(ul), _protoId(protoId), _bytes(std::move(bytes)) {
  if (_bytes.size() > std::numeric_limits<std::uint32_t>::max() - kPayloadHeaderSize) {
    throw std::length_error("message body of " + std::to_string(_bytes.size()) + " bytes is too long for one frame");
  }
}

void SendProtoMsg::AppendFrame(ByteArray& out) const {
  const std::size_t at = out.size();
  out.resize(at + FrameSize());
  std::uint8_t* p = out.data() + at;
  const auto length = static_cast<std::uint32_t>(_bytes.size() + kPayloadHeaderSize);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  const auto serial = static_cast<std::uint64_t>(_ulSn);
  for (int i = 0; i < 8; ++i) p[4 + i] = static_cast<std::uint8_t>(serial >> (56 - 8 * i));
  const auto id = static_cast<std::uint16_t>(static_cast<std::uint32_t>(_protoId) & 0xFFFFu);
  p[12] = static_cast<std::uint8_t>(id >> 8);
  p[13] = static_cast<std::uint8_t>(id);
  if (!_bytes.empty()) std::copy(_bytes.begin(), _bytes.end(), p + kFrameHeaderSize);
}

ByteArray SendProtoMsg::SendStream() const {
  ByteArray frame;
  frame.reserve(FrameSize());
  AppendFrame(frame);
  return frame;
}

}  // namespace shell
