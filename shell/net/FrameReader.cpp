#include "shell/net/FrameReader.h"

#include <algorithm>
#include <cstring>

namespace shell {

FrameReader::FrameReader(std::uint32_t maxFrameBytes) : maxFrame_(maxFrameBytes), chunk_(kChunkBytes) {}

std::span<std::uint8_t> FrameReader::ReadSpace() {
  if (failed_) return {};
  if (inBody_) {
    auto* at = reinterpret_cast<std::uint8_t*>(body_.data()) + bodyFilled_;
    return {at, body_.size() - bodyFilled_};
  }
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (begin_ > 0 && chunk_.size() - end_ < kChunkBytes / 4) {
    // Keep the unparsed tail at the front, so a whole small frame fits.
    std::memmove(chunk_.data(), chunk_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  return {chunk_.data() + end_, chunk_.size() - end_};
}

void FrameReader::GrowBody() {
  const std::size_t size = std::min(bodyLength_, std::max(body_.size(), bodyFilled_) + kGrowStep);
  if (size > body_.capacity()) body_.reserve(std::min(bodyLength_, 2 * body_.capacity()));
  body_.resize(size);
}

bool FrameReader::Commit(std::size_t n, std::vector<ReceiveProtoMsg>& out) {
  if (failed_) return false;
  if (!inBody_) {
    end_ += n;
    return Parse(out);
  }
  bodyFilled_ += n;
  if (bodyFilled_ < bodyLength_) {
    if (bodyFilled_ == body_.size()) GrowBody();
    return true;
  }
  out.emplace_back(bodySerial_, bodyId_, std::move(body_));
  body_ = std::string();
  inBody_ = false;
  return true;
}

bool FrameReader::Parse(std::vector<ReceiveProtoMsg>& out) {
  for (;;) {
    const std::size_t avail = end_ - begin_;
    if (avail < 4) return true;
    const std::uint8_t* p = chunk_.data() + begin_;
    const std::uint32_t length =
        (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    if (length < kPayloadHeaderSize || length > maxFrame_) {
      // The frame boundary is lost: nothing after it can be read.
      failed_ = true;
      badLength_ = length;
      return false;
    }
    const std::size_t frame = 4 + std::size_t{length};
    if (avail >= frame) {
      out.emplace_back(p + 4, length);
      begin_ += frame;
      continue;
    }
    if (frame <= chunk_.size() || avail < kFrameHeaderSize) return true;  // the rest comes into the chunk
    // A large frame: its body goes straight into the message.
    const ReceiveProtoMsg head(p + 4, kPayloadHeaderSize);
    bodySerial_ = head.DlSn();
    bodyId_ = head.ProtoId();
    bodyLength_ = length - kPayloadHeaderSize;
    bodyFilled_ = avail - kFrameHeaderSize;
    body_ = std::string();
    // Reserved once (address space; pages come as bytes are written). Past
    // the cap a body grows by doubling, which a frame that large can afford.
    body_.reserve(std::min(bodyLength_, kReserveCap));
    body_.assign(reinterpret_cast<const char*>(p) + kFrameHeaderSize, bodyFilled_);
    GrowBody();
    begin_ = end_ = 0;
    inBody_ = true;
    return true;
  }
}

bool FrameReader::Feed(std::span<const std::uint8_t> bytes, std::vector<ReceiveProtoMsg>& out) {
  while (!bytes.empty()) {
    auto space = ReadSpace();
    if (space.empty()) return false;
    const std::size_t n = std::min(space.size(), bytes.size());
    std::memcpy(space.data(), bytes.data(), n);
    bytes = bytes.subspan(n);
    if (!Commit(n, out)) return false;
  }
  return !failed_;
}

}  // namespace shell
