/*
 * Runs HTTP transfers and local file reads on two worker threads and reports results on the main
 * thread. Send hands a shared Transfer to the Driver, directly or through a TransferQueue that
 * limits how many run at once. The network thread drives all curl handles, the file thread reads
 * local files, and both put finished transfers in a list under the driver's lock. Poll takes that
 * list, copies results into the fields the accessors read, and only then runs callbacks. Refusals
 * take the same path, so they too arrive in Poll.
 */
#include "engine/web/WebRequest.h"

#include "engine/core/Config.h"
#include "engine/core/FrameHooks.h"
#include "engine/core/Log.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace engine::web {

namespace {
enum class State { NotSent, Running, Done };
enum class Kind { Network, Local };

constexpr std::uint64_t kMaxReserve = 64ull << 20;  // never pre-allocate more on a server's word

// prefix must be given in lower case: only s is folded, and only for ASCII letters.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// "scheme:" in front of the location, as RFC 3986 spells schemes.
bool HasScheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(url[0])) return false;
  // A '/' before the colon rules a scheme out, so "dir/a:b" is taken as a path.
  for (size_t i = 1; i < colon; ++i) {
    char c = url[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// libcurl refuses spaces and control characters in a URL; every other byte
// is passed as given (the caller encodes query values).
std::string EncodeForCurl(std::string_view url) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    // A space (0x20) becomes "%20" and a tab "%09". An existing '%' is left alone, so parts
    // already encoded are not encoded twice.
    if (c <= 0x20 || c == 0x7f) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// One text however the body came: with a length, chunked, or from a file.
std::string TooLarge(std::uint64_t limit) { return "response larger than " + std::to_string(limit) + " bytes"; }

// Also used for the low-speed limit and the redirect count. Negative values become 0, for which
// Setup leaves the matching curl option unset or, for redirects, turns following off.
long SettingSeconds(std::string_view key, int def) {
  int v = Config::GetInt(key, def);
  return v < 0 ? 0 : v;
}
}  // namespace

// Held by shared_ptr from the request, the in-flight list and the driver's lists, so it can
// outlive its WebRequest while a worker is busy. Most fields have no lock: settings are fixed at
// Send, worker fields belong to the worker until the transfer enters completed_, and the rest
// belong to the main thread.
struct WebRequest::Transfer {
  // Fixed when sent.
  Method method = Method::Get;
  std::string url;
  Kind kind = Kind::Network;
  std::string localPath;
  std::vector<std::string> headers;  // "Name: value"
  bool hasContentType = false;
  std::vector<std::uint8_t> body;
  WebRequest::BodySink sink;  // set: the body goes here, not into response
  // Returns the reason for refusing the body, or an empty string to accept it.
  WebRequest::BodyCheck check;
  std::shared_ptr<TransferQueue::Shared> queue;  // sent through this queue
  bool queueFirst = false;
  bool allowLocal = false;
  bool requireHttps = false;
  bool https = false;  // the location is https
  std::string pins;
  long timeoutMs = 0;
  long connectTimeout = 30, lowSpeedLimit = 1, lowSpeedTime = 60, maxRedirects = 10;
  std::uint64_t maxBody = 1ull << 30;
  std::string caBundle;

  // Worker side.
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string statusLine;
  bool tooLarge = false;
  bool counted = false;  // holds one of its queue's places

  // Written by the worker before hand-over (under the driver's lock).
  std::vector<std::uint8_t> response;
  std::string error;
  long status = 0;

  std::atomic<std::uint64_t> dlNow{0}, dlTotal{0}, ulNow{0}, ulTotal{0};
  std::atomic<bool> aborted{false};
  std::atomic<bool> workerDone{false};  // no worker touches the body any more

  // Main thread only.
  State state = State::NotSent;
  // The accessors read these copies, which change on the main thread and not in the middle of a
  // frame's work by a worker.
  std::string pubError;
  long pubStatus = 0;
  std::vector<std::uint8_t> pubBytes;
  std::uint64_t pubDlNow = 0, pubDlTotal = 0, pubUlNow = 0, pubUlTotal = 0;
  std::function<void(WebRequest&)> onDone;
  // Not owned. The request's destructor clears it, and Poll skips the callback when it is null.
  WebRequest* owner = nullptr;

  // A non-empty error is what marks a transfer as failed, and the location is added in its
  // loggable form.
  void Fail(std::string what) { error = std::move(what) + " (" + web::LocationForLog(url) + ")"; }
};

namespace {
using TransferPtr = std::shared_ptr<WebRequest::Transfer>;
}  // namespace

// Kept apart from TransferQueue so that transfers still running can give their place back after
// the queue object is gone. mu and the driver's mu_ are taken one after the other, never nested.
struct TransferQueue::Shared {
  std::mutex mu;
  std::deque<TransferPtr> waiting;
  int limit = 1;
  bool pauseOnError = false;
  bool paused = false;
  std::atomic<int> running{0}, most{0};  // changed under mu
};

// Owns the curl multi handle on one worker thread and local reads on another.
class web::Workers::Driver {
 public:
  // The multi handle must exist before the threads start, since RunNetwork uses it at once.
  Driver() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    net_ = std::thread([this] { RunNetwork(); });
    files_ = std::thread([this] { RunFiles(); });
  }

  // stopping_ ends a long file read between chunks. stop_ is set under the lock so that the file
  // thread cannot miss it between testing its condition and sleeping. Both threads are joined
  // before the multi handle goes, because RunNetwork still removes its transfers from it on the
  // way out.
  ~Driver() {
    stopping_ = true;
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    curl_multi_wakeup(multi_);
    filesCv_.notify_all();
    net_.join();
    files_.join();
    curl_multi_cleanup(multi_);
    curl_global_cleanup();
  }

  void Start(TransferPtr t) {
    {
      std::lock_guard lock(mu_);
      if (t->kind == Kind::Local) {
        fileQueue_.push_back(std::move(t));
      } else {
        toAdd_.push_back(std::move(t));
      }
    }
    filesCv_.notify_one();
    curl_multi_wakeup(multi_);
  }

  // A request refused before it reached a worker still completes in Poll.
  void CompleteNow(TransferPtr t) {
    // No worker will touch this transfer, so its request may free the body.
    t->workerDone = true;
    std::lock_guard lock(mu_);
    completed_.push_back(std::move(t));
  }

  // Waits in its queue; the worker starts it when the queue has a place.
  void Enqueue(TransferPtr t) {
    // Copied first, because t is moved into the waiting list below while q is still needed.
    auto q = t->queue;
    bool room = false;
    {
      std::lock_guard lock(q->mu);
      if (t->queueFirst)
        q->waiting.push_front(std::move(t));
      else
        q->waiting.push_back(std::move(t));
      room = !q->paused && q->running < q->limit;
    }
    // A full queue is filled by the worker as its transfers end (and a paused
    // one when resumed): waking the worker for each of hundreds of waiting
    // files would only cost it a pass of its loop each.
    if (room) Kick(std::move(q));
  }

  void Kick(std::shared_ptr<TransferQueue::Shared> q) {
    {
      std::lock_guard lock(mu_);
      toKick_.push_back(std::move(q));
    }
    curl_multi_wakeup(multi_);
  }

  // The flag makes the progress callback cancel a running transfer and lets transfers not yet
  // started be skipped. The list lets the network thread drop a running one without waiting for
  // that callback.
  void Abort(TransferPtr t) {
    t->aborted = true;
    {
      std::lock_guard lock(mu_);
      toAbort_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
  }

  std::vector<TransferPtr> TakeCompleted() {
    std::lock_guard lock(mu_);
    std::vector<TransferPtr> out;
    out.swap(completed_);
    return out;
  }

 private:
  // Returning anything but n makes curl end the transfer with a write error. That is how a
  // refusing sink or an oversized body stops the download.
  static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<WebRequest::Transfer*>(user);
    size_t n = size * count;
    if (t->sink) {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 400) return n;  // an error page is not the file
      return t->sink(status, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n)) ? n : 0;
    }
    if (t->response.size() + n > t->maxBody) {
      t->tooLarge = true;
      return 0;
    }
    t->response.insert(t->response.end(), data, data + n);
    return n;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<WebRequest::Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      t->statusLine = std::string(line);  // the last one wins after redirects
    } else if (StartsWithNoCase(line, "content-length:")) {
      // "Content-Length: 5000" leaves " 5000" after 15 characters; the space is skipped and len
      // becomes 5000. The loop stops once len passes kMaxReserve, so it cannot overflow, and a
      // claim of 200 MiB reserves at most 64 MiB.
      std::uint64_t len = 0;
      for (char c : line.substr(15)) {
        if (c >= '0' && c <= '9') len = len * 10 + static_cast<std::uint64_t>(c - '0');
        if (len > kMaxReserve) break;
      }
      if (len > 0) t->response.reserve(std::min({len, kMaxReserve, t->maxBody}));
    }
    return n;
  }

  // Called by curl on the network thread. The atomics carry the numbers to Publish, and a non-zero
  // result cancels the transfer.
  static int OnProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<WebRequest::Transfer*>(user);
    t->dlTotal = static_cast<std::uint64_t>(dlTotal);
    t->dlNow = static_cast<std::uint64_t>(dlNow);
    t->ulTotal = static_cast<std::uint64_t>(ulTotal);
    t->ulNow = static_cast<std::uint64_t>(ulNow);
    return t->aborted ? 1 : 0;
  }

  // Builds the curl handle from the fixed settings. On false there is no handle, and the caller
  // must still release and complete the transfer. curl keeps a pointer to t, so the caller must
  // hold t until Release.
  bool Setup(WebRequest::Transfer& t) {
    CURL* e = curl_easy_init();
    if (!e) {
      t.Fail("cannot create a transfer");
      return false;
    }
    t.easy = e;
    std::string url = EncodeForCurl(t.url);
    // curl copies string options, so this local may go at the end of Setup. The post body is not
    // copied and has to stay in t.body.
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, t.requireHttps ? "https" : "http,https");
    // A request that began over https never continues in the clear.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, t.requireHttps || t.https ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, t.maxRedirects);
    // Loopback never goes through a proxy from the environment.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!t.caBundle.empty()) {
      curl_easy_setopt(e, CURLOPT_CAINFO, t.caBundle.c_str());
      curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    if (!t.pins.empty()) curl_easy_setopt(e, CURLOPT_PINNEDPUBLICKEY, t.pins.c_str());
    if (t.connectTimeout > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, t.connectTimeout);
    if (t.lowSpeedLimit > 0 && t.lowSpeedTime > 0) {
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, t.lowSpeedLimit);
      curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, t.lowSpeedTime);
    }
    if (t.timeoutMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, t.timeoutMs);
    // Refuses early when the server announces a larger size; OnWrite covers bodies that come
    // without a length.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBody));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Driver::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    // A larger receive buffer than libcurl's 16 KB default: fewer reads and
    // callbacks per megabyte, which is what large resource files need.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Driver::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Driver::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    // No Accept-Encoding: bodies arrive as the server's bytes, which digests check.

    // A 2 MB body would otherwise wait a second for "100 Continue".
    t.headerList = curl_slist_append(t.headerList, "Expect:");
    for (const auto& h : t.headers) t.headerList = curl_slist_append(t.headerList, h.c_str());
    if (t.method != WebRequest::Method::Get) {
      // The explicit size lets a body contain zero bytes. An empty body passes "" because a null
      // pointer would make curl ask a read callback for data.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.empty() ? "" : reinterpret_cast<const char*>(t.body.data()));
      // A PUT is sent as a post with another method name, so it shares the body handling above.
      if (t.method == WebRequest::Method::Put) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "PUT");
      // curl would label raw bytes as a form.
      if (!t.hasContentType) t.headerList = curl_slist_append(t.headerList, "Content-Type:");
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    return true;
  }

  // Also valid without a handle, as after a failed Setup. The header list is freed after the
  // handle that points to it.
  void Release(WebRequest::Transfer& t) {
    if (t.easy) {
      curl_multi_remove_handle(multi_, t.easy);
      curl_easy_cleanup(t.easy);
      t.easy = nullptr;
    }
    curl_slist_free_all(t.headerList);
    t.headerList = nullptr;
    // Comes last: from here WebRequest::Release on the main thread may free the body, which curl
    // was reading until the cleanup.
    t.workerDone = true;
  }

  // Turns curl's result into a status and error, then hands the transfer to Poll. The status,
  // redirect target and error text must be read before Release destroys the handle. The queue's
  // place is given back last, so the next transfer starts in the same pass.
  void Finish(const TransferPtr& t, CURLcode rc) {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    t->status = status;
    if (rc != CURLE_OK) {
      char* redirect = nullptr;  // where the refused redirect pointed
      if (rc == CURLE_UNSUPPORTED_PROTOCOL && t->https && status >= 300 && status < 400) {
        curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &redirect);
        if (!redirect) curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &redirect);
      }
      // Tested first, because a body stopped by OnWrite reaches here as a plain write error whose
      // text would not name the limit.
      if (t->tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        t->Fail(TooLarge(t->maxBody));
      } else if (redirect && StartsWithNoCase(redirect, "http://")) {
        t->Fail("redirect from https to http refused");
      } else {
        t->Fail(t->errbuf[0] ? std::string(t->errbuf) : std::string(curl_easy_strerror(rc)));
      }
    } else if (status >= 400) {
      t->Fail(t->statusLine.empty() ? "HTTP status " + std::to_string(status) : t->statusLine);
    } else if (t->check) {
      if (std::string refused = t->check(); !refused.empty()) t->Fail(std::move(refused));
    }
    const bool failed = !t->error.empty();  // the main thread owns the text once it is handed over
    // A failed request delivers no bytes, not even an error page or a partial body.
    if (failed) t->response.clear();
    Release(*t);
    running_.erase(t.get());
    {
      std::lock_guard lock(mu_);
      completed_.push_back(t);
    }
    Leave(*t, failed);
  }

  // Starts waiting transfers of q while it has places and is not paused.
  void Fill(TransferQueue::Shared& q) {
    // Network thread only. With limit 2, one running and five waiting, it starts one and returns
    // at the next test; when one ends, Leave comes back here for another.
    for (;;) {
      TransferPtr t;
      {
        std::lock_guard lock(q.mu);
        if (q.paused || q.running >= q.limit || q.waiting.empty()) return;
        t = std::move(q.waiting.front());
        q.waiting.pop_front();
        // Its request was marked done by Abort, so it is dropped without taking a place or being
        // completed.
        if (t->aborted) continue;
        t->counted = true;
        q.most = std::max(q.most.load(), ++q.running);
      }
      if (!Setup(*t)) {
        Release(*t);
        {
          std::lock_guard lock(mu_);
          completed_.push_back(t);
        }
        Leave(*t, true);
        continue;
      }
      running_[t.get()] = t;
      curl_multi_add_handle(multi_, t->easy);
    }
  }

  // A queued transfer gave its place back; the next one starts at once.
  void Leave(WebRequest::Transfer& t, bool failed) {
    // Transfers sent without a queue hold no place. Clearing counted makes sure a place is given
    // back once. The pause is set before Fill, so a failure stops the next transfer from starting.
    if (!t.queue || !t.counted) return;
    t.counted = false;
    {
      std::lock_guard lock(t.queue->mu);
      --t.queue->running;
      if (failed && t.queue->pauseOnError) t.queue->paused = true;
    }
    Fill(*t.queue);
  }

  // Each pass takes the new work under the lock, then handles it unlocked: additions, aborts,
  // queues to fill, curl's own progress, and finished transfers. curl handles are touched on this
  // thread only, so they need no lock.
  void RunNetwork() {
    for (;;) {
      std::deque<TransferPtr> adds, aborts;
      std::vector<std::shared_ptr<TransferQueue::Shared>> kicks;
      {
        std::lock_guard lock(mu_);
        if (stop_) break;
        adds.swap(toAdd_);
        aborts.swap(toAbort_);
        kicks.swap(toKick_);
      }
      for (auto& t : adds) {
        if (t->aborted) continue;
        if (!Setup(*t)) {
          Release(*t);
          std::lock_guard lock(mu_);
          completed_.push_back(t);
          continue;
        }
        running_[t.get()] = t;
        curl_multi_add_handle(multi_, t->easy);
      }
      for (auto& t : aborts) {
        auto it = running_.find(t.get());
        // Not found means it already finished, never started or is a local read; there is nothing
        // to undo.
        if (it == running_.end()) continue;
        Release(*t);
        running_.erase(it);
        // An abort is not a failure, so it does not pause the queue.
        Leave(*t, false);
      }
      for (auto& q : kicks) Fill(*q);
      int still = 0;
      curl_multi_perform(multi_, &still);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        WebRequest::Transfer* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
        auto it = running_.find(raw);
        if (it == running_.end()) continue;
        // A copy, because Finish erases the map entry and still needs the transfer afterwards.
        TransferPtr t = it->second;
        Finish(t, msg->data.result);
      }
      // Sleeps until a socket is ready, a wakeup arrives or a second has passed. A wakeup sent
      // before the call still ends it, so work posted in between does not wait.
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    for (auto& [raw, t] : running_) Release(*t);
    running_.clear();
  }

  void ReadLocal(WebRequest::Transfer& t) {
    auto fail = [&](int err) { t.Fail(std::string("Cannot read file: ") + std::strerror(err)); };
    // Non-blocking open: a FIFO in place of a file must not hold this thread
    // (and the exit that joins it); anything but a regular file is refused.
    int fd = ::open(t.localPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      // EISDIR gives a directory the system's own text; 0 stands for other things that are not
      // regular files, which have no matching errno.
      int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
      ::close(fd);
      if (err == 0) return t.Fail("Cannot read file: not a regular file");
      return fail(err);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > t.maxBody) {
      ::close(fd);
      t.Fail(TooLarge(t.maxBody));
      return;
    }
    t.dlTotal = size;
    t.response.resize(size);
    std::uint64_t done = 0;
    // Reads at most 1 MiB at a time, so an abort or shutdown is noticed between chunks: a 2.5 MiB
    // file takes at least three reads. A read interrupted by a signal is repeated.
    while (done < size) {
      if (t.aborted || stopping_) break;
      size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(size - done, 1 << 20));
      ssize_t n = ::read(fd, t.response.data() + done, chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        ::close(fd);
        t.response.clear();
        return fail(err);
      }
      if (n == 0) break;  // the file shrank while we read it
      done += static_cast<std::uint64_t>(n);
      t.dlNow = done;
    }
    // Cuts off the zero-filled rest when fewer bytes were read than the file's size promised.
    t.response.resize(done);
    ::close(fd);
  }

  // Handles one local read at a time, in the order sent. On stop it leaves queued reads alone;
  // Workers::Stop marks their requests done.
  void RunFiles() {
    for (;;) {
      TransferPtr t;
      {
        std::unique_lock lock(mu_);
        filesCv_.wait(lock, [&] { return stop_ || !fileQueue_.empty(); });
        if (stop_) return;
        t = std::move(fileQueue_.front());
        fileQueue_.pop_front();
      }
      if (!t->aborted) ReadLocal(*t);
      // A local body reaches the sink in one call with status 0, unlike a network body, which
      // comes in pieces with the HTTP status.
      if (t->sink && t->error.empty() && !t->sink(0, t->response)) t->Fail("the body's receiver refused it");
      if (t->sink) t->response.clear();
      t->workerDone = true;
      std::lock_guard lock(mu_);
      completed_.push_back(std::move(t));
    }
  }

  CURLM* multi_ = nullptr;
  // Guards stop_ and the lists that pass between threads: toAdd_, toAbort_, fileQueue_, toKick_
  // and completed_.
  std::mutex mu_;
  std::condition_variable filesCv_;
  bool stop_ = false;
  std::atomic<bool> stopping_{false};  // ends a long local read early
  std::deque<TransferPtr> toAdd_, toAbort_, fileQueue_;
  std::vector<std::shared_ptr<TransferQueue::Shared>> toKick_;
  std::vector<TransferPtr> completed_;
  std::unordered_map<WebRequest::Transfer*, TransferPtr> running_;  // network thread only
  std::thread net_, files_;
};

