#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace rtshell {

struct PlayerOptions {
  std::filesystem::path package = ".";
  std::filesystem::path data;
  std::filesystem::path scripts;  // run the game from scripts on disk
  long long frames = -1;          // stop after this many frames; -1 runs until quit
  bool headless = false;
  std::vector<std::string> settings;  // "key=value" overrides
};

// Returns an exit code when the program should stop now (help, bad options),
// or -1 to go on.
int ParseOptions(int argc, char** argv, PlayerOptions& options);
int RunPlayer(const PlayerOptions& options);

}  // namespace rtshell
