#pragma once
// The launcher's texts: one table per publishing channel, chosen by
// AssetDataPath::ChannelStatus when the first text is asked for and kept for
// the process's life.
#include <cstdint>
#include <map>
#include <string>

namespace shell {

class LanguageConfig {
 public:
  static std::map<std::int32_t, std::string> Dictionary;

  // Builds Dictionary on the first call; later calls keep it.
  static void Init();
  // Tests: the table for a channel, and forgetting the one built.
  static const std::map<std::int32_t, std::string>& TableFor(std::int32_t channel);
  static void ResetForTests();

 private:
  static bool built_;
};

}  // namespace shell
