#include "shell/hotfix/FileFetch.h"

#include "engine/core/MainThread.h"
#include "engine/io/Digest.h"
#include "engine/io/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace shell::hotfix {

namespace fs = std::filesystem;
namespace io = engine::io;

// Digests run on a few threads of their own, not on the web layer's one
// download thread: with several large files in flight the hashing would
// otherwise set the pace of every transfer. Pieces of one file are hashed in
// order by one thread at a time.
class HashPool {
 public:
  struct Chain {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::vector<std::uint8_t>> pending;
    std::size_t pendingBytes = 0;
    bool scheduled = false;           // a pool thread owns md5 now
    std::function<void()> onDrained;  // runs once the queue is empty
    io::Md5Stream md5;                // owned by a pool thread while scheduled
  };

  static HashPool& Get() {
    static HashPool* pool = new HashPool();  // lives as long as the process
    return *pool;
  }

  // Queues piece; waits while too much of this file is unhashed.
  void Add(const std::shared_ptr<Chain>& c, std::vector<std::uint8_t> piece) {
    std::unique_lock lock(c->mu);
    c->cv.wait(lock, [&] { return c->pendingBytes < kMaxPending; });
    c->pendingBytes += piece.size();
    c->pending.push_back(std::move(piece));
    if (c->scheduled) return;
    c->scheduled = true;
    lock.unlock();
    std::lock_guard q(mu_);
    ready_.push_back(c);
    cv_.notify_one();
  }

  // True when nothing is queued; otherwise then runs once it is.
  static bool DrainedOr(const std::shared_ptr<Chain>& c, std::function<void()> then) {
    std::lock_guard lock(c->mu);
    if (!c->scheduled) return true;
    c->onDrained = std::move(then);
    return false;
  }

 private:
  static constexpr std::size_t kMaxPending = 16u << 20;

  HashPool() {
    const unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    for (unsigned i = 0; i < n; ++i) std::thread([this] { Run(); }).detach();
  }

  void Run() {
    for (;;) {
      std::shared_ptr<Chain> c;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !ready_.empty(); });
        c = std::move(ready_.front());
        ready_.pop_front();
      }
      std::function<void()> then;
      for (;;) {
        std::vector<std::uint8_t> piece;
        {
          std::lock_guard lock(c->mu);
          if (c->pending.empty()) {
            c->scheduled = false;
            then = std::move(c->onDrained);
            c->onDrained = nullptr;
            c->cv.notify_all();
            break;
          }
          piece = std::move(c->pending.front());
          c->pending.pop_front();
          c->pendingBytes -= piece.size();
          c->cv.notify_all();
        }
        c->md5.Update(piece);
      }
      if (then) then();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Chain>> ready_;
};

// The receiving end of one transfer; shared with the web layer's worker.
struct FileFetch::Sink {
  // Tiny files are hashed as they arrive, where a hand-over to the pool would
  // cost more than the digest; every other file's digest would hold up the
  // one download thread, and so every transfer behind it.
  static constexpr std::uint64_t kHashHere = 16u << 10;
  // Pieces go to the pool in batches of this size (and the rest once the body
  // is complete): one hand-over, and one wake-up of a pool thread, per batch
  // rather than per piece the socket gave.
  static constexpr std::size_t kBatch = 256u << 10;
  std::vector<std::uint8_t> batch;  // written, not yet handed to the pool

  std::mutex mu;
  int fd = -1;          // -1 until the first piece when the file starts afresh
  fs::path path;        // the partial file
  bool closed = false;  // aborted or finished: nothing more is written
  std::string listedMd5;
  std::string digest;     // once computed
  bool mismatch = false;  // the worker's check refused the body
  std::shared_ptr<HashPool::Chain> chain = std::make_shared<HashPool::Chain>();
  io::Md5Stream& md5 = chain->md5;  // the pool's while the chain is scheduled
  std::uint64_t offset = 0;         // bytes the range request asked to skip
  std::uint64_t have = 0;           // bytes in the partial file
  std::uint64_t expect = 0;
  std::uint64_t received = 0;
  bool started = false;
  bool restarted = false;  // the server ignored the range: started over
  bool tooLong = false;
  int writeErr = 0;

