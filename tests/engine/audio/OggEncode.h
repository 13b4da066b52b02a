/*
 * Synthesises a known sine and encodes it in memory, so decoder tests can compare their output
 * with a formula instead of a stored recording. Both encoders feed blocks of Tone to the codec,
 * pass its packets through an ogg_stream_state and append the finished pages to a byte vector with
 * EmitPage. Header packets are flushed before the audio, so the sound starts on a page of its own.
 * A codec that cannot be set up aborts the test process.
 */
#pragma once
// Ogg streams made in tests: a 440 Hz sine, channel c at amplitude
// 0.5 / (c + 1), encoded by libvorbisenc or libopus.
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rttest {

// The index i counts samples within one channel, so a decoded clip can be checked at any position
// without decoding state. Channel 1 peaks at 0.25.
inline float Tone(int c, int i, int rate) {
  return 0.5f / static_cast<float>(c + 1) *
         std::sin(2 * 3.14159265f * 440 * static_cast<float>(i) / static_cast<float>(rate));
}

// The page points into memory owned by the Ogg stream, which later calls may reuse, so both parts
// are copied at once.
inline void EmitPage(std::vector<std::uint8_t>& out, const ogg_page& og) {
  out.insert(out.end(), og.header, og.header + og.header_len);
  out.insert(out.end(), og.body, og.body + og.body_len);
}

// frames of the tone as Ogg Vorbis.
inline std::vector<std::uint8_t> EncodeVorbis(int channels, int rate, int frames) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.5f) != 0) std::abort();
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 7);
  std::vector<std::uint8_t> out;
  auto emit = [&](const ogg_page& og) { EmitPage(out, og); };
  ogg_packet h, hc, hcode;
  // The three header packets must enter the stream in this order, ahead of the audio. Flushing
  // then forces them out even though their last page may not be full.
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  ogg_page og;
  while (ogg_stream_flush(&os, &og)) emit(og);
  // The condition is <= so that one extra pass runs with n == 0 to end the stream. For 11025
  // frames there are ten blocks of 1024, one of 785, then the empty one.
  for (int done = 0; done <= frames;) {
    int n = std::min(1024, frames - done);
    if (n == 0) {
      // Writing zero samples tells libvorbis that the input has ended; without it the last blocks
      // and the end-of-stream mark would not come out.
      vorbis_analysis_wrote(&vd, 0);
      done = frames + 1;
    } else {
      float** buf = vorbis_analysis_buffer(&vd, n);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = Tone(c, done + i, rate);
      vorbis_analysis_wrote(&vd, n);
      done += n;
    }
    // A write may complete no block or several, so the blocks are drained after every write,
    // including the empty one.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      // No packet is taken here because the bitrate manager hands them out below.
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) emit(og);
      }
    }
  }
  while (ogg_stream_flush(&os, &og)) emit(og);
  // Torn down in reverse order of dependence: the block and the analysis state refer to vi, so vi
  // is cleared last.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// frames of the tone at 48 kHz as Ogg Opus (20 ms packets, the encoder's
// look-ahead as pre-skip, the last page's position trimming the end).
inline std::vector<std::uint8_t> EncodeOpus(int channels, int frames) {
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &err);
  if (!enc) std::abort();
  opus_int32 lookahead = 0;
  opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&lookahead));
  ogg_stream_state os;
  ogg_stream_init(&os, 11);
  std::vector<std::uint8_t> out;
  ogg_page og;
  // The packet points at the by-value vector, which dies when this returns. That works because
  // ogg_stream_packetin copies the bytes.
  auto put = [&](std::vector<unsigned char> bytes, ogg_int64_t granule, bool first, bool last, long no) {
    ogg_packet op{};
    op.packet = bytes.data();
    op.bytes = static_cast<long>(bytes.size());
    op.b_o_s = first;
    op.e_o_s = last;
    op.granulepos = granule;
    op.packetno = no;
    ogg_stream_packetin(&os, &op);
  };
  // The look-ahead is stored low byte first in two bytes: a value of 312 would become 56 and 1.
  std::vector<unsigned char> head = {'O',
                                     'p',
                                     'u',
                                     's',
                                     'H',
                                     'e',
                                     'a',
                                     'd',
                                     1,
                                     static_cast<unsigned char>(channels),
                                     static_cast<unsigned char>(lookahead & 255),
                                     static_cast<unsigned char>(lookahead >> 8),
                                     0x80,
                                     0xBB,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0};
  put(head, 0, true, false, 0);
  while (ogg_stream_flush(&os, &og)) EmitPage(out, og);
  std::vector<unsigned char> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 4, 0,
                                     0,   0,   't', 'e', 's', 't', 0,   0,   0, 0};
  put(tags, 0, false, false, 1);
  while (ogg_stream_flush(&os, &og)) EmitPage(out, og);
  const int kFrame = 960;
  std::vector<float> pcm(static_cast<std::size_t>(kFrame * channels));
  // Numbers 0 and 1 went to the two header packets.
  long no = 2;
  // Runs past the tone by the look-ahead, since the encoder's output lags its input by that much.
  // With 4800 frames and a look-ahead of 312, six packets cover the 5112 samples.
  for (int done = 0; done < frames + lookahead; done += kFrame) {
    // Input beyond the tone is silence, which fills up the last packet.
    for (int i = 0; i < kFrame; ++i)
      for (int c = 0; c < channels; ++c)
        pcm[static_cast<std::size_t>(i * channels + c)] = done + i < frames ? Tone(c, done + i, 48000) : 0.0f;
    std::vector<unsigned char> packet(4000);
    int n = opus_encode_float(enc, pcm.data(), kFrame, packet.data(), static_cast<opus_int32>(packet.size()));
    if (n < 0) std::abort();
    packet.resize(static_cast<std::size_t>(n));
    bool last = done + kFrame >= frames + lookahead;
    // The last position stops short of the full packet: in the same example it is 5112, not 5760,
    // and taking off the 312 skipped at the start leaves exactly 4800 samples.
    ogg_int64_t granule = last ? lookahead + frames : done + kFrame;
    put(packet, granule, false, last, no++);
    while (ogg_stream_pageout(&os, &og)) EmitPage(out, og);
  }
  while (ogg_stream_flush(&os, &og)) EmitPage(out, og);
  ogg_stream_clear(&os);
  opus_encoder_destroy(enc);
  return out;
}

}  // namespace rttest
