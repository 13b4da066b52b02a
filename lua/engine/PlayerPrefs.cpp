/*
 * Exposes the engine's default Settings store to scripts as static functions of PlayerPrefs.
 * Reads, writes and deletions go through Store(), which looks the store up on each call, so
 * nothing is held between calls. Registering the class does not need the store to be open; using
 * it does.
 */
#include "lua/engine/Engine.h"

#include "engine/io/Settings.h"

namespace lua::engine {
namespace {
// An empty type that only gives the class registration a C++ type of its own.
struct PlayerPrefsClass {};
::engine::io::Settings& Store() {
  // Tested before Default() so that a script calling too early gets an error with a clear message.
  if (!::engine::io::Settings::HasDefault()) throw std::runtime_error("the stored settings are not open");
  return ::engine::io::Settings::Default();
}
}  // namespace

void BindPlayerPrefs(const lua::bind::Namespace& ns) {
  // An omitted default becomes 0 or the empty text through value_or, so a getter alone cannot tell
  // an absent key from a stored 0; HasKey can. Save never calls Store(), so it succeeds even when
  // the settings are not open.
  ns.Class<PlayerPrefsClass>("PlayerPrefs")
      .Doc("Stored settings: whole numbers, decimals and text kept across runs (every set is committed at once)")
      .Static("GetInt",
              [](std::string_view key, std::optional<int> def) { return Store().GetInt(key, def.value_or(0)); })
      .Doc("(key: string, default: integer = 0) -> integer", "the stored whole number, or default when absent")
      .Static("SetInt", [](std::string_view key, int value) { Store().SetInt(key, value); })
      .Doc("(key: string, value: integer)", "stores a whole number (32-bit)")
      .Static("GetFloat",
              [](std::string_view key, std::optional<float> def) { return Store().GetFloat(key, def.value_or(0)); })
      .Doc("(key: string, default: number = 0) -> number", "the stored decimal, or default when absent")
      .Static("SetFloat", [](std::string_view key, float value) { Store().SetFloat(key, value); })
      .Doc("(key: string, value: number)", "stores a decimal (32-bit float)")
      .Static("GetString", [](std::string_view key,
                              std::optional<std::string> def) { return Store().GetString(key, def.value_or("")); })
      .Doc("(key: string, default: string = \"\") -> string", "the stored text, or default when absent")
      .Static("SetString", [](std::string_view key, std::string_view value) { Store().SetString(key, value); })
      .Doc("(key: string, value: string)", "stores text")
      .Static("HasKey", [](std::string_view key) { return Store().HasKey(key); })
      .Doc("(key: string) -> boolean", "whether a value is stored under key")
      .Static("DeleteKey", [](std::string_view key) { Store().DeleteKey(key); })
      .Doc("(key: string)", "removes the value under key")
      .Static("DeleteAll", [] { Store().DeleteAll(); })
      .Doc("()", "removes every stored value, the shell's own included")
      .Static("Save", [] {})
      .Doc("()", "does nothing: every set is already on disk");
}

}  // namespace lua::engine