  bool Write(long status, std::span<const std::uint8_t> piece) {
    {
      std::lock_guard lock(mu);
      if (closed) return false;
      if (fd < 0) {
        // Opened here, on the worker, so files waiting in a queue hold no descriptor.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
          writeErr = errno;
          return false;
        }
      }
      if (!started) {
        started = true;
        if (offset > 0 && status != 206) {
          // A whole answer to a range request: the partial part is not used.
          // Nothing is queued for hashing before the first piece.
          if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
            writeErr = errno;
            return false;
          }
          md5.Reset();
          have = 0;
          restarted = true;
        }
      }
      if (have + piece.size() > expect) {
        tooLong = true;
        return false;
      }
      if (int err = io::WriteToDescriptor(fd, piece)) {
        writeErr = err;
        return false;
      }
      have += piece.size();
      received += piece.size();
      if (expect <= kHashHere) {
        md5.Update(piece);
        return true;
      }
      if (batch.capacity() == 0) batch.reserve(std::min<std::uint64_t>(kBatch, expect - have + piece.size()));
      batch.insert(batch.end(), piece.begin(), piece.end());
      if (batch.size() < kBatch && have < expect) return true;
    }
    HandOver();
    return true;
  }

  // Called on the worker only, which alone fills the batch.
  void HandOver() {
    if (batch.empty()) return;
    std::vector<std::uint8_t> out;
    if (have < expect) out.reserve(std::min<std::uint64_t>(kBatch, expect - have));
    out.swap(batch);
    HashPool::Get().Add(chain, std::move(out));
  }

  // The worker's check once the body is complete: "" or why it is refused.
  // The size always; the digest of a file hashed here (the others' digest is
  // checked on the main thread once the digest threads are done).
  std::string Check(const std::string& name) {
    std::lock_guard lock(mu);
    if (closed || tooLong) return {};
    if (expect <= kHashHere) digest = md5.FinishHex();
    if (have == expect && (expect > kHashHere || digest == listedMd5)) return {};
    mismatch = true;
    return name + ": got " + std::to_string(have) + " bytes with MD5 " + (digest.empty() ? "?" : digest) + ", listed " +
           std::to_string(expect) + " bytes " + listedMd5;
  }

  void Close() {
    std::lock_guard lock(mu);
    if (fd >= 0) ::close(fd);
    fd = -1;
    closed = true;
  }
};

std::string FileFetch::PartialName(const HotFixFile& file) {
  std::string prefix = ".dl-" + file.MD5 + "-" + std::to_string(file.Size) + "-";
  // NAME_MAX is 255 bytes on the file systems a phone uses.
  if (prefix.size() + file.Name.size() <= 255) return prefix + file.Name;
  return prefix + io::Md5Hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(file.Name.data()),
                                                           file.Name.size()));
}

fs::path FileFetch::PartialPath(const fs::path& folder, const HotFixFile& file) { return folder / PartialName(file); }

std::string FileFetch::FileUrl(const std::string& resource, const HotFixFile& file) {
  return resource + "/" + engine::web::PercentEncode(file.Name) + "_" + engine::web::PercentEncode(file.MD5);
}

FileFetch::FileFetch(fs::path folder, HotFixFile file, std::string url, Done done)
    : folder_(std::move(folder)), file_(std::move(file)), url_(std::move(url)), done_(std::move(done)) {}

FileFetch::~FileFetch() { Abort(); }

