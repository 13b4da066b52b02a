/*
 * Looks up launcher texts by id and fills their numbered marks, and passes log lines on to the
 * engine log.
 */
#include "shell/launch/L.h"

#include "engine/core/Log.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/LanguageConfig.h"

#include <stdexcept>

namespace shell {

std::string L::Language(int id, const std::vector<std::string>& parameters) {
  LanguageConfig::Init();
  auto it = LanguageConfig::Dictionary.find(id);
  if (it == LanguageConfig::Dictionary.end())
    throw std::out_of_range("L.Language: no text with id " + std::to_string(id) + " in this build's table");
  std::string text = it->second;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const std::string mark = "$" + std::to_string(i + 1);
    // The search resumes behind the inserted text, so a parameter that itself contains the mark
    // cannot loop for ever. "120" put into "$1 KB/s" gives "120 KB/s".
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + parameters[i].size())) {
      text.replace(at, mark.size(), parameters[i]);
    }
  }
  return text;
}

void L::Log(const std::string& text) {
  if (AssetDataPath::IsLog) engine::Log::Info(text);
}

void L::LogError(const std::string& text) { engine::Log::Error(text); }

}  // namespace shell
