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

// What to do wrong when answering a path. Several knobs combine.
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
};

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
  // Faults for an exact path, or "*" for every path.
  void SetFault(std::string path, HttpFault fault);
  void ClearFaults();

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

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> listenEnded_{false};
  int port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<std::pair<std::pair<std::string, std::string>, RouteHandler>> routes_;
  std::map<std::string, HttpFault> faults_;
  std::vector<HttpExchange> requests_;
  int active_ = 0;
  int maxActive_ = 0;
};

}  // namespace rtserve