namespace {
using Driver = web::Workers::Driver;
// Null means that the process-wide Workers in Current is used.
std::atomic<web::Workers*> g_installed{nullptr};

// Main thread: requests sent and not yet published as done.
std::vector<TransferPtr>& InFlightList() {
  static std::vector<TransferPtr> list;
  return list;
}

Driver& GetDriver() {
  // The variable's address is the hook's identity, so its value does not matter. Sending a request
  // is what registers Poll and starts the workers.
  static const char kPollHook = 0;  // frame hooks belong to a runtime: once in each
  AddFrameHookOnce(&kPollHook, FramePhase::Early, [] { web::Poll(); });
  return web::Workers::Current().Running();
}

void Publish(WebRequest::Transfer& t) {
  t.pubDlNow = t.dlNow;
  t.pubDlTotal = t.dlTotal;
  t.pubUlNow = t.ulNow;
  t.pubUlTotal = t.ulTotal;
}

// Takes the transfer off the in-flight list, which may drop a reference, so the caller must hold
// another. An empty error means success.
void MarkDone(WebRequest::Transfer& t, std::string error) {
  t.state = State::Done;
  t.pubError = std::move(error);
  Publish(t);
  std::erase_if(InFlightList(), [&](const TransferPtr& p) { return p.get() == &t; });
}

const char* MethodName(WebRequest::Method m) {
  switch (m) {
    case WebRequest::Method::Get:
      return "GET";
    case WebRequest::Method::Put:
      return "PUT";
    case WebRequest::Method::Post:
      return "POST";
  }
  return "?";
}
}  // namespace

