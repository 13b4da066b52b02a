#pragma once
// rtserve's commands, one file each.
#include <CLI/CLI.hpp>

// Parses a command's options: -1 to go on, else the exit status (0 after
// --help, 2 for a bad option, with CLI11's message).
inline int ParseOptions(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }
  return -1;
}

int RunHttp(int argc, char** argv);  // http.cpp: the resource and login-parameter server
int RunGame(int argc, char** argv);  // game.cpp: the game server