std::shared_ptr<FileFetch> FileFetch::Start(fs::path folder, HotFixFile file, std::string url, Done done,
                                            engine::web::TransferQueue* queue, bool first) {
  std::shared_ptr<FileFetch> f(new FileFetch(std::move(folder), std::move(file), std::move(url), std::move(done)));
  f->Begin(queue, first);
  return f;
}

namespace {
void RemoveQuietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

std::uint64_t FileSize(const fs::path& p, bool& exists) {
  struct stat st {};
  exists = ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return exists ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Hashes the first bytes of an open file into md5; false on a read error.
bool HashPrefix(int fd, std::uint64_t size, io::Md5Stream& md5) {
  std::uint8_t buf[1 << 16];
  std::uint64_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, buf, static_cast<size_t>(std::min<std::uint64_t>(sizeof buf, size - done)),
                        static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    md5.Update(std::span<const std::uint8_t>(buf, static_cast<size_t>(n)));
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}
}  // namespace

void FileFetch::Begin(engine::web::TransferQueue* queue, bool first) {
  auto later = [self = shared_from_this()](FetchResult r) {
    engine::MainThread::Post([self, r = std::move(r)]() mutable { self->Complete(std::move(r)); });
  };
  FetchResult r;
  if (!IsPlainFileName(file_.Name) || file_.Size < 0) {
    r.outcome = FetchOutcome::WriteError;
    r.error = "refused list entry '" + file_.Name + "'";
    return later(std::move(r));
  }
  const fs::path dest = folder_ / file_.Name;
  const fs::path partial = PartialPath(folder_, file_);
  const auto expect = static_cast<std::uint64_t>(file_.Size);
  try {
    bool exists = false;
    // Stored before, but the record of it was lost: keep it.
    if (FileSize(dest, exists) == expect && exists && io::Md5HexOfFile(dest) == file_.MD5) {
      r.outcome = FetchOutcome::Stored;
      r.adopted = true;
      RemoveQuietly(partial);
      return later(std::move(r));
    }
    sink_ = std::make_shared<Sink>();
    sink_->expect = expect;
    sink_->path = partial;
    sink_->listedMd5 = file_.MD5;
    bool partialExists = false;
    std::uint64_t have = FileSize(partial, partialExists);
    int fd = -1;
    // Its name says it was fetched for this very entry.
    if (partialExists && have <= expect) {
      fd = ::open(partial.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      if (fd >= 0 && !HashPrefix(fd, have, sink_->md5)) {
        ::close(fd);
        fd = -1;
      }
      if (fd >= 0 && ::lseek(fd, static_cast<off_t>(have), SEEK_SET) < 0) {
        ::close(fd);
        fd = -1;
      }
    }
    if (fd < 0) {
      // Nothing usable to continue: start this entry afresh. The partial
      // file is created with the first piece, or now for an empty file.
      sink_->md5.Reset();
      have = 0;
      if (partialExists) RemoveQuietly(partial);
      if (expect == 0) {
        fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) throw io::IoError(partial, "cannot create", errno);
      }
    }
    sink_->fd = fd;
    sink_->have = have;
    sink_->offset = have;
  } catch (const io::DiskFullError& e) {
    r.outcome = FetchOutcome::DiskFull;
    r.error = e.what();
    return later(std::move(r));
  } catch (const std::exception& e) {
    r.outcome = io::IsDiskFullErrno(errno) ? FetchOutcome::DiskFull : FetchOutcome::WriteError;
    r.error = e.what();
    return later(std::move(r));
  }
  if (sink_->have == expect) {
    // Everything is here already (the transfer ended just before storing).
    FetchResult whole;
    whole.outcome = FetchOutcome::Stored;
    return later(std::move(whole));  // Complete() checks and stores
  }
  request_ = engine::web::WebRequest::Get(url_);
  if (sink_->offset > 0) request_->SetHeader("Range", "bytes=" + std::to_string(sink_->offset) + "-");
  request_->StreamBodyTo(
      [sink = sink_](long status, std::span<const std::uint8_t> piece) { return sink->Write(status, piece); });
  request_->CheckBodyWith([sink = sink_, name = file_.Name] { return sink->Check(name); });
  std::weak_ptr<FileFetch> weak = weak_from_this();
  request_->OnDone([weak](engine::web::WebRequest&) {
    if (auto self = weak.lock()) self->Finished();
  });
  if (queue)
    request_->SendThrough(*queue, first);
  else
    request_->Send();
}

void FileFetch::Finished() {
  FetchResult r;
  r.outcome = FetchOutcome::Stored;
  if (request_->HasError()) {
    r.outcome = FetchOutcome::NetworkError;
    r.error = request_->Error();
    if (request_->Status() == 416) {
      // The server cannot continue this partial file: the next try starts over.
      sink_->Close();
      RemoveQuietly(PartialPath(folder_, file_));
    }
  }
  // The digest may still be catching up with the last pieces.
  std::weak_ptr<FileFetch> weak = weak_from_this();
  auto later = [weak, r]() mutable {
    engine::MainThread::Post([weak, r = std::move(r)]() mutable {
      if (auto self = weak.lock()) self->Complete(std::move(r));
    });
  };
  if (HashPool::DrainedOr(sink_->chain, later)) Complete(std::move(r));
}

void FileFetch::Complete(FetchResult r) {
  if (finished_) return;
  finished_ = true;
  const fs::path dest = folder_ / file_.Name;
  const fs::path partial = PartialPath(folder_, file_);
  if (sink_) {
    std::string digest;
    bool tooLong, restarted, mismatch;
    int writeErr;
    std::uint64_t have;
    {
      std::lock_guard lock(sink_->mu);
      tooLong = sink_->tooLong;
      restarted = sink_->restarted;
      writeErr = sink_->writeErr;
      mismatch = sink_->mismatch;
      have = sink_->have;
      r.received = sink_->received;
      r.resumed = sink_->offset > 0 && !restarted;
      if (sink_->digest.empty() && (r.outcome == FetchOutcome::Stored || tooLong))
        sink_->digest = sink_->md5.FinishHex();
      digest = sink_->digest;
    }
    sink_->Close();
    if (writeErr) {
      r.outcome = io::IsDiskFullErrno(writeErr) ? FetchOutcome::DiskFull : FetchOutcome::WriteError;
      r.error = "cannot write " + partial.string() + ": " + std::strerror(writeErr);
    } else if (tooLong || mismatch ||
               (r.outcome == FetchOutcome::Stored &&
                (have != static_cast<std::uint64_t>(file_.Size) || digest != file_.MD5))) {
      r.outcome = FetchOutcome::DigestMismatch;
      r.error = file_.Name + ": got " + (tooLong ? "more than " + std::to_string(file_.Size) : std::to_string(have)) +
                " bytes with MD5 " + (tooLong || digest.empty() ? "?" : digest) + ", listed " +
                std::to_string(file_.Size) + " bytes " + file_.MD5;
      RemoveQuietly(partial);
    } else if (r.outcome == FetchOutcome::Stored) {
      std::error_code ec;
      fs::rename(partial, dest, ec);
      if (ec) {
        r.outcome = io::IsDiskFullErrno(ec.value()) ? FetchOutcome::DiskFull : FetchOutcome::WriteError;
        r.error = "cannot store " + dest.string() + ": " + ec.message();
      }
    }
  }
  request_.reset();
  auto done = std::move(done_);
  done_ = nullptr;
  if (done) done(r);
}

void FileFetch::Abort() {
  if (finished_) return;
  finished_ = true;
  done_ = nullptr;
  if (request_) request_->Abort();
  if (sink_) sink_->Close();
}

std::uint64_t FileFetch::BytesNow() const {
  if (!sink_) return 0;
  std::lock_guard lock(sink_->mu);
  return sink_->have;
}

}  // namespace shell::hotfix
