#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace rtshell {

// Exit statuses besides 0.
inline constexpr int kExitStartFailed = 1;   // the game could not start
inline constexpr int kExitUsage = 2;         // bad options
inline constexpr int kExitStrictErrors = 3;  // --strict and errors were logged
// A termination signal: 128 + its number (130 for SIGINT, 143 for SIGTERM).

struct PlayerOptions {
  std::filesystem::path package = ".";
  std::filesystem::path data;
  std::filesystem::path scripts;  // run the game from scripts on disk
  long long frames = -1;          // stop after this many frames; -1 runs until quit
  bool headless = false;
  bool noStartup = false;             // straight into Launch, even for a client package
  std::filesystem::path summary;      // where to write what the run did
  bool fast = false;                  // game time advances one capped frame per frame, without waiting
  bool strict = false;                // exit with kExitStrictErrors when an error was logged
  std::vector<std::string> settings;  // "key=value" overrides
  std::filesystem::path capture;      // write frames as PNG files here
  long long captureEvery = 1;         // every Nth frame
  bool captureMoments = false;        // also the frames of the start-up's steps, the update and the game
  bool window = false;                // a desktop window with real input
};

// Returns an exit code when the program should stop now (help, version, the
// settings list, bad options), or -1 to go on.
int ParseOptions(int argc, char** argv, PlayerOptions& options);
int RunPlayer(const PlayerOptions& options);

}  // namespace rtshell