WebRequest::WebRequest(Method method, std::string url) : t_(std::make_shared<Transfer>()) {
  t_->method = method;
  t_->url = std::move(url);
  t_->owner = this;
}

// Abort tells the worker to stop. Clearing owner also covers a request destroyed by another
// request's callback while Poll still has it in its list.
WebRequest::~WebRequest() {
  Abort();
  t_->owner = nullptr;
  t_->onDone = nullptr;
}

std::unique_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::make_unique<WebRequest>(Method::Get, std::move(url));
}

std::unique_ptr<WebRequest> WebRequest::Put(std::string url, std::string_view text) {
  auto r = std::make_unique<WebRequest>(Method::Put, std::move(url));
  r->SetBody(text);
  return r;
}

std::unique_ptr<WebRequest> WebRequest::Post(std::string url, std::vector<std::uint8_t> body) {
  auto r = std::make_unique<WebRequest>(Method::Post, std::move(url));
  r->SetBody(std::move(body));
  return r;
}

// Joins encoded pairs: a = "x y" and b = "1" give "a=x%20y&b=1". An '&' or '=' inside a name or
// value is encoded and cannot split the form.
std::unique_ptr<WebRequest> WebRequest::PostForm(std::string url, const WebFormFields& fields) {
  auto r = std::make_unique<WebRequest>(Method::Post, std::move(url));
  std::string form;
  for (const auto& [name, value] : fields) {
    if (!form.empty()) form += '&';
    form += web::PercentEncode(name);
    form += '=';
    form += web::PercentEncode(value);
  }
  r->SetBody(form);
  r->SetHeader("Content-Type", "application/x-www-form-urlencoded");
  return r;
}

