// rtserve game: the loopback game server, speaking the frame protocol.
#include "apps/rtserve/Commands.h"
#include "tests/fixtures/game/GameServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <chrono>
#include <string>

namespace {

// The demo's login: demo.Login in, demo.LoginAnswer out (demo/proto/demo.proto),
// written by hand so the server needs no schema at run time.
constexpr std::uint16_t kDemoLogin = 1001;

bool ReadVarint(const std::vector<std::uint8_t>& b, std::size_t& at, std::uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64 && at < b.size(); shift += 7) {
    std::uint8_t byte = b[at++];
    v |= std::uint64_t{byte & 0x7Fu} << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

void WriteVarint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// Field 1 (account) of a demo.Login, or "" when the bytes do not hold one.
std::string LoginAccount(const std::vector<std::uint8_t>& body) {
  std::size_t at = 0;
  std::uint64_t key = 0, len = 0, skip = 0;
  while (at < body.size() && ReadVarint(body, at, key)) {
    const auto wire = key & 7;
    if (wire == 2) {
      if (!ReadVarint(body, at, len) || len > body.size() - at) return "";
      if ((key >> 3) == 1) return std::string(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + len));
      at += len;
    } else if (wire == 0) {
      if (!ReadVarint(body, at, skip)) return "";
    } else if (wire == 1 || wire == 5) {
      at += wire == 1 ? 8 : 4;
    } else {
      return "";
    }
  }
  return "";
}

std::optional<rttest::GameServerOptions::Reply> DemoLoginAnswer(const rttest::GameFrame& f) {
  if (f.id != kDemoLogin) return rttest::GameServerOptions::Reply{f.id, f.body};  // anything else echoes
  const std::string motd = "welcome, " + LoginAccount(f.body);
  rttest::GameServerOptions::Reply r{static_cast<std::uint16_t>(kDemoLogin + 1), {}};
  // result = OK (0) is proto3's default and is not written.
  r.body.push_back(0x12);  // field 2, length-delimited: motd
  WriteVarint(r.body, motd.size());
  r.body.insert(r.body.end(), motd.begin(), motd.end());
  r.body.push_back(0x18);  // field 3, varint: server_time (ms since the epoch)
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  WriteVarint(r.body, static_cast<std::uint64_t>(now.count()));
  return r;
}

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void Usage() {
  std::puts(
      "usage: rtserve game [options]\n"
      "Serves the game's frame protocol on 127.0.0.1 (and [::1] on the same port) until\n"
      "interrupted. Prints \"listening 127.0.0.1:PORT\" once ready.\n"
      "  --port N          port to listen on; 0 (default) picks a free one\n"
      "  --scenario NAME   echo (default), ack, burst, split, coalesce, short-length,\n"
      "                    huge-length, close-after, reset, stop-reading, delayed-accept, resume,\n"
      "                    demo-login (answers the demo's login message 1001 with 1002)\n"
      "  --count N         frames for burst/split/coalesce; frames before close-after/reset (10)\n"
      "  --body N          body bytes of the frames the server sends (16)\n"
      "  --delay MS        delay before the first accept of delayed-accept (200)\n"
      "  --drop MIN:MAX    resume: reset after a random number of frames in MIN..MAX\n"
      "  --seed N          random seed of --drop (1)\n"
      "  --quiet           do not log connections and frames to stderr\n"
      "  --help            this text");
}

bool Number(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && out >= min && out <= max;
}

}  // namespace

int RunGame(int argc, char** argv) {
  rttest::GameServerOptions options;
  options.verbose = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long n = 0;
    auto bad = [&](const char* what) {
      std::fprintf(stderr, "rtserve game: %s '%s'\n", what, value ? value : "");
      return 2;
    };
    if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (arg == "--quiet") {
      options.verbose = false;
      continue;
    } else if (!value) {
      std::fprintf(stderr, "rtserve game: unknown option or missing value '%s'\n", arg.c_str());
      return 2;
    } else if (arg == "--port") {
      if (!Number(value, 0, 65535, n)) return bad("--port wants 0 to 65535, got");
      options.port = static_cast<std::uint16_t>(n);
    } else if (arg == "--scenario" && std::string(value) == "demo-login") {
      options.scenario = rttest::GameScenario::Answer;
      options.answer = DemoLoginAnswer;
    } else if (arg == "--scenario") {
      auto s = rttest::ParseGameScenario(value);
      if (!s) return bad("unknown scenario");
      options.scenario = *s;
    } else if (arg == "--count") {
      if (!Number(value, 0, 100000000, n)) return bad("--count wants a number, got");
      options.count = static_cast<int>(n);
    } else if (arg == "--body") {
      if (!Number(value, 0, 16 * 1024 * 1024, n)) return bad("--body wants 0 to 16777216, got");
      options.bodySize = static_cast<std::size_t>(n);
    } else if (arg == "--delay") {
      if (!Number(value, 0, 3600000, n)) return bad("--delay wants milliseconds, got");
      options.acceptDelay = std::chrono::milliseconds(n);
    } else if (arg == "--drop") {
      const char* colon = std::strchr(value, ':');
      long lo = 0, hi = 0;
      if (!colon || !Number(std::string(value, colon).c_str(), 1, 100000000, lo) ||
          !Number(colon + 1, lo, 100000000, hi)) {
        return bad("--drop wants MIN:MAX, got");
      }
      options.dropMin = static_cast<int>(lo);
      options.dropMax = static_cast<int>(hi);
    } else if (arg == "--seed") {
      if (!Number(value, 0, 0x7fffffff, n)) return bad("--seed wants a number, got");
      options.seed = static_cast<unsigned>(n);
    } else {
      std::fprintf(stderr, "rtserve game: unknown option '%s'\n", arg.c_str());
      return 2;
    }
    ++i;
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    rttest::GameServer server(options);
    std::printf("listening 127.0.0.1:%u\n", server.port());
    std::fflush(stdout);
    while (!g_stop) {
      struct timespec t {
        0, 50 * 1000 * 1000
      };
      nanosleep(&t, nullptr);
    }
    server.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rtserve game: %s\n", e.what());
    return 1;
  }
  return 0;
}
