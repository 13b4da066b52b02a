// The frame reader over any bytes: the first two bytes pick the size of the
// pieces the rest arrives in and the length limit. Whatever the pieces, the
// messages must be those of reading the whole stream at once, no message may
// hold more bytes than arrived, and after a failure nothing more is read.
#include "shell/net/FrameReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

struct Result {
  std::vector<shell::ReceiveProtoMsg> messages;
  bool good = true;
};

Result Read(std::span<const std::uint8_t> bytes, std::uint32_t limit, std::size_t piece) {
  shell::FrameReader reader(limit);
  Result r;
  for (std::size_t at = 0; at < bytes.size() && r.good; at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    r.good = reader.Feed(bytes.subspan(at, n), r.messages);
  }
  if (!r.good && !reader.ReadSpace().empty()) std::abort();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t piece = 1 + data[0] * 37u;
  // The default limit, or a small one.
  const std::uint32_t limit = data[1] & 1 ? 16u * 1024 * 1024 : 10u + data[1] * 1024u;
  const std::span<const std::uint8_t> bytes(data + 2, size - 2);
  const Result split = Read(bytes, limit, piece);
  const Result whole = Read(bytes, limit, bytes.size() ? bytes.size() : 1);
  if (split.good != whole.good || split.messages.size() != whole.messages.size()) std::abort();
  std::size_t total = 0;
  for (std::size_t i = 0; i < split.messages.size(); ++i) {
    const auto& a = split.messages[i];
    const auto& b = whole.messages[i];
    if (a.DlSn() != b.DlSn() || a.ProtoId() != b.ProtoId() || a.Bytes() != b.Bytes()) std::abort();
    if (a.ProtoId() < 0 || a.ProtoId() > 65535) std::abort();
    total += a.Bytes().size() + 14;
  }
  if (total > bytes.size()) std::abort();
  return 0;
}
