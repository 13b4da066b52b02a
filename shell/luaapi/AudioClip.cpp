#include "engine/audio/AudioClip.h"

#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindAudioClip(const lua::bind::Namespace& ns) {
  using engine::audio::AudioClip;
  ns.Class<AudioClip>("AudioClip")
      .Static("Create",
              [](std::string name, int lengthSamples, int channels, int frequency, std::optional<bool> stream) {
                return AudioClip::Create(std::move(name), lengthSamples, channels, frequency, stream.value_or(false));
              })
      .Property("name", &AudioClip::name, &AudioClip::set_name)
      .Property("length", &AudioClip::length)
      .Property("samples", &AudioClip::samples)
      .Property("channels", &AudioClip::channels)
      .Property("frequency", &AudioClip::frequency)
      // count values from sample offset, as a table (wrapping like the engine's read)
      .Method("GetData",
              [](const AudioClip& clip, int count, int offsetSamples) {
                if (count < 0) throw std::invalid_argument("AudioClip.GetData: negative count");
                std::vector<float> out(static_cast<std::size_t>(count));
                clip.GetData(out, offsetSamples);
                return out;
              })
      .Method("SetData", [](AudioClip& clip, std::vector<float> data, int offsetSamples) {
        clip.SetData(data, offsetSamples);
      });
}

}  // namespace shell::luaapi
