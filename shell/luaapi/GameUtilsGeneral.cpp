// GameUtils' general operations (text, digests, the web cipher, web pages,
// audio samples); its bundle operations are bound in GameUtils.cpp.
#include "shell/luautil/GameUtils.h"

#include "lua/engine/Types.h"
#include "shell/assets/GameUtils.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {
namespace {
using Bytes = std::vector<std::uint8_t>;
std::string AsString(const Bytes& b) { return {b.begin(), b.end()}; }
}  // namespace

void BindGameUtilsGeneral(lua::bind::ClassBuilder<shell::GameUtils>& c) {
  using U = luautil::GameUtils;
  using engine::audio::AudioClip;
  c.Static("GetJson", [](std::string_view find,
                         std::optional<std::string_view> json) { return U::GetJson(find, json); })
      .Static("GetXml", [](std::string_view find,
                           std::optional<std::string_view> text) { return U::GetXml(find, text); })
      .Static("GetBase64", [](std::span<const std::uint8_t> b) { return U::GetBase64(b); })
      .Static("GetBase64Byte", [](std::string_view s) { return AsString(U::GetBase64Byte(s)); })
      .Static("GetStrX2", [](std::span<const std::uint8_t> b) { return U::GetStrX2(b); })
      .Static("GetStrByte", [](std::string_view s) { return std::string(s); })
      .Static("GetSHA256", [](std::string_view s) { return U::GetSHA256(s); })
      .Static("GetHMACSHA256",
              [](std::span<const std::uint8_t> s, std::span<const std::uint8_t> key) {
                return AsString(U::GetHMACSHA256(s, key));
              })
      .Static("AuthCode", [](std::string_view s, bool isCode, std::string_view key, std::int64_t iT,
                             std::int64_t iNowT) { return U::AuthCode(s, isCode, key, iT, iNowT); })
      .Static("OpenURL", [](std::string_view s) { U::OpenURL(s); })
      .Static("GetClipFloats", [](const std::shared_ptr<AudioClip>& clip, int start,
                                  int end) { return U::GetClipFloats(*clip, start, end); })
      .Static("GetClip", [](std::string name, int iRoad, int frequency,
                            std::vector<float> data) { return U::GetClip(std::move(name), iRoad, frequency, data); })
      .Static("GetWav", [](std::vector<float> data, int iWavHZ,
                           int iSoundHz) { return AsString(U::GetWav(data, iWavHZ, iSoundHz)); })
      .Static("GetClipByte", [](std::vector<float> data) { return AsString(U::GetClipByte(data)); })
      .Static("GetFloatByByte", [](std::span<const std::uint8_t> b) { return U::GetFloatByByte(b); })
      .Static("IsNull", [](lua_State* L) -> int {
        lua_pushboolean(L, lua::bind::IsNull(L, 1));
        return 1;
      });
}

}  // namespace shell::luaapi
