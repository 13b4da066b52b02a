#pragma once
// A real HTTP or HTTPS server on 127.0.0.1 for `rtserve http` and the web
// tests: serves a folder and scripted routes, records every request
// and injects faults per path. Thread-safe; the server runs on its own threads.
#include "apps/rtserve/servers/TestPki.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace rtserve {

// What to do wrong when answering a path. Several knobs combine. Byte
// counts are of the body sent in this answer, so a ranged request that
// resumes a cut transfer meets the same fault again from its own start.
struct HttpFault {
  int delayMs = 0;               // wait before answering
  int status = 0;                // answer with this status instead
  long long cutAfter = -1;       // send only this many body bytes, then close (truncated body)
  bool reset = false;            // at the cut (default: before the body), reset the connection
  long long stallAfter = 0;      // after this many body bytes ...
  int stallMs = 0;               // ... send nothing for this long (0: no stall)
  long long bytesPerSecond = 0;  // bandwidth limit for the body (0: none)
  int holdUntilActive = 0;       // hold each answer until this many are active (at most holdMs)
  int holdMs = 5000;
  bool cutRandom = false;   // cut (or reset) at a random point of the body, drawn from the seed
  bool wrongBytes = false;  // same length, but the byte at the middle of the file is flipped
  int percent = 100;        // applies to this share of the matching requests, drawn from the seed

  bool Any() const {
    return delayMs || status || cutAfter >= 0 || reset || stallMs || bytesPerSecond || holdUntilActive || cutRandom ||
           wrongBytes;
  }
};

// A fault from its command-line form, knobs split by commas:
//   delay=MS status=N cut=BYTES|random reset stall=MS stall-after=BYTES
//   rate=BYTES_PER_SECOND wrong percent=P
// Throws std::invalid_argument naming the knob that is not understood.
HttpFault ParseHttpFault(std::string_view knobs);

struct HttpExchange {
  std::string method;
  std::string target;                               // path and query as sent, not decoded
  std::string path;                                 // decoded path
  std::multimap<std::string, std::string> params;   // decoded query and form fields
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(std::string_view name) const;  // "" when absent
  bool HasHeader(std::string_view name) const;
  std::string Param(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  bool chunked = false;  // send the body chunked, without a Content-Length
};

class HttpServer {
 public:
  using RouteHandler = std::function<HttpReply(const HttpExchange&)>;

  struct Options {
    std::filesystem::path root;  // folder served for GET (empty: none)
    bool https = false;
    CertKind cert = CertKind::Good;
    int port = 0;  // 0: a free port
    // Log each answered request to stderr: method, path (no query: it may
    // carry keys), status and body bytes.
    bool logRequests = false;
    // Seed of the draws of percent and cutRandom: one seed, one sequence of
    // faults for the same sequence of requests.
    std::uint64_t seed = 1;
  };

  HttpServer();
  explicit HttpServer(Options options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" + path (or https).
  std::string Url(std::string_view path = "") const;

  // A scripted answer for method ("GET", "POST", "PUT") and an exact path;
  // it wins over the served folder.
  void Route(std::string method, std::string path, RouteHandler handler);
  // Faults for an exact path or a glob pattern of paths ("*", "/*.bytes_*").
  // An exact path wins; otherwise the first pattern set that matches, and
  // only when its percent draw hits. Setting a pattern again replaces it.
  void SetFault(std::string pattern, HttpFault fault);
  void ClearFaults();

  // GET requests per decoded path since the start or ClearRequests, whatever
  // their answer; sorted by path.
  std::map<std::string, int> FetchCounts() const;
  int FetchCount(std::string_view path) const;
  // Of those, how many were answered with a fault.
  std::map<std::string, int> FaultCounts() const;

  std::vector<HttpExchange> Requests() const;
  std::vector<HttpExchange> RequestsTo(std::string_view path) const;
  void ClearRequests();

  // Requests being answered right now (from arrival to the last byte sent or
  // the connection dropped), and the most seen at once.
  int Active() const;
  int MaxConcurrent() const;
  void ResetCounters();

  // Stops answering; sleeping faults end at once. Also done by the destructor.
  void Stop();

 private:
  void Handle(const httplib::Request& req, httplib::Response& res);
  bool Sleep(int ms);  // false when stopping
  void Leave();
  // Under mu_: the fault for a request, drawing its percent and cut point.
  HttpFault FaultFor(const std::string& path);
  std::uint64_t Draw();

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> listenEnded_{false};
  int port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<std::pair<std::pair<std::string, std::string>, RouteHandler>> routes_;
  std::vector<std::pair<std::string, HttpFault>> faults_;
  std::uint64_t draws_ = 0;
  std::vector<HttpExchange> requests_;
  std::map<std::string, int, std::less<>> fetches_;
  std::map<std::string, int> faulted_;
  int active_ = 0;
  int maxActive_ = 0;
};

}  // namespace rtserve
