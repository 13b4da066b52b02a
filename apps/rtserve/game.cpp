// rtserve game: the loopback game server, speaking the frame protocol.
#include "apps/rtserve/Commands.h"
#include "apps/rtserve/servers/GameServer.h"
#include "demo.pb.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// The demo's login: demo.Login in, demo.LoginAnswer out.
constexpr std::uint16_t kDemoLogin = 1001;

// Builds the reply to one received frame, which GameServer sends under that frame's serial. It
// returns a Reply on every path, so no frame goes unanswered: a login gets id 1002 whether or not
// its body parses, and the result field tells the two cases apart.
std::optional<rtserve::GameServerOptions::Reply> DemoLoginAnswer(const rtserve::GameFrame& f) {
  if (f.id != kDemoLogin) return rtserve::GameServerOptions::Reply{f.id, f.body};  // anything else echoes
  demo::Login login;
  demo::LoginAnswer answer;
  if (!login.ParseFromArray(f.body.data(), static_cast<int>(f.body.size()))) {
    answer.set_result(demo::LoginAnswer::REFUSED);
    answer.set_motd("cannot read the login");
  } else {
    answer.set_result(demo::LoginAnswer::OK);
    answer.set_motd("welcome, " + login.account());
  }
  answer.set_server_time(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  rtserve::GameServerOptions::Reply r{static_cast<std::uint16_t>(kDemoLogin + 1), {}};
  // SerializeToArray writes into memory the caller provides and fails when it is too small, so the
  // body first takes the message's exact encoded size.
  r.body.resize(answer.ByteSizeLong());
  answer.SerializeToArray(r.body.data(), static_cast<int>(r.body.size()));
  return r;
}

// A signal handler may portably write only a few kinds of object, this type among them, so the
// handler just sets the flag and RunGame's loop does the stopping.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

}  // namespace

int RunGame(int argc, char** argv) {
  CLI::App app{
      "Serves the game's frame protocol on 127.0.0.1 (and [::1] on the same port) until interrupted.\n"
      "Prints \"listening 127.0.0.1:PORT\" once ready.",
      "rtserve game"};
  rtserve::GameServerOptions options;
  int port = 0;
  std::string scenario = "echo", drop;
  long delay = 200;
  bool quiet = false;
  app.add_option("--port", port, "port to listen on; 0 picks a free one")->check(CLI::Range(0, 65535));
  app.add_option("--scenario", scenario,
                 "echo, ack, burst, split, coalesce, coalesce-bad-length, short-length, huge-length, close-after, "
                 "reset, stop-reading, delayed-accept, resume, or demo-login (answers the demo's login 1001 with 1002)")
      ->check([](const std::string& name) {
        // CLI11 takes an empty string as acceptance and other text as the error. "demo-login" is
        // tested by hand because it is a name of this command, mapped to the Answer scenario
        // below.
        return name == "demo-login" || rtserve::ParseGameScenario(name) ? std::string() : "unknown scenario " + name;
      });
  app.add_option("--count", options.count, "frames for burst/split/coalesce; frames before close-after/reset")
      ->check(CLI::Range(0, 100000000));
  app.add_option("--body", options.bodySize, "body bytes of the frames the server sends")
      ->check(CLI::Range(0, 16 * 1024 * 1024));
  app.add_option("--delay", delay, "milliseconds before the first accept of delayed-accept")
      ->check(CLI::Range(0L, 3600000L));
  app.add_option("--drop", drop, "resume: reset after a random number of frames in MIN..MAX (MIN:MAX)")
      ->check([&options](const std::string& text) {
        long lo = 0, hi = 0;
        char tail = 0;
        // The trailing %c catches leftovers: "3:9" converts two fields and passes, "3:9x" converts
        // three and "3" only one, so both are refused. The upper bound keeps the casts to int
        // below from overflowing.
        if (std::sscanf(text.c_str(), "%ld:%ld%c", &lo, &hi, &tail) != 2 || lo < 1 || hi < lo || hi > 100000000)
          return std::string("--drop wants MIN:MAX with 1 <= MIN <= MAX");
        options.dropMin = static_cast<int>(lo);
        options.dropMax = static_cast<int>(hi);
        return std::string();
      });
  app.add_option("--seed", options.seed, "random seed of --drop")->check(CLI::Range(0u, 0x7fffffffu));
  app.add_flag("--quiet", quiet, "do not log connections and frames to stderr");
  if (int status = ParseOptions(app, argc, argv); status >= 0) return status;
  options.port = static_cast<std::uint16_t>(port);
  options.acceptDelay = std::chrono::milliseconds(delay);
  options.verbose = !quiet;
  if (scenario == "demo-login") {
    options.scenario = rtserve::GameScenario::Answer;
    options.answer = DemoLoginAnswer;
  } else {
    // The option's check admits only names that parse, and the default "echo" is one, so the
    // optional holds a value here.
    options.scenario = *rtserve::ParseGameScenario(scenario);
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // With SIGPIPE ignored, writing to a connection the client has closed returns an error instead
  // of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    rtserve::GameServer server(options);
    // The port comes from the server, since the requested one may be 0. The flush matters when
    // stdout is a pipe, where the line would otherwise sit in the buffer.
    std::printf("listening 127.0.0.1:%u\n", server.port());
    std::fflush(stdout);
    // A signal that lands between the test and the sleep is noticed after at most about one 50 ms
    // nap.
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
