#include "apps/rtserve/Commands.h"

#include <cstdio>

int RunGame(int, char**) {
  std::fputs("rtserve game: not available in this build\n", stderr);
  return 2;
}