void WebRequest::SetBody(std::vector<std::uint8_t> body) { t_->body = std::move(body); }

void WebRequest::SetBody(std::string_view text) { t_->body.assign(text.begin(), text.end()); }

void WebRequest::SetHeader(std::string_view name, std::string_view value) {
  if (!web::IsHeaderName(name) || !web::IsHeaderValue(value))
    throw std::invalid_argument("invalid header: " + std::string(name));
  // The length test keeps longer names that merely begin with "content-type" out of this branch.
  if (StartsWithNoCase(name, "content-type") && name.size() == 12) {
    // The last Content-Type wins; drop an earlier one.
    std::erase_if(t_->headers, [](const std::string& h) { return StartsWithNoCase(h, "content-type:"); });
    t_->hasContentType = true;
  }
  // curl sends "Name;" as a header with an empty value.
  t_->headers.push_back(std::string(name) + (value.empty() ? ";" : ": " + std::string(value)));
}

// Refused after Send because the worker calls the sink without a lock. The sink runs on a worker
// thread, not on the main one.
void WebRequest::StreamBodyTo(BodySink sink) {
  if (t_->state != State::NotSent)
    throw std::logic_error("body receiver set after Send: " + web::LocationForLog(t_->url));
  t_->sink = std::move(sink);
}

