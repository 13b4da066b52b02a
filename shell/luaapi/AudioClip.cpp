/*
 * Lets scripts create sound clips and move their sample values in and out. Create makes a silent
 * clip, SetData fills it and GetData reads it back. The values travel as copies in Lua tables, so
 * editing a table from GetData changes the clip only once it is passed to SetData. Offsets count
 * samples per channel, but table lengths count single values.
 */
#include "engine/audio/AudioClip.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindAudioClip(const lua::bind::Namespace& ns) {
  using engine::audio::AudioClip;
  // For a stereo clip of 48000 samples at a frequency of 48000, length is 1 and samples is 48000,
  // yet reading all of it takes a count of 96000. Samples, channels and frequency have no setters:
  // they are chosen in Create, and another format needs another clip.
  ns.Class<AudioClip>("AudioClip")
      .Doc(
          "Sound as sample data in memory: numbers in -1..1, channels interleaved (what the microphone records "
          "and GameUtils.GetClip makes); it plays nothing by itself")
      .Static("Create",
              [](std::string name, int lengthSamples, int channels, int frequency, std::optional<bool> stream) {
                return AudioClip::Create(std::move(name), lengthSamples, channels, frequency, stream.value_or(false));
              })
      .Doc(
          "(name: string, lengthSamples: integer, channels: integer, frequency: integer, stream: boolean = false) "
          "-> AudioClip",
          "a silent clip of lengthSamples samples per channel at frequency samples a second; a length, channel "
          "count or frequency of 0 or less is an error naming the clip. stream is only kept (all samples are "
          "always in memory)")
      .Property("name", &AudioClip::name, &AudioClip::set_name)
      .Doc(": string", "the clip's name")
      .Property("length", &AudioClip::length)
      .Doc(": number", "the duration in seconds (samples / frequency)")
      .Property("samples", &AudioClip::samples)
      .Doc(": integer", "samples per channel (not the number of values, which is samples * channels)")
      .Property("channels", &AudioClip::channels)
      .Doc(": integer", "1 mono, 2 stereo, ...")
      .Property("frequency", &AudioClip::frequency)
      .Doc(": integer", "samples a second per channel")
      // count values from sample offset, as a table (wrapping like the engine's read)
      .Method("GetData",
              [](const AudioClip& clip, int count, int offsetSamples) {
                // Has to come before the cast below: as an unsigned size, -1 would become an
                // enormous number, and the vector would fail with an error that says nothing about
                // the count.
                if (count < 0) throw std::invalid_argument("AudioClip.GetData: negative count");
                // GetData on the clip takes no count and fills the buffer it is given, so the
                // vector's size is what sets how many values are read.
                std::vector<float> out(static_cast<std::size_t>(count));
                // The offset is multiplied by the channels: in a stereo clip of 100 samples, a
                // count of 4 at offset 10 reads values 20 to 23, and at offset 99 it reads 198 and
                // 199, then wraps to 0 and 1. The offset and an excessive count are left to the
                // clip to reject.
                clip.GetData(out, offsetSamples);
                return out;
              })
      .Doc("(count: integer, offsetSamples: integer) -> table",
           "count interleaved values starting at sample offsetSamples (value offsetSamples * channels), wrapping "
           "past the end to the start; an offset outside 0..samples-1, a negative count or a count above the "
           "clip's values is an error")
      .Method("SetData",
              [](AudioClip& clip, std::vector<float> data, int offsetSamples) { clip.SetData(data, offsetSamples); })
      .Doc("(data: table, offsetSamples: integer)",
           "writes the numbers of data as interleaved values from sample offsetSamples on, wrapping like GetData "
           "(the same errors)");
}

}  // namespace shell::luaapi
