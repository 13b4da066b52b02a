/*
 * Decodes Ogg Opus held in memory into a 48 kHz clip, and picks the decoder for Ogg data of either
 * codec. DecodeOgg looks at the start of the first packet and hands the same bytes to the Opus or
 * the Vorbis function. The Opus path checks channels and length first, then reads into a temporary
 * buffer, so a clip is returned only when the whole stream decoded.
 */
#include "engine/audio/OggOpus.h"

#include <opusfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace engine::audio {
namespace {
const char* Describe(int code) {
  switch (code) {
    case OP_ENOTFORMAT:
      return "not Ogg Opus data";
    case OP_EBADHEADER:
      return "bad Opus header";
    case OP_EVERSION:
      return "unsupported Opus version";
    case OP_EBADLINK:
    case OP_EBADTIMESTAMP:
      return "damaged data (bad link or timestamp)";
    case OP_EREAD:
      return "read error";
    case OP_EFAULT:
      return "decoder fault";
    case OP_EBADPACKET:
      return "damaged data (bad packet)";
    case OP_HOLE:
      return "damaged data (a gap in the stream)";
    default:
      return "damaged data";
  }
}

bool HasAt(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
  std::size_t n = std::strlen(tag);
  return b.size() >= at + n && std::memcmp(b.data() + at, tag, n) == 0;
}
}  // namespace

std::shared_ptr<AudioClip> DecodeOggOpus(std::span<const std::uint8_t> bytes, const std::string& name) {
  int rc = 0;
  OggOpusFile* of = op_open_memory(bytes.data(), bytes.size(), &rc);
  if (!of) throw AudioFormatError(name + ": " + Describe(rc));
  // Declared after the null check, so op_free runs on each later exit, throws included.
  struct Closer {
    OggOpusFile* f;
    ~Closer() { op_free(f); }
  } closer{of};
  // Links are decoded into one buffer with one stride, so they must agree on the channel count.
  int channels = op_channel_count(of, 0);
  for (int link = 1; link < op_link_count(of); ++link)
    if (op_channel_count(of, link) != channels)
      throw AudioFormatError(name + ": links with different channel counts are not supported");
  if (channels <= 0) throw AudioFormatError(name + ": bad Opus header");
  ogg_int64_t total = op_pcm_total(of, -1);
  if (total <= 0) throw AudioFormatError(name + ": damaged or empty stream (no sample count)");
  // Dividing the cap avoids overflow in total * channels. Stereo may have 2^28 / 2 = 134217728
  // samples per channel, which fits the int cast below.
  if (total > kMaxClipValues / channels)
    throw AudioFormatError(name + ": " + std::to_string(total) + " samples is too long for a clip");
  auto clip = AudioClip::Create(name, static_cast<int>(total), channels, 48000);
  std::vector<float> interleaved(static_cast<std::size_t>(total) * channels);
  long long done = 0;
  while (done < total) {
    std::size_t room = static_cast<std::size_t>(total - done) * channels;
    // The library takes the room in values but returns samples per channel, hence done * channels
    // as the offset. Capping the room at 2^20 keeps it inside int.
    int n = op_read_float(of, interleaved.data() + done * channels,
                          static_cast<int>(std::min<std::size_t>(room, 1 << 20)), nullptr);
    if (n == 0) break;
    // A gap (OP_HOLE) is negative too, so a stream with missing data is refused rather than
    // decoded with a jump.
    if (n < 0) throw AudioFormatError(name + ": " + Describe(n) + " near byte " + std::to_string(op_raw_tell(of)));
    done += n;
  }
  if (done < total)
    throw AudioFormatError(name + ": truncated after " + std::to_string(done) + " of " + std::to_string(total) +
                           " samples");
  clip->SetData(interleaved, 0);
  return clip;
}

std::shared_ptr<AudioClip> DecodeOgg(std::span<const std::uint8_t> bytes, const std::string& name) {
  // The first page's one packet starts after its 27-byte header and segment table.
  if (!HasAt(bytes, 0, "OggS") || bytes.size() < 27) throw AudioFormatError(name + ": not an Ogg stream");
  // Byte 26 holds the number of segment table entries, one byte each: with 1 entry the packet
  // starts at 28. HasAt checks the length, so a table running past the end matches neither tag.
  std::size_t body = 27 + static_cast<std::size_t>(bytes[26]);
  if (HasAt(bytes, body, "OpusHead")) return DecodeOggOpus(bytes, name);
  if (HasAt(bytes, body, "\x01vorbis")) return DecodeOggVorbis(bytes, name);
  throw AudioFormatError(name + ": an Ogg stream of neither Vorbis nor Opus");
}

}  // namespace engine::audio