void WebRequest::CheckBodyWith(BodyCheck check) {
  if (t_->state != State::NotSent) throw std::logic_error("body check set after Send: " + web::LocationForLog(t_->url));
  t_->check = std::move(check);
}

void WebRequest::AllowLocalFiles() { t_->allowLocal = true; }

// Negative values become 0, and 0 makes Send use the timeout from the settings.
void WebRequest::SetTimeout(std::chrono::milliseconds timeout) {
  t_->timeoutMs = static_cast<long>(std::max<std::int64_t>(0, timeout.count()));
}

void WebRequest::RequireHttps() { t_->requireHttps = true; }

void WebRequest::PinPublicKey(std::string pins) { t_->pins = std::move(pins); }

void WebRequest::OnDone(std::function<void(WebRequest&)> callback) { t_->onDone = std::move(callback); }

// Reads the settings, decides between network and local, and hands the transfer over. Misuse and
// malformed settings throw; a refused location does not, but fails later in Poll like a network
// error. The callback is therefore never run from inside Send.
void WebRequest::Send() {
  Transfer& t = *t_;
  if (t.state != State::NotSent) throw std::logic_error("web request sent twice: " + web::LocationForLog(t.url));
  // A malformed setting throws here, before the request counts as sent.
  t.connectTimeout = SettingSeconds("web.connect_timeout_seconds", 30);
  t.lowSpeedLimit = SettingSeconds("web.low_speed_limit", 1);
  t.lowSpeedTime = SettingSeconds("web.low_speed_seconds", 60);
  t.maxRedirects = SettingSeconds("web.max_redirects", 10);
  // The setting is in seconds and curl is given milliseconds, so 5 becomes 5000.
  if (t.timeoutMs == 0) t.timeoutMs = SettingSeconds("web.timeout_seconds", 0) * 1000;
  if (auto maxBody = Config::Find("web.max_body_bytes")) {
    auto [end, ec] = std::from_chars(maxBody->data(), maxBody->data() + maxBody->size(), t.maxBody);
    if (ec != std::errc() || end != maxBody->data() + maxBody->size())
      throw std::runtime_error("setting 'web.max_body_bytes' is not a byte count: '" + *maxBody + "'");
  }
  t.caBundle = Config::Get("web.ca_bundle");
  t.state = State::Running;

  Driver& driver = GetDriver();
  InFlightList().push_back(t_);
  std::string_view url = t.url;
  std::string refusal;
  if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) {
    t.kind = Kind::Network;
    t.https = StartsWithNoCase(url, "https://");
    if (t.requireHttps && !StartsWithNoCase(url, "https://")) refusal = "plain http refused for this request";
  } else {
    t.kind = Kind::Local;
    if (StartsWithNoCase(url, "file://")) {
      t.localPath = std::string(url.substr(7));  // verbatim: no decoding, doubled '/' is fine
    } else if (HasScheme(url) || url.empty()) {
      refusal = "unsupported protocol";
    } else {
      t.localPath = std::string(url);
    }
    if (refusal.empty() && !t.allowLocal) refusal = "local files are not readable by this request";
  }
  if (!refusal.empty()) {
    t.Fail(refusal);
    driver.CompleteNow(t_);
    return;
  }
  // Queues limit network transfers only; a local read goes straight to the file thread.
  if (t.queue && t.kind == Kind::Network)
    driver.Enqueue(t_);
  else
    driver.Start(t_);
}

