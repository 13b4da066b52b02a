// rtshell: the player. Runs the client on the frame loop with the packaged
// files of --package and the persistent data folder of --data.
#include "apps/rtshell/Player.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  try {
    rtshell::PlayerOptions options;
    if (int code = rtshell::ParseOptions(argc, argv, options); code >= 0) return code;
    return rtshell::RunPlayer(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rtshell: %s\n", e.what());
    return 1;
  }
}
