/*
 * Gives Lua the script bundles and the byte transforms applied to bundle files. The open script
 * sources are shared state: LoadABBytes has to run to its end before ReadAllBytesByBundle can find
 * a module, and UnLoadABBytes ends that period. The other wrappers here mainly convert between
 * Lua's byte strings and C++ byte buffers. BindGameUtilsGeneral then adds further entries to the
 * same class.
 */
#include "shell/assets/GameUtils.h"

#include "lua/engine/Coroutine.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindGameUtils(const lua::bind::Namespace& ns) {
  // Kept in a named variable because BindGameUtilsGeneral takes the builder by non-const
  // reference, which a temporary could not bind to.
  auto builder = ns.Class<GameUtils>("GameUtils");
  builder.Doc("The script bundles and the bundle system's byte scramblers")
      .Static("LoadABBytes", [] { return std::make_shared<lua::engine::RoutineBox>(GameUtils::LoadABBytes()); })
      .Doc("() -> Routine",
           "opens the script bundles \"script/config.bytes\" and \"script/lua.bytes\" again (closing open ones "
           "first), or lists the script files when scripts run from disk; a Routine to yield from a coroutine or "
           "to StartCoroutine. The host runs it before Launch")
      .Static("ReadAllBytesByBundle",
              [](const std::string& path) {
                auto b = GameUtils::ReadAllBytesByBundle(path);
                // Building the string from the range keeps zero bytes inside the data; going
                // through a C string would cut the result at the first one.
                return std::string(b.begin(), b.end());
              })
      .Doc("(module: string) -> string",
           "the bytes of a script module while the script sources are open: \"Config/X\" is "
           "Assets/Script/Config/X.bytes, any other name M is Assets/Script/Lua/M.bytes; \"NotFind: <file>\" "
           "otherwise")
      .Static("UnLoadABBytes", &GameUtils::UnLoadABBytes)
      .Doc("()",
           "closes the script sources (the host does it once LaunchStart has returned); require then finds "
           "no new module")
      .Static("GetWWWFullPathByMd5",
              [](const std::string& path) {
                // Filled in by the call below. It starts as false so that the second result is
                // defined even if the call leaves it alone.
                bool isMaJia = false;
                std::string url = GameUtils::GetWWWFullPathByMd5(path, isMaJia);
                return std::make_tuple(url, isMaJia);
              })
      .Doc("(path: string) -> (location: string, isMaJia: boolean)",
           "where a bundle is read from: the persistent folder when downloaded, else the packaged files (then "
           "isMaJia tells whether it is an alternate-skin file)")
      .Static("ABDecryption",
              [](const std::string& bt, bool isMaJia) {
                // The span only views bt's memory, without a copy, so it is usable just while this
                // call runs; out owns the result.
                auto out = GameUtils::ABDecryption(
                    std::span(reinterpret_cast<const std::uint8_t*>(bt.data()), bt.size()), isMaJia);
                return std::string(out.begin(), out.end());
              })
      .Doc("(bytes: string, isMaJia: boolean) -> string",
           "deciphers a stored script bundle with the setting assets.bundle_key (after the skin prefix when "
           "isMaJia)")
      .Static("AbKey",
              [](const std::string& bt) {
                // AbKey works in place on the buffer it is given, and bt is read-only, so it gets
                // a copy.
                std::vector<std::uint8_t> bytes(bt.begin(), bt.end());
                GameUtils::AbKey(bytes);
                return std::string(bytes.begin(), bytes.end());
              })
      .Doc("(bytes: string) -> string",
           "unscrambles an alternate-skin file with AssetDataPath.KeyMaJia; returns new bytes (Lua strings do not "
           "change in place); unchanged without a skin key");
  BindGameUtilsGeneral(builder);
}

}  // namespace shell::luaapi