void WebRequest::SendThrough(TransferQueue& queue, bool first) {
  // A request already sent keeps its queue, which the worker may be using; Send then throws.
  if (t_->state == State::NotSent) {
    t_->queue = queue.shared();
    t_->queueFirst = first;
  }
  Send();
}

TransferQueue::TransferQueue(int limit, bool pauseOnError) : s_(std::make_shared<Shared>()) {
  // At least one place, since with none the waiting transfers would never start.
  s_->limit = std::max(1, limit);
  s_->pauseOnError = pauseOnError;
}

// Waiting transfers fail at the next Poll, while running ones carry on. Aborted requests are
// already done and are skipped, as is everything once the workers have stopped. The list is
// emptied under the lock, so the worker cannot start a transfer that is being failed here.
TransferQueue::~TransferQueue() {
  std::deque<TransferPtr> left;
  {
    std::lock_guard lock(s_->mu);
    left.swap(s_->waiting);
  }
  Driver* driver = web::Workers::Current().driver();
  for (auto& t : left) {
    if (t->aborted || t->state != State::Running || !driver) continue;
    t->Fail("transfer queue closed");
    driver->CompleteNow(t);
  }
}

// Running transfers go on; Fill just starts no more until Resume.
void TransferQueue::Pause() {
  std::lock_guard lock(s_->mu);
  s_->paused = true;
}

