#pragma once
// One web request: GET, PUT of text, POST of bytes or form fields, with
// headers. http and https run on libcurl's multi interface on a worker thread;
// local files (a bare path or "file://" + path, taken verbatim) are read by our
// own reader, and only for requests the shell marks as reading its own
// packaged or persistent folders. Results become visible only in web::Poll()
// (a frame hook, FramePhase::Early), so a request never completes inside the
// call that starts it. Main thread only, except where noted.
//
// Settings (engine::Config), read when a request is sent:
//   web.ca_bundle               CA bundle file for https; empty: the system's
//   web.connect_timeout_seconds connect time-out (default 30; 0: curl's own)
//   web.low_speed_limit         abort below this many bytes per second ...
//   web.low_speed_seconds       ... for this long (defaults 1 and 60; 0: off)
//   web.timeout_seconds         whole-request time-out (default 0: none)
//   web.max_redirects           redirects followed, http and https only (10);
//                               from https only to https
//   web.max_body_bytes          largest response body accepted (1 GiB)
// TLS always verifies the certificate chain and the host name; no setting or
// call switches that off. Per-request policies can only add checks.
#include "engine/core/AsyncOperation.h"
#include "engine/core/Runtime.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::web {

using WebFormFields = std::vector<std::pair<std::string, std::string>>;

class TransferQueue;

class WebRequest final : public AsyncOperation {
 public:
  enum class Method { Get, Put, Post };

  WebRequest(Method method, std::string url);
  // Aborts a transfer still running.
  ~WebRequest() override;
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  static std::unique_ptr<WebRequest> Get(std::string url);
  // PUT with text as the body, sent without a Content-Type unless one is set.
  static std::unique_ptr<WebRequest> Put(std::string url, std::string_view text);
  // POST of raw bytes, sent without a Content-Type unless one is set.
  static std::unique_ptr<WebRequest> Post(std::string url, std::vector<std::uint8_t> body);
  // POST of application/x-www-form-urlencoded fields (names and values encoded).
  static std::unique_ptr<WebRequest> PostForm(std::string url, const WebFormFields& fields);

  // --- before Send ---
  void SetBody(std::vector<std::uint8_t> body);
  void SetBody(std::string_view text);
  // Throws std::invalid_argument("invalid header: " + name) for a name that is
  // not an HTTP token or a value holding CR, LF or NUL.
  void SetHeader(std::string_view name, std::string_view value);
  // The response body goes to sink, piece by piece, on a worker thread, and
  // Bytes() stays empty. status is the HTTP status of the answer the piece
  // belongs to (0 for local files); bodies of answers of 400 or more are not
  // passed on. Returning false stops the transfer with an error. The sink is
  // not called any more once the request is done (IsDone).
  using BodySink = std::function<bool(long status, std::span<const std::uint8_t> piece)>;
  void StreamBodyTo(BodySink sink);
  // Runs on the worker once the whole body has arrived without error, before
  // a queue starts its next transfer; a non-empty answer fails the request
  // with that text (so a body the receiver refuses pauses its queue too).
  using BodyCheck = std::function<std::string()>;
  void CheckBodyWith(BodyCheck check);
  // Shell code only: this request reads one of the shell's own packaged or
  // persistent files. Locations from scripts or servers never get this.
  void AllowLocalFiles();
  // Whole-request time-out; zero means the setting web.timeout_seconds.
  void SetTimeout(std::chrono::milliseconds timeout);
  // Stricter TLS: refuse plain http, or also pin the server's public key
  // (libcurl's "sha256//<base64>;..." form), on top of the usual checks.
  void RequireHttps();
  void PinPublicKey(std::string pins);
  // Called from web::Poll() once the request is done (not after Abort).
  void OnDone(std::function<void(WebRequest&)> callback);

