// The microphone for the scripts: Start hands back a clip that fills as the
// platform's microphone records (copied in at the start of every frame).
#include "engine/platform/Microphone.h"

#include "engine/audio/MicrophoneClip.h"
#include "engine/core/FrameHooks.h"
#include "lua/engine/Types.h"
#include "shell/luaapi/Surface.h"

#include <map>

namespace shell::luaapi {
namespace {

struct Microphone {};

struct Recording {
  std::unique_ptr<engine::audio::MicrophoneClip> clip;
  bool done = false;  // recording stopped and its last samples are in the clip
};

// Recordings by device name ("" and the first device are the same one).
std::map<std::string, Recording>& Recordings() {
  static std::map<std::string, Recording> recordings;
  return recordings;
}

engine::platform::Microphone& Mic() { return engine::platform::CurrentMicrophone(); }

std::string DeviceKey(const std::optional<std::string>& device) {
  if (device && !device->empty()) return *device;
  auto devices = Mic().Devices();
  return devices.empty() ? std::string() : devices.front();
}

// Copies what every recording wrote since the last frame; a recording that
// stopped gets one last copy and is left alone afterwards.
void PumpAll() {
  for (auto& [device, rec] : Recordings()) {
    if (rec.done) continue;
    try {
      rec.clip->Pump();
      if (!Mic().IsRecording(device)) rec.done = true;
    } catch (const std::exception&) {
      rec.done = true;  // the microphone was replaced under it: the clip keeps what it has
    }
  }
}

std::shared_ptr<engine::audio::AudioClip> Start(std::optional<std::string> device, bool loop, int lengthSec,
                                                int frequency) {
  static const int hookKey = 0;
  std::string key = DeviceKey(device);
  auto& mic = Mic();
  auto clip = std::make_unique<engine::audio::MicrophoneClip>(
      "Microphone", lengthSec, frequency, [key] { return Mic().GetPosition(key); },
      [key](int offset, int count) { return Mic().GetData(key, offset, count); });
  mic.Start(key, loop, lengthSec, frequency);
  auto& rec = Recordings()[key];
  rec.clip = std::move(clip);
  rec.done = false;
  engine::AddFrameHookOnce(&hookKey, engine::FramePhase::Early, PumpAll);
  return rec.clip->clip();
}

void End(std::optional<std::string> device) {
  std::string key = DeviceKey(device);
  Mic().End(key);
  auto it = Recordings().find(key);
  if (it == Recordings().end()) return;
  if (!it->second.done) it->second.clip->Pump();
  Recordings().erase(it);
}

}  // namespace

void BindMicrophone(const lua::bind::Namespace& ns) {
  ns.Class<Microphone>("Microphone")
      .Doc(
          "Recording from the device's microphone into a clip (mono). On the desktop the microphone plays the WAV "
          "file the setting platform.microphone_file names, as time passes")
      .Static("Start", &Start)
      .Doc("(deviceName: string|nil, loop: boolean, lengthSec: integer, frequency: integer) -> AudioClip",
           "starts (or restarts) recording on the device (nil or \"\" the first one) into a new clip of lengthSec "
           "seconds at frequency Hz; the clip fills as the recording goes on (copied at the start of every frame); "
           "with loop the recording wraps round to the clip's start, else it stops when the clip is full. An "
           "unknown device or a length or frequency of 0 or less is an error")
      .Static("End", &End)
      .Doc("(deviceName: string|nil)", "stops recording on the device; the clip keeps what was recorded up to now")
      .Static("IsRecording", [](std::optional<std::string> device) { return Mic().IsRecording(DeviceKey(device)); })
      .Doc("(deviceName: string|nil) -> boolean",
           "whether the device is recording (false once a recording without loop has filled its clip)")
      .Static("GetPosition", [](std::optional<std::string> device) { return Mic().GetPosition(DeviceKey(device)); })
      .Doc("(deviceName: string|nil) -> integer",
           "the sample of the clip the recording writes next (it wraps to 0 when looping); the clip holds the "
           "samples before it as of the start of this frame")
      .StaticProperty("devices", [] { return Mic().Devices(); })
      .Doc(": table", "the names of the microphones, the first one the default");
}

}  // namespace shell::luaapi