void TransferQueue::Resume() {
  {
    std::lock_guard lock(s_->mu);
    if (!s_->paused) return;
    s_->paused = false;
  }
  if (Driver* driver = web::Workers::Current().driver()) driver->Kick(s_);
}

int TransferQueue::Running() const { return s_->running.load(); }
int TransferQueue::MostRunning() const { return s_->most.load(); }

// The request counts as done at once, without waiting for the worker. Poll later ignores a result
// that was already on its way, so OnDone is not called for an aborted request.
void WebRequest::Abort() {
  if (t_->state != State::Running) return;
  MarkDone(*t_, "Request aborted (" + web::LocationForLog(t_->url) + ")");
  t_->pubBytes.clear();
  if (auto* driver = web::Workers::Current().driver()) driver->Abort(t_);
}

void WebRequest::Release() {
  Abort();
  if (t_->state == State::NotSent || t_->workerDone) {
    t_->body.clear();
    t_->body.shrink_to_fit();
  }  // else the worker may still be sending it; it goes with the transfer
  t_->pubBytes.clear();
  t_->pubBytes.shrink_to_fit();
}

bool WebRequest::IsSent() const { return t_->state != State::NotSent; }
bool WebRequest::IsDone() const { return t_->state == State::Done; }

// Stays 0 while the total size is unknown, for example with a chunked body. 50 of 200 bytes give
// 0.25, as of the last Poll.
float WebRequest::Progress() const {
  if (t_->state == State::Done) return 1.0f;
  if (t_->pubDlTotal == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(t_->pubDlNow) / static_cast<double>(t_->pubDlTotal));
}

float WebRequest::UploadProgress() const {
  if (t_->state == State::Done) return 1.0f;
  if (t_->pubUlTotal == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(t_->pubUlNow) / static_cast<double>(t_->pubUlTotal));
}

// Once done, it counts the bytes held here, so it is 0 after TakeBytes and for a body that went to
// a sink.
std::uint64_t WebRequest::DownloadedBytes() const {
  return t_->state == State::Done ? t_->pubBytes.size() : t_->pubDlNow;
}
bool WebRequest::HasError() const { return !t_->pubError.empty(); }
const std::string& WebRequest::Error() const { return t_->pubError; }
long WebRequest::Status() const { return t_->pubStatus; }
const std::vector<std::uint8_t>& WebRequest::Bytes() const { return t_->pubBytes; }
std::string WebRequest::Text() const { return std::string(t_->pubBytes.begin(), t_->pubBytes.end()); }
std::vector<std::uint8_t> WebRequest::TakeBytes() { return std::move(t_->pubBytes); }
const std::string& WebRequest::Url() const { return t_->url; }
WebRequest::Method WebRequest::GetMethod() const { return t_->method; }

