#include "apps/rtserve/Commands.h"

#include <cstdio>

int RunHttp(int, char**) {
  std::fputs("rtserve http: not available in this build\n", stderr);
  return 2;
}
