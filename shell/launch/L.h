#pragma once
// Launcher texts by id in the build's language, and the shell's two log calls.
#include <string>
#include <vector>

namespace shell {

class L {
 public:
  // The text of id with "$1" replaced by the first parameter, then "$2" by the
  // second, and so on. Throws std::out_of_range naming an id the table lacks.
  static std::string Language(int id, const std::vector<std::string>& parameters = {});
  // An information line, only when AssetDataPath::IsLog is set.
  static void Log(const std::string& text);
  // An error line, always (and so reported once to the SDK).
  static void LogError(const std::string& text);
};

}  // namespace shell
