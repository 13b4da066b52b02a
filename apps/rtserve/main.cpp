// rtserve: the local stand-in servers the demo and people trying the client use.
#include "apps/rtserve/Commands.h"

#include <cstdio>
#include <cstring>

namespace {
// Hands control to the command named by the first argument and exits with the status it returns.
// The usage text gives status 0 when asked for and 2 when the command is missing or unknown.
void Usage() {
  std::puts(
      "usage: rtserve <command> [options]\n"
      "  http   serve login parameters and resources over HTTP and HTTPS on 127.0.0.1\n"
      "  game   run the game server (frame protocol) on 127.0.0.1\n"
      "rtserve <command> --help lists a command's options.");
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    Usage();
    return argc < 2 ? 2 : 0;
  }
  // Shifting by one makes the command's name its argv[0], which CLI11 does not parse as an option.
  if (!std::strcmp(argv[1], "http")) return RunHttp(argc - 1, argv + 1);
  if (!std::strcmp(argv[1], "game")) return RunGame(argc - 1, argv + 1);
  std::fprintf(stderr, "rtserve: unknown command '%s'\n", argv[1]);
  Usage();
  return 2;
}
