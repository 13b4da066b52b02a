// The microphone from real Lua: the desktop microphone plays a WAV file the
// test writes, on the frame loop's manual clock.
#include "shell/luaapi/Surface.h"

#include "engine/core/Config.h"
#include "engine/core/World.h"
#include "engine/platform/Microphone.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

namespace {

// A mono 16-bit PCM WAV whose sample i is (i % 100) * 256, i.e. (i % 100) / 128.
void WriteWav(const std::filesystem::path& path, int rate, int count) {
  std::string b;
  // WAV numbers are little-endian, so the lowest byte goes first.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i) & 0xff);
  };
  auto u16 = [&](std::uint16_t v) {
    b += static_cast<char>(v & 0xff);
    b += static_cast<char>(v >> 8);
  };
  b += "RIFF";
  // The RIFF size leaves out its own 8 byte header: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36, plus 2 bytes a sample.
  u32(36 + 2 * count);
  b += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  b += "data";
  u32(2 * count);
  // The largest value is 99 * 256 = 25344, which fits a signed 16-bit sample. Divided by 32768 it
  // is exactly 99 / 128, so the Lua checks can compare with ==.
  for (int i = 0; i < count; ++i) u16(static_cast<std::uint16_t>((i % 100) * 256));
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary) << b;
}

// Points the process-wide microphone setting at a one second, 8000 Hz file for the length of a
// test. The microphone is dropped whenever the setting changes, because an existing one would keep
// its old file.
class MicrophoneScript : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteWav(dir.path() / "voice.wav", 8000, 8000);
    engine::Config::Set("platform.microphone_file", (dir.path() / "voice.wav").string());
    engine::platform::InstallMicrophone(nullptr);  // the next use reads the setting
    luaL_openlibs(lua.L());
    shell::luaapi::Register(lua);
  }
  void TearDown() override {
    engine::platform::InstallMicrophone(nullptr);
    engine::Config::Unset("platform.microphone_file");
  }
  void Run(const char* code) {
    lua_State* L = lua.L();
    ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1);
  }
  // Declared first and so destroyed last, after the Lua context and the world.
  rttest::TempDir dir;
  engine::World world;
  lua::bind::Context lua;
};

TEST_F(MicrophoneScript, StartGivesAClipThatFillsAsTheFileIsRecorded) {
  Run(R"(
    assert(#Microphone.devices == 1 and Microphone.devices[1] == "File: voice.wav", Microphone.devices[1])
    clip = Microphone.Start(nil, false, 1, 8000)
    assert(clip.samples == 8000 and clip.channels == 1 and clip.frequency == 8000 and clip.length == 1)
    assert(Microphone.IsRecording(nil) and Microphone.IsRecording("File: voice.wav"))
    assert(Microphone.GetPosition(nil) == 0)
  )");
  // 0.25 seconds at 8000 Hz is 2000 samples, so 1999 is the last one recorded. Offsets into the
  // clip count from 0, while the returned Lua table starts at 1.
  world.Step(0.25);  // the clip takes in what was recorded at the start of the frame
  Run(R"(
    assert(Microphone.GetPosition(nil) == 2000, Microphone.GetPosition(nil))
    local d = clip:GetData(4, 98)
    assert(d[1] == 98 / 128 and d[2] == 99 / 128 and d[3] == 0 and d[4] == 1 / 128)
    local late = clip:GetData(2, 1999)
    assert(late[1] == 99 / 128 and late[2] == 0, "not recorded yet: silence")
  )");
  // Half a second has now been recorded, 4000 samples, and End freezes the position there.
  world.Step(0.25);
  Run(R"(
    assert(clip:GetData(1, 2999)[1] == 99 / 128)
    Microphone.End(nil)
    assert(not Microphone.IsRecording(nil))
  )");
  world.Step(0.5);  // nothing more is recorded after End
  Run(R"(
    assert(Microphone.GetPosition(nil) == 4000, Microphone.GetPosition(nil))
    assert(clip:GetData(1, 3999)[1] == 99 / 128 and clip:GetData(1, 4000)[1] == 0)
  )");
}

TEST_F(MicrophoneScript, ARecordingWithoutLoopStopsFullAndALoopingOneWraps) {
  Run("clip = Microphone.Start('', false, 1, 4000)");
  // Longer than the clip, which holds 1 second at 4000 Hz. The position must stay at 4000, the
  // full length, rather than wrap.
  world.Step(1.5);
  Run(R"(
    assert(not Microphone.IsRecording(nil), "a full clip ends the recording")
    assert(Microphone.GetPosition(nil) == 4000)
    -- the file is 8000 Hz: clip sample i is file sample 2i
    assert(clip:GetData(1, 3999)[1] == (7998 % 100) / 128)
    loop = Microphone.Start(nil, true, 1, 8000)
  )");
  // Together 1.25 seconds, or 10000 samples. In a clip of 8000 the write position wraps to 2000,
  // and samples from 2000 on still belong to the first lap.
  world.Step(0.75);
  world.Step(0.5);
  Run(R"(
    assert(Microphone.IsRecording(nil) and Microphone.GetPosition(nil) == 2000)
    assert(loop:GetData(1, 0)[1] == 0, "sample 8000 of the file loops to its start")
    assert(loop:GetData(1, 1999)[1] == 99 / 128 and loop:GetData(1, 2000)[1] == 0)
    assert(loop:GetData(1, 7999)[1] == 99 / 128, "the first lap is still in the rest of the clip")
    Microphone.End(nil)
  )");
}

TEST_F(MicrophoneScript, BadArgumentsAndAMissingFileAreScriptErrors) {
  // The device name is searched as plain text (the final true), because "-" has a special meaning
  // in Lua patterns.
  Run(R"(
    local ok, err = pcall(Microphone.Start, "Built-in", false, 1, 8000)
    assert(not ok and err:find('no device "Built-in"', 1, true), err)
    ok, err = pcall(Microphone.Start, nil, false, 0, 8000)
    assert(not ok and err:find("must be positive"), err)
    assert(not Microphone.IsRecording(nil), "a refused start records nothing")
  )");
  // The file is missed only when the device is next used, so the error is expected from reading
  // Microphone.devices, not from these two calls.
  engine::Config::Set("platform.microphone_file", (dir.path() / "missing.wav").string());
  engine::platform::InstallMicrophone(nullptr);
  Run(R"(
    local ok, err = pcall(function() return Microphone.devices end)
    assert(not ok and err:find("missing.wav"), err)
  )");
}

}  // namespace
