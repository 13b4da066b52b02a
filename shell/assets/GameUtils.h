#pragma once
// The script bundles: opened once at start-up, serving module bytes to the
// Lua loader, closed once the scripts are ready; and the two byte scramblers
// of the bundle system. Main thread only.
#include "engine/assets/Bundle.h"
#include "engine/core/Routine.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace shell {

class GameUtils {
 public:
  static std::shared_ptr<engine::assets::Bundle> ConfigBundle;
  static std::shared_ptr<engine::assets::Bundle> CodeBundle;
  static bool HaveCodeBundle;
  static std::vector<std::string> ConfigFileName;
  static std::vector<std::string> CodeFileName;

  // Opens "script/config.bytes" and "script/lua.bytes" (or, with
  // IsScriptBundle off, lists the script files below the setting
  // "assets.script_root", default the working folder). Bundles still open
  // from an earlier call are closed first.
  static engine::Routine LoadABBytes();
  // The bytes of module path: "Config/..." from the configuration bundle,
  // everything else from the script bundle. Throws std::runtime_error
  // "NotFind: <asset or file>" when it is not there.
  static std::vector<std::uint8_t> ReadAllBytesByBundle(const std::string& path);
  static void UnLoadABBytes();
  static std::string GetWWWFullPathByMd5(const std::string& path, bool& isMaJia);
  // Deciphers a stored script bundle (after the skin prefix when isMaJia).
  static std::vector<std::uint8_t> ABDecryption(std::span<const std::uint8_t> bt, bool isMaJia);
  // The same, deciphering in the buffer it takes (what LoadABBytes uses).
  static std::vector<std::uint8_t> ABDecryption(std::vector<std::uint8_t>&& bt, bool isMaJia);
  // Unscrambles an alternate-skin file in place; with no skin key the bytes stay as they are.
  static std::vector<std::uint8_t>& AbKey(std::vector<std::uint8_t>& bt);
};

}  // namespace shell
