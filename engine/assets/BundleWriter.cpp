/*
 * Gathers assets in memory and lays them out as one container: a 24-byte header, an index with a
 * record per asset, then the stored payloads back to back in index order. Add checks and queues
 * entries, while Build changes nothing in the writer and redoes compression and layout at each
 * call. Payload offsets count from the start of the container, so they stay valid when
 * MakeBundleFile puts the leading bytes in front of it.
 */
#include "engine/assets/BundleWriter.h"

#include "engine/assets/ByteReader.h"
#include "engine/io/Crc32c.h"

#include <zstd.h>

#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace engine::assets {

void BundleWriter::Add(std::string path, AssetType type, std::vector<std::uint8_t> payload, bool compress,
                       std::string name) {
  if (path.empty()) throw std::invalid_argument("bundle " + name_ + ": empty asset path");
  if (type == AssetType::Object) throw std::invalid_argument("bundle " + name_ + ": asset " + path + " has no type");
  // Paths are compared lowercased but stored as given, so "UI/A" and "ui/a" collide.
  std::string key = LowerAscii(path);
  for (const auto& e : entries_) {
    if (LowerAscii(e.path) == key) throw std::invalid_argument("bundle " + name_ + ": duplicate asset path " + path);
  }
  if (payload.size() > kMaxAssetBytes)
    throw std::invalid_argument("bundle " + name_ + ": asset " + path + " too large");
  // The default name must be taken from path here, before the next statement moves path away.
  if (name.empty()) name = ShortName(path);
  entries_.push_back({std::move(path), std::move(name), type, std::move(payload), compress});
}

std::vector<std::uint8_t> BundleWriter::Build() const {
  struct Stored {
    std::vector<std::uint8_t> bytes;
    bool zstd;
  };
  std::vector<Stored> stored;
  stored.reserve(entries_.size());
  for (const auto& e : entries_) {
    Stored s{{}, false};
    if (e.compress && !e.payload.empty()) {
      std::vector<std::uint8_t> z(ZSTD_compressBound(e.payload.size()));
      std::size_t n = ZSTD_compress(z.data(), z.size(), e.payload.data(), e.payload.size(), 9);
      if (ZSTD_isError(n)) throw std::runtime_error("bundle " + name_ + ": zstd failed on " + e.path);
      z.resize(n);
      // Keep the plain bytes when compression does not pay.
      if (n < e.payload.size()) s = {std::move(z), true};
    }
    // Reached for entries not marked for compression, empty ones, and those whose compressed form
    // is no smaller: 100 bytes that compress to 100 stay plain with the flag at 0.
    if (!s.zstd) s.bytes = e.payload;
    stored.push_back(std::move(s));
  }

  ByteWriter index;
  index.Str16(name_);
  std::size_t indexSize = index.bytes().size();
  // A record is two length-prefixed strings plus 32 fixed bytes (1+1+2+8+8+8+4). A 10-byte path
  // with a 4-byte name takes 50. The size is needed up front because the records hold payload
  // offsets that lie beyond the index.
  for (const auto& e : entries_) indexSize += 2 + e.path.size() + 2 + e.name.size() + 36 - 4;
  const std::uint64_t payloadStart = 24 + indexSize;
  std::uint64_t at = payloadStart;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto& e = entries_[i];
    index.Str16(e.path);
    index.Str16(e.name);
    index.U8(static_cast<std::uint8_t>(e.type));
    index.U8(stored[i].zstd ? 1 : 0);
    index.U16(0);
    index.U64(at);
    index.U64(stored[i].bytes.size());
    index.U64(e.payload.size());
    // The checksum covers the stored bytes, so it can be checked before decompressing.
    index.U32(engine::io::Crc32c(stored[i].bytes));
    at += stored[i].bytes.size();
  }
  // Catches a record layout changed without its size formula, which would shift every payload
  // offset.
  if (index.bytes().size() != indexSize) throw std::logic_error("bundle index size mismatch");
  if (indexSize > 0xFFFFFFFFu) throw std::length_error("bundle " + name_ + ": index too large");

  ByteWriter out;
  out.Raw(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("RTBN"), 4));
  out.U16(static_cast<std::uint16_t>(kBundleFormatVersion));
  out.U16(scene_ ? kBundleFlagScene : 0);
  out.U32(static_cast<std::uint32_t>(entries_.size()));
  out.U32(static_cast<std::uint32_t>(indexSize));
  // After the loop, at is the size of the whole container.
  out.U64(at);
  out.Raw(index.bytes());
  for (const auto& s : stored) out.Raw(s.bytes);
  return std::move(out.bytes());
}

std::vector<std::uint8_t> MakeBundleFile(std::span<const std::uint8_t> container) {
  std::vector<std::uint8_t> out(kBundleFileOffset + container.size());
  std::memcpy(out.data(), kBundleFileLead, kBundleFileOffset);
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!container.empty()) std::memcpy(out.data() + kBundleFileOffset, container.data(), container.size());
  return out;
}

}  // namespace engine::assets
