// rtserve http: the resource server and login-parameter service on 127.0.0.1,
// the same server the web tests use.
#include "apps/rtserve/Commands.h"
#include "apps/rtserve/servers/HttpServer.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Sets up an HttpServer from the command line, then leaves the answering to the server's own
// threads while this one waits for SIGINT or SIGTERM. The faults are parsed before the server
// exists, and its address is printed only after faults and routes are in place, so a program that
// waits for that line meets the full setup. The status is 0 after a signal, 1 when the setup
// throws and 2 for a bad option or fault.
int RunHttp(int argc, char** argv) {
  CLI::App app{"Serves a folder and the login parameters over HTTP (or HTTPS) on 127.0.0.1.", "rtserve http"};
  int port = 0;
  std::string root, loginParams, caOut;
  bool https = false, quiet = false;
  std::vector<std::string> faults;
  std::uint64_t seed = 1;
  app.add_option("--port", port, "port to listen on; 0 picks a free one")->check(CLI::Range(0, 65535));
  app.add_option("--root", root, "folder whose files GET serves (resources, version lists)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--login-params", loginParams,
                 "JSON file answered at /login/getLoginParams (read again for every request)")
      ->check(CLI::ExistingFile);
  app.add_flag("--https", https, "serve HTTPS with a certificate of a test CA made at start-up");
  app.add_option("--ca-out", caOut, "with --https: write that CA's certificate (PEM) here for the client");
  app.add_flag("--quiet", quiet, "do not log requests to stderr");
  app.add_option("--fault", faults,
                 "PATTERN:KNOBS, repeatable: answer paths matching the glob PATTERN wrongly; KNOBS split by "
                 "commas: delay=MS status=N cut=BYTES|random reset stall=MS stall-after=BYTES "
                 "rate=BYTES_PER_SECOND wrong percent=P (e.g. '/*_*:reset,cut=random,percent=5')");
  app.add_option("--seed", seed, "seed of the percent and cut=random draws (default 1)");
  if (int status = ParseOptions(app, argc, argv); status >= 0) return status;

  // The server's threads must not take the signals that end it.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // New threads inherit this mask, so it must be set before the server is constructed. sigwait
  // below needs it too: unblocked, either signal would by default end the process before Stop
  // runs.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::vector<std::pair<std::string, rtserve::HttpFault>> parsed;
  for (const auto& fault : faults) {
    // Splitting at the last colon lets the pattern contain colons itself: "/a:b:reset" gives the
    // pattern "/a:b" and the knobs "reset".
    const auto colon = fault.rfind(':');
    try {
      // Throwing here sends a missing colon or an empty pattern through the same message and exit
      // status as a knob that ParseHttpFault refuses.
      if (colon == std::string::npos || colon == 0) throw std::invalid_argument("wants PATTERN:KNOBS");
      parsed.emplace_back(fault.substr(0, colon), rtserve::ParseHttpFault(std::string_view(fault).substr(colon + 1)));
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "rtserve http: --fault %s: %s\n", fault.c_str(), e.what());
      return 2;
    }
  }

  try {
    // Written before the address is printed, so a client started on that line finds the file
    // already there.
    if (https && !caOut.empty()) rtserve::TestPki::Get().WriteCa(caOut);
    rtserve::HttpServer server({.root = root, .https = https, .port = port, .logRequests = !quiet, .seed = seed});
    // The order of the command line is kept because the first matching glob wins; a pattern given
    // twice keeps its later fault.
    for (auto& [pattern, fault] : parsed) server.SetFault(pattern, fault);
    // How often each path was asked for and how often a fault answered, for
    // tests that bound refetching.
    server.Route("GET", "/.rtserve/fetches", [&server](const rtserve::HttpExchange&) {
      std::string text;
      const auto faulted = server.FaultCounts();
      for (const auto& [path, n] : server.FetchCounts()) {
        const auto f = faulted.find(path);
        // Three fetches of /a with one of them faulted give the line "3 /a 1"; a path without an
        // entry in the fault counts shows 0.
        text += std::to_string(n) + " " + path + " " + std::to_string(f == faulted.end() ? 0 : f->second) + "\n";
      }
      return rtserve::HttpReply{200, text};
    });
    if (!loginParams.empty()) {
      server.Route("GET", "/login/getLoginParams", [loginParams](const rtserve::HttpExchange&) {
        std::ifstream in(loginParams, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // A file that cannot be opened leaves the stream failed, so that request gets a 500 and
        // the server runs on. An empty file does not, and is answered with 200 and an empty body.
        if (!in) return rtserve::HttpReply{500, "cannot read " + loginParams};
        return rtserve::HttpReply{200, text.str(), "application/json"};
      });
    }
    std::printf("listening %s\n", server.Url().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rtserve http: %s\n", e.what());
    return 1;
  }
  return 0;
}