Workers::Workers() = default;

Workers::~Workers() { Stop(); }

void Workers::Start() {
  if (!driver_) driver_ = std::make_unique<Driver>();
}

// Joins the workers first, so nothing else touches the transfers below. Results that were finished
// but not yet polled go with the driver, and their requests end with the shutdown error. OnDone
// callbacks are not run.
void Workers::Stop() {
  if (!driver_) return;
  driver_.reset();  // joins the workers
  // A copy, because MarkDone erases from the list being walked, and it keeps each transfer alive
  // meanwhile.
  auto list = InFlightList();
  for (auto& t : list) t->workerDone = true;
  for (auto& t : list) MarkDone(*t, "web requests shut down (" + LocationForLog(t->url) + ")");
}

Workers::Driver& Workers::Running() {
  Start();
  return *driver_;
}

Workers& Workers::Current() {
  if (Workers* installed = g_installed.load()) return *installed;
  static Workers* process = new Workers;  // kept for the process
  return *process;
}

Workers* Workers::Install(Workers* workers) { return g_installed.exchange(workers); }

// Main thread only. Every finished request is published before the first callback runs, so a
// callback sees the others as done too. Returns how many finished, with or without a callback.
int Poll() {
  Workers::Driver* driver = Workers::Current().driver();
  if (!driver) return 0;
  auto finished = driver->TakeCompleted();
  std::vector<TransferPtr> announce;
  for (auto& t : finished) {
    if (t->state != State::Running) continue;  // aborted meanwhile
    t->pubStatus = t->status;
    t->pubBytes = std::move(t->response);
    MarkDone(*t, std::move(t->error));
    announce.push_back(t);
  }
  // Refreshes the progress of the requests still running; the finished ones have left this list.
  for (auto& t : InFlightList()) Publish(*t);
  for (auto& t : announce) {
    if (!t->onDone || !t->owner) continue;
    auto callback = t->onDone;  // the callback may replace or destroy its request
    Log::Guarded(
        [&] { return std::string("web request callback ") + MethodName(t->method) + " " + LocationForLog(t->url); },
        [&] { callback(*t->owner); });
  }
  return static_cast<int>(announce.size());
}

int InFlight() { return static_cast<int>(InFlightList().size()); }

void Shutdown() { Workers::Current().Stop(); }

namespace {
// Gives a runtime its own workers. Start remembers the workers installed before and Stop puts them
// back, so stops must come in the reverse order of starts.
class WorkersService : public RuntimeService {
 public:
  const char* Name() const override { return "web requests"; }
  void Start() override {
    previous_ = Workers::Install(&workers_);
    try {
      workers_.Start();
    } catch (...) {
      Workers::Install(previous_);  // not kept by the runtime: nothing stops it later
      throw;
    }
  }
  void Stop() noexcept override {
    Log::Guarded("Runtime.Stop(web requests)", [this] { workers_.Stop(); });
    Workers::Install(previous_);
  }

 private:
  Workers workers_;
  Workers* previous_ = nullptr;
};
}  // namespace

std::unique_ptr<RuntimeService> MakeWorkersService() { return std::make_unique<WorkersService>(); }

// Works byte by byte, so "a b" becomes "a%20b" and a two-byte UTF-8 letter becomes two escapes.
std::string PercentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string LocationForLog(std::string_view url) {
  // Local paths are verbatim: '?' and '#' belong to the file name there.
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return std::string(url);
  // The query and fragment are cut off, so values passed there stay out of logs and error texts.
  url = url.substr(0, url.find_first_of("?#"));
  // "user:password@" in the authority never reaches a log.
  const std::size_t authority = url.find("//") + 2;
  const std::size_t end = std::min(url.find('/', authority), url.size());
  // Takes the last '@' before the first '/' of the path, so a password containing '@' is removed
  // whole and an '@' in the path is left alone.
  const std::size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

bool IsHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    // strchr also finds the string's terminator, so a zero byte would pass as ok without its own
    // test.
    if (!ok || c == 0) return false;
  }
  return true;
}

bool IsHeaderValue(std::string_view value) {
  // The length is given because the zero byte would otherwise end the set after two characters.
  // Line breaks are refused since they would end the header and begin another.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace engine::web
