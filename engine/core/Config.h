#pragma once
// Build and run settings: named values with the build's defaults, which a
// settings file or the command line may override. Thread-safe.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::Config {

// The value of key, or def when nothing set it.
std::string Get(std::string_view key, std::string_view def = {});
int GetInt(std::string_view key, int def);
bool GetBool(std::string_view key, bool def);
std::optional<std::string> Find(std::string_view key);

void Set(std::string_view key, std::string_view value);
void Unset(std::string_view key);
void Clear();

// Reads "key = value" lines ('#' starts a comment). Throws std::runtime_error
// naming the file and line of a malformed entry.
void LoadFile(const std::filesystem::path& file);

// Applies one "key=value" override (as given by --set on the command line).
void ApplyOverride(std::string_view assignment);

// What the system reads: each reader declares its settings, with the default
// as text and a one-line meaning, so the player can list them and warn about
// a key nothing reads. Declare at namespace scope next to the reader:
//   const engine::Config::Declaration kTimeout{"web.timeout_seconds", "0", "..."};
// A secret's default is not shown.
struct SettingInfo {
  std::string key, defaultValue, meaning;
  bool secret = false;
};
struct Declaration {
  Declaration(std::string_view key, std::string_view defaultValue, std::string_view meaning, bool secret = false);
};
void Declare(SettingInfo info);       // a second declaration of a key keeps the first
std::vector<SettingInfo> Declared();  // sorted by key
std::optional<SettingInfo> FindDeclared(std::string_view key);

}  // namespace engine::Config