  // Starts the transfer. Throws std::logic_error when sent twice.
  void Send();
  // Sends it through queue: it waits there (IsSent, not done) until the queue
  // has a free place; first puts it ahead of those waiting. Local files do
  // not queue.
  void SendThrough(TransferQueue& queue, bool first = false);
  // Stops the transfer at once: the request is done with the error
  // "Request aborted"; the worker drops the connection right after.
  void Abort();
  // Aborts if running and frees the body and the response.
  void Release();

  // --- state; valid on the main thread, updated by web::Poll() ---
  bool IsSent() const;
  bool IsDone() const override;
  float Progress() const override;  // download fraction; 1 when done
  float UploadProgress() const;
  std::uint64_t DownloadedBytes() const;
  bool HasError() const;
  // Transport or TLS failure, a status of 400 or more, a cut body, a local
  // file that cannot be read; names the location (without its query).
  const std::string& Error() const;
  long Status() const;  // HTTP status of the final answer; 0 for local files
  const std::vector<std::uint8_t>& Bytes() const;
  std::string Text() const;
  std::vector<std::uint8_t> TakeBytes();
  const std::string& Url() const;
  Method GetMethod() const;

  struct Transfer;

 private:
  std::shared_ptr<Transfer> t_;
};

// Transfers that run at most `limit` at a time. When one of them finishes,
// the worker starts the next waiting one at once: a chain of small files does
// not wait a frame for the main thread between two transfers. With
// pauseOnError a failed transfer (or a refused body) pauses the queue, so
// nothing more starts until the owner has seen the failure and resumes.
// Destroying the queue fails the requests still waiting in it. Main thread,
// except Running and MostRunning (any thread).
class TransferQueue {
 public:
  TransferQueue(int limit, bool pauseOnError);
  ~TransferQueue();
  TransferQueue(const TransferQueue&) = delete;
  TransferQueue& operator=(const TransferQueue&) = delete;

  void Pause();
  void Resume();
  int Running() const;      // transfers of this queue on the wire now
  int MostRunning() const;  // the most that ever ran at once

  struct Shared;
  const std::shared_ptr<Shared>& shared() const { return s_; }

 private:
  std::shared_ptr<Shared> s_;
};

// The web layer's worker threads: one drives libcurl's transfers, one reads
// local files. An owner (the engine runtime) constructs one, starts it, stops
// and joins it; it can be started again. Requests reach Current(): the
// installed one, or else a process-wide one started by the first Send.
// Main thread only.
class Workers {
 public:
  Workers();
  ~Workers();  // Stop
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void Start();  // nothing when running
  // Joins both threads; every request in flight fails with "web requests shut down".
  void Stop();
  bool IsRunning() const { return driver_ != nullptr; }

  static Workers& Current();
  // Makes workers the one Current() gives (nullptr: the process-wide one
  // again) and returns the one installed before. The caller keeps it alive
  // while installed.
  static Workers* Install(Workers* workers);

  class Driver;  // the threads and their queues (WebRequest.cpp)
  Driver* driver() { return driver_.get(); }
  Driver& Running();  // started if needed

 private:
  std::unique_ptr<Driver> driver_;
};

// Publishes finished transfers and progress, then runs OnDone callbacks.
// Main thread; the frame loop calls it every frame. Returns how many finished.
int Poll();
// Requests sent and not yet published as done.
int InFlight();
// Current().Stop(): joins the worker threads and fails every request in flight.
void Shutdown();

// Workers of their own as a service of the engine runtime, named "web
// requests": Start installs and starts them; Stop joins them (requests in
// flight fail) and puts back the ones installed before.
std::unique_ptr<RuntimeService> MakeWorkersService();

// RFC 3986 percent-encoding: unreserved characters stay, all else is %XX.
std::string PercentEncode(std::string_view text);
// The location without its query, fragment and user information, for log lines.
std::string LocationForLog(std::string_view url);
bool IsHeaderName(std::string_view name);
bool IsHeaderValue(std::string_view value);

}  // namespace engine::web
