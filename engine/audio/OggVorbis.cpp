/*
 * Decodes a single Ogg Vorbis stream held in memory into a clip. Read, Seek and Tell let
 * vorbisfile treat the byte span as a file through a shared Source cursor. The decoder checks
 * header, stream count and length before allocating, then interleaves the library's per-channel
 * blocks and returns the clip only if the promised number of samples arrived.
 */
#include "engine/audio/OggVorbis.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace engine::audio {
namespace {
// Borrows the bytes. pos stays within 0..bytes.size(), which keeps the subtraction in Read from
// wrapping.
struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

size_t Read(void* out, size_t size, size_t count, void* src) {
  auto* s = static_cast<Source*>(src);
  size_t want = size * count;
  size_t n = std::min(want, s->bytes.size() - s->pos);
  if (n > 0) std::memcpy(out, s->bytes.data() + s->pos, n);
  s->pos += n;
  // Counts whole items as fread does; 0 at the end of the data tells the library there is no more.
  return size == 0 ? 0 : n / size;
}

int Seek(void* src, ogg_int64_t offset, int whence) {
  auto* s = static_cast<Source*>(src);
  long long base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<long long>(s->pos)
                                        : static_cast<long long>(s->bytes.size());
  long long to = base + offset;
  // Seeking exactly to the end is allowed; a refused seek leaves pos unchanged.
  if (to < 0 || to > static_cast<long long>(s->bytes.size())) return -1;
  s->pos = static_cast<std::size_t>(to);
  return 0;
}

long Tell(void* src) { return static_cast<long>(static_cast<Source*>(src)->pos); }

const char* Describe(int code) {
  switch (code) {
    case OV_ENOTVORBIS:
      return "not Ogg Vorbis data";
    case OV_EBADHEADER:
      return "bad Vorbis header";
    case OV_EVERSION:
      return "unsupported Vorbis version";
    case OV_EREAD:
      return "read error";
    case OV_EFAULT:
      return "decoder fault";
    case OV_HOLE:
      return "damaged data (a gap in the stream)";
    case OV_EBADLINK:
      return "damaged data (bad link)";
    default:
      return "damaged data";
  }
}
}  // namespace

std::shared_ptr<AudioClip> DecodeOggVorbis(std::span<const std::uint8_t> bytes, const std::string& name) {
  Source src{bytes};
  OggVorbis_File vf;
  // There is no close callback, as the span belongs to the caller.
  ov_callbacks cb{&Read, &Seek, nullptr, &Tell};
  int rc = ov_open_callbacks(&src, &vf, nullptr, 0, cb);
  if (rc < 0) throw AudioFormatError(name + ": " + Describe(rc));
  // Set up only after a successful open; a failed ov_open_callbacks leaves nothing for ov_clear to
  // free.
  struct Closer {
    OggVorbis_File* f;
    ~Closer() { ov_clear(f); }
  } closer{&vf};
  vorbis_info* info = ov_info(&vf, -1);
  if (!info || info->channels <= 0 || info->rate <= 0) throw AudioFormatError(name + ": bad Vorbis header");
  // With one logical stream, the channel count and rate in info hold for the whole decode.
  if (ov_streams(&vf) != 1) throw AudioFormatError(name + ": chained streams are not supported");
  ogg_int64_t total = ov_pcm_total(&vf, -1);
  if (total <= 0) throw AudioFormatError(name + ": damaged or empty stream (no sample count)");
  if (total > kMaxClipValues / info->channels)
    throw AudioFormatError(name + ": " + std::to_string(total) + " samples is too long for a clip");
  auto clip = AudioClip::Create(name, static_cast<int>(total), info->channels, static_cast<int>(info->rate));
  std::vector<float> interleaved(static_cast<std::size_t>(total) * info->channels);
  long long done = 0;
  int section = 0;
  while (done < total) {
    float** pcm = nullptr;
    // Asking for no more than total - done keeps the writes inside the buffer: once 8192 of 10000
    // samples are done, the request is 1808. The library may return fewer than asked.
    long n = ov_read_float(&vf, &pcm, static_cast<int>(std::min<long long>(4096, total - done)), &section);
    if (n == 0) break;
    if (n < 0)
      throw AudioFormatError(name + ": " + Describe(static_cast<int>(n)) + " near byte " + std::to_string(src.pos));
    // pcm has one array per channel, owned by the decoder. In stereo with done = 4096, i = 1 and c
    // = 1 the value goes to 4097 * 2 + 1 = 8195.
    for (long i = 0; i < n; ++i)
      for (int c = 0; c < info->channels; ++c)
        interleaved[static_cast<std::size_t>((done + i) * info->channels + c)] = pcm[c][i];
    done += n;
  }
  if (done < total)
    throw AudioFormatError(name + ": truncated after " + std::to_string(done) + " of " + std::to_string(total) +
                           " samples");
  clip->SetData(interleaved, 0);
  return clip;
}

}  // namespace engine::audio
