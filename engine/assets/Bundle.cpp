/*
 * Opens bundle files or memory blocks, checks their header and index, and loads assets from them
 * on demand. Parse builds the entry list and lookup tables without reading payloads; a load then
 * reads, checks, decompresses and decodes one entry and keeps the result in that entry's slot. The
 * asynchronous calls do the slow part on one worker thread and post the result to the main thread,
 * where slots, the loaded flag and the requests are updated. Each worker task holds its own
 * reference to the bytes, so Unload may happen while it runs.
 */
#include "engine/assets/Bundle.h"

#include "engine/assets/ByteReader.h"
#include "engine/core/MainThread.h"
#include "engine/io/Crc32c.h"
#include "engine/io/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace engine::assets {

namespace {
constexpr std::uint8_t kMagic[4] = {'R', 'T', 'B', 'N'};
// Magic 4, version 2, flags 2, entry count 4, index size 4 and bundle size 8 bytes.
constexpr std::size_t kHeaderSize = 24;
// An entry with two empty strings: two 2-byte lengths, type 1, compression 1, reserved 2, three
// 8-byte numbers and a 4-byte checksum.
constexpr std::size_t kMinEntrySize = 36;
// Limits the index to 64 MiB, so a damaged size field cannot ask for a huge allocation.
constexpr std::uint64_t kMaxIndexSize = 64ull << 20;
}  // namespace

BundleError::BundleError(std::string bundle, std::uint64_t offset, const std::string& problem)
    : std::runtime_error(bundle + ": " + problem + " at byte " + std::to_string(offset)), bundle_(std::move(bundle)) {}

BundleError::BundleError(std::string bundle, const std::string& problem)
    : std::runtime_error(bundle + ": " + problem), bundle_(std::move(bundle)) {}

// Changes only A to Z, independent of locale; bytes of non-ASCII UTF-8 characters stay as they
// are. Parse and Find must both use it, or lookups would miss their keys.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Where a container's bytes come from; Read is safe from any thread.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Absolute offset of container byte 0 inside the file (for messages).
  virtual std::uint64_t base() const = 0;
  // Reads exactly out.size() bytes at container offset off; false if short.
  virtual bool Read(std::uint64_t off, std::span<std::uint8_t> out) const = 0;
};

namespace {

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::uint64_t base() const override { return 0; }
  bool Read(std::uint64_t off, std::span<std::uint8_t> out) const override {
    // Checking off first keeps the subtraction from wrapping: with 100 bytes, offset 90 and 20
    // wanted, 20 exceeds the 10 left and the read fails.
    if (off > bytes_.size() || out.size() > bytes_.size() - off) return false;
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + off, out.size());
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Keeps the file open for the bundle's life and reads with pread, so a file
// replaced by path meanwhile does not change what this bundle reads.
class FileSource : public ByteSource {
 public:
  FileSource(const std::filesystem::path& file, std::uint64_t offset) : offset_(offset) {
    std::uint64_t total = 0;
    try {
      // Never blocks in open(): a FIFO in place of a bundle is refused at once.
      fd_ = io::OpenRegularFile(file, &total);
    } catch (const io::IoError& e) {
      throw BundleError(file.string(), e.error() ? std::string("cannot open: ") + std::strerror(e.error())
                                                 : std::string("not a regular file"));
    }
    if (offset > total) {
      ::close(fd_);
      throw BundleError(file.string(), total, "file is shorter than the bundle offset " + std::to_string(offset));
    }
    // Runs to the end of the file, which may be past the end of the bundle; Parse compares it with
    // the size in the header.
    size_ = total - offset;
  }
  ~FileSource() override { ::close(fd_); }
  std::uint64_t size() const override { return size_; }
  std::uint64_t base() const override { return offset_; }
  bool Read(std::uint64_t off, std::span<std::uint8_t> out) const override {
    if (off > size_ || out.size() > size_ - off) return false;
    std::size_t done = 0;
    while (done < out.size()) {
      // pread takes its position as an argument and leaves the descriptor's own position alone, so
      // parallel reads do not disturb each other. It may return fewer bytes than asked, hence the
      // loop.
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset_ + off + done));
      if (n < 0 && errno == EINTR) continue;
      // Zero means the end of the file, as when it was shortened after opening; that counts as a
      // failed read.
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
  std::uint64_t offset_;
  std::uint64_t size_ = 0;
};

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
// Names of the open bundles. Hold RegistryMutex for every access, since opening, unloading and
// destroying a bundle all touch it.
std::unordered_multiset<std::string>& Registry() {
  static std::unordered_multiset<std::string> r;
  return r;
}

// One thread with a queue, started by the first Run. Tasks run one at a time in the order they
// were queued. Destruction finishes the tasks still waiting, then joins the thread.
class Worker {
 public:
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Run(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    // The lock is held, so two first callers cannot both start a thread. The new thread waits for
    // the lock before it looks at the queue.
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    queue_.push_back(std::move(work));
    cv_.notify_one();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        // An empty queue after the wait means stop was requested. Testing the queue and not stop_
        // is what lets the remaining tasks finish.
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs without the lock, so a task may queue another. An exception leaving a task would end
      // the program, which is why the tasks below turn load failures into text.
      work();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

// Rethrows the stored exception to get at its message, so that a catch-all handler on the worker
// can pass the failure on as a string.
std::string ErrorText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

void RunOnAssetWorker(std::function<void()> work) {
  static Worker worker;
  worker.Run(std::move(work));
}

Bundle::Bundle(Private, std::shared_ptr<ByteSource> source, std::string label)
    : source_(std::move(source)), label_(std::move(label)) {}

Bundle::~Bundle() {
  // Unload clears the flag when it removes the name, so the name is taken out only once.
  if (registered_) {
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(name_);
    if (it != Registry().end()) Registry().erase(it);
  }
}

// Validates the header and index and builds the entry tables. It leaves the registry alone, so it
// can run on the worker; Register follows separately. Error positions include the source's base,
// so they are offsets in the file even when the bundle starts in the middle of it.
std::shared_ptr<Bundle> Bundle::Parse(std::shared_ptr<ByteSource> source, std::string label) {
  auto b = std::make_shared<Bundle>(Private{}, source, label);
  const std::uint64_t base = source->base();
  const std::uint64_t avail = source->size();
  // One read for the header and, usually, the whole index behind it.
  std::uint8_t first[2048];
  const std::size_t firstSize = static_cast<std::size_t>(std::min<std::uint64_t>(avail, sizeof first));
  const std::uint8_t* head = first;
  // The length test comes first and also ensures that the whole header lies inside the bytes just
  // read.
  if (avail < kHeaderSize || !source->Read(0, {first, firstSize})) {
    throw BundleError(
        label, base,
        "truncated header (" + std::to_string(avail) + " bytes, need " + std::to_string(kHeaderSize) + ")");
  }
  ByteReader h({head, kHeaderSize}, base);
  if (!std::equal(kMagic, kMagic + 4, h.Bytes(4, "magic").begin()))
    throw BundleError(label, base, "not a bundle (bad magic)");
  std::uint16_t version = h.U16("version");
  if (version != kBundleFormatVersion) {
    throw BundleError(label, base + 4, "unsupported bundle format version " + std::to_string(version));
  }
  b->flags_ = h.U16("flags");
  // An unknown flag is refused instead of ignored, since the rest of the data could depend on it.
  if ((b->flags_ & ~kBundleFlagScene) != 0) throw BundleError(label, base + 6, "unknown bundle flags");
  std::uint32_t count = h.U32("entry count");
  std::uint32_t indexSize = h.U32("index size");
  std::uint64_t total = h.U64("bundle size");
  // Extra bytes after the bundle are accepted; from here on total, not avail, is the limit for
  // payloads.
  if (total > avail) {
    throw BundleError(
        label, base + 16,
        "truncated: header says " + std::to_string(total) + " bytes, " + std::to_string(avail) + " present");
  }
  // The sum is taken in 64 bits, so a large index size cannot wrap round and pass.
  if (indexSize > kMaxIndexSize || kHeaderSize + static_cast<std::uint64_t>(indexSize) > total) {
    throw BundleError(label, base + 12, "index size " + std::to_string(indexSize) + " out of range");
  }
  // Checked before entries are reserved: an index of 72 bytes allows a count of at most 2.
  if (count > indexSize / kMinEntrySize) {
    throw BundleError(label, base + 8, "entry count " + std::to_string(count) + " does not fit the index");
  }
  std::vector<std::uint8_t> index(indexSize);
  // The first read brought up to 2024 index bytes behind the 24-byte header. For an index of 3000
  // bytes, the remaining 976 are read from offset 2048.
  const std::size_t have = std::min<std::size_t>(indexSize, firstSize - kHeaderSize);
  if (have) std::memcpy(index.data(), first + kHeaderSize, have);
  if (have < indexSize && !source->Read(kHeaderSize + have, std::span(index).subspan(have)))
    throw BundleError(label, base + kHeaderSize, "cannot read index");
  const std::uint64_t payloadStart = kHeaderSize + indexSize;
  try {
    ByteReader r(index, base + kHeaderSize);
    b->name_ = r.Str16("bundle name");
    b->entries_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      // Entry errors point at the start of the entry, whichever of its fields is wrong.
      const std::uint64_t at = r.offset();
      BundleEntry e;
      e.path = r.Str16("asset path");
      e.name = r.Str16("asset name");
      std::uint8_t type = r.U8("asset type");
      std::uint8_t comp = r.U8("compression");
      std::uint16_t reserved = r.U16("reserved");
      e.offset = r.U64("payload offset");
      e.storedSize = r.U64("stored size");
      e.size = r.U64("size");
      e.crc = r.U32("crc");
      if (e.path.empty()) throw ParseError(at, "entry " + std::to_string(i) + " has an empty asset path");
      if (!IsKnownStoredType(type))
        throw ParseError(at, "asset " + e.path + " has unknown type " + std::to_string(type));
      if (comp > 1) throw ParseError(at, "asset " + e.path + " has unknown compression " + std::to_string(comp));
      if (reserved != 0) throw ParseError(at, "asset " + e.path + " has non-zero reserved bits");
      e.type = static_cast<AssetType>(type);
      e.compression = static_cast<Compression>(comp);
      if (e.offset < payloadStart) {
        throw ParseError(at, "asset " + e.path + " payload offset " + std::to_string(e.offset) +
                                 " points into the header or index (payloads start at " + std::to_string(payloadStart) +
                                 ")");
      }
      // Comparing with the space left after the offset avoids the overflow that offset plus size
      // could cause.
      if (e.offset > total || e.storedSize > total - e.offset) {
        throw ParseError(at, "asset " + e.path + " payload lies outside the bundle");
      }
      // Limits the buffer that ReadPayloadFrom later allocates for the decompressed asset.
      if (e.size > kMaxAssetBytes) throw ParseError(at, "asset " + e.path + " is too large");
      if (e.compression == Compression::None && e.size != e.storedSize) {
        throw ParseError(at, "asset " + e.path + " sizes disagree");
      }
      std::string key = LowerAscii(e.path);
      // Paths differing only in ASCII case count as duplicates, because Find ignores that case.
      if (!b->byPath_.emplace(key, i).second) throw ParseError(at, "duplicate asset path " + e.path);
      // The result is ignored on purpose of lookup by path: entries may share a short name and
      // stay reachable by their paths.
      b->byName_.emplace(LowerAscii(e.name), i);
      b->entries_.push_back(std::move(e));
    }
    if (r.remaining() != 0) throw ParseError(r.offset(), "unexpected bytes after the index");
  } catch (const ParseError& e) {
    throw BundleError(label, e.offset(), e.what());
  }
  // One slot per entry, at the same index. An empty slot means the entry is not loaded.
  b->loadedObjects_.resize(b->entries_.size());
  return b;
}

// Claims the bundle's name. A bundle without a name is not listed and cannot clash. The check and
// the insertion share one lock, so two bundles cannot both take a name.
void Bundle::Register() {
  if (name_.empty()) return;
  std::lock_guard lock(RegistryMutex());
  if (Registry().count(name_) != 0) throw BundleError(label_, "bundle " + name_ + " is already open");
  Registry().insert(name_);
  // Set only after success: a bundle refused for a clash must not remove the other bundle's name
  // when it is destroyed.
  registered_ = true;
}

std::vector<std::string> Bundle::OpenBundleNames() {
  std::lock_guard lock(RegistryMutex());
  return {Registry().begin(), Registry().end()};
}

std::shared_ptr<Bundle> Bundle::OpenFile(const std::filesystem::path& file, std::uint64_t offset) {
  auto b = Parse(std::make_shared<FileSource>(file, offset), file.string());
  b->Register();
  return b;
}

std::shared_ptr<Bundle> Bundle::OpenMemory(std::vector<std::uint8_t> bytes, std::string label) {
  auto b = Parse(std::make_shared<MemorySource>(std::move(bytes)), std::move(label));
  b->Register();
  return b;
}

// Hands a bundle parsed on the worker (or its error) to the main thread.
void Bundle::PublishOpen(std::shared_ptr<BundleOpenRequest> req, std::shared_ptr<Bundle> b, std::string error) {
  MainThread::Post([req, b, error]() mutable {
    if (b) {
      try {
        // A name clash shows up only here, so a bundle that parsed well can still end as an error
        // in the request.
        b->Register();
        req->bundle_ = std::move(b);
      } catch (const std::exception& e) {
        req->error_ = e.what();
      }
    } else {
      req->error_ = error;
    }
    // Set last, once the bundle or the error is in place.
    req->done_ = true;
  });
}

// Returns at once. Failures to open or parse are not thrown to the caller but arrive as the
// request's error text.
std::shared_ptr<BundleOpenRequest> Bundle::OpenFileAsync(const std::filesystem::path& file, std::uint64_t offset) {
  auto req = std::shared_ptr<BundleOpenRequest>(new BundleOpenRequest());
  RunOnAssetWorker([req, file, offset] {
    std::shared_ptr<Bundle> b;
    std::string error;
    try {
      b = Parse(std::make_shared<FileSource>(file, offset), file.string());
    } catch (...) {
      error = ErrorText(std::current_exception());
    }
    PublishOpen(req, std::move(b), std::move(error));
  });
  return req;
}

std::shared_ptr<BundleOpenRequest> Bundle::OpenMemoryAsync(std::vector<std::uint8_t> bytes, std::string label) {
  auto req = std::shared_ptr<BundleOpenRequest>(new BundleOpenRequest());
  // std::function needs a copyable callable, and copying the task would copy the bytes. The shared
  // pointer keeps them in one place until the task moves them out, which works because it runs
  // once.
  auto shared = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  RunOnAssetWorker([req, shared, label] {
    std::shared_ptr<Bundle> b;
    std::string error;
    try {
      b = Parse(std::make_shared<MemorySource>(std::move(*shared)), label);
    } catch (...) {
      error = ErrorText(std::current_exception());
    }
    PublishOpen(req, std::move(b), std::move(error));
  });
  return req;
}

const std::string& Bundle::MainAssetPath() const {
  // Static because the function returns a reference, which must stay valid for scenes and empty
  // bundles too.
  static const std::string kNone;
  return IsScene() || entries_.empty() ? kNone : entries_.front().path;
}

std::vector<std::string> Bundle::AllAssetNames() const {
  std::vector<std::string> names;
  if (IsScene()) return names;
  names.reserve(entries_.size());
  for (const auto& e : entries_) names.push_back(e.path);
  return names;
}

// Tries the full path first and the short name second, so a path match wins over another entry's
// name. Both ignore ASCII case. Returns -1 when neither matches.
int Bundle::Find(std::string_view path) const {
  std::string key = LowerAscii(path);
  auto it = byPath_.find(key);
  if (it != byPath_.end()) return static_cast<int>(it->second);
  it = byName_.find(key);
  if (it != byName_.end()) return static_cast<int>(it->second);
  return -1;
}

std::vector<std::uint8_t> Bundle::ReadPayload(std::size_t i) const {
  if (!source_) throw BundleError(label_, "bundle is unloaded");
  return ReadPayloadFrom(*source_, i);
}

// Takes the source as an argument instead of using source_, which Unload resets: a worker task
// passes the reference it holds.
std::vector<std::uint8_t> Bundle::ReadPayloadFrom(const ByteSource& source, std::size_t i) const {
  const BundleEntry& e = entries_.at(i);
  const std::uint64_t at = source.base() + e.offset;
  std::vector<std::uint8_t> stored(e.storedSize);
  if (!source.Read(e.offset, stored)) throw BundleError(label_, at, "cannot read asset " + e.path);
  // The checksum covers the stored bytes, so damage is found before zstd sees them.
  if (io::Crc32c(stored) != e.crc) throw BundleError(label_, at, "checksum mismatch in asset " + e.path);
  if (e.compression == Compression::None) return stored;
  unsigned long long frame = ZSTD_getFrameContentSize(stored.data(), stored.size());
  if (frame == ZSTD_CONTENTSIZE_UNKNOWN) {
    throw BundleError(
        label_, at, "compressed asset " + e.path + " has a zstd frame without its content size (write frames with it)");
  }
  if (frame == ZSTD_CONTENTSIZE_ERROR)
    throw BundleError(label_, at, "compressed asset " + e.path + " is not a zstd frame");
  // The frame's own size must agree with the index before the output buffer is allocated from it.
  if (frame != e.size) {
    throw BundleError(label_, at,
                      "compressed asset " + e.path + ": its zstd frame holds " + std::to_string(frame) +
                          " bytes, the index says " + std::to_string(e.size));
  }
  std::vector<std::uint8_t> out(e.size);
  std::size_t n = ZSTD_decompress(out.data(), out.size(), stored.data(), stored.size());
  // The length is compared again because the frame header only declares a size; n is what was
  // really written.
  if (ZSTD_isError(n) || n != e.size) {
    throw BundleError(
        label_, at,
        "cannot decompress asset " + e.path + ": " + (ZSTD_isError(n) ? ZSTD_getErrorName(n) : "size mismatch"));
  }
  return out;
}

// Runs on the worker as well as the main thread. It uses only the given source, the entries and
// the label, and leaves the slots to Publish.
std::vector<AssetPtr> Bundle::DecodeEntry(const ByteSource& source, std::size_t i) const {
  const BundleEntry& e = entries_[i];
  auto payload = ReadPayloadFrom(source, i);
  try {
    return DecodeAsset(e.type, e.path, e.name, std::move(payload), label_ + ": asset " + e.path);
  } catch (const AssetFormatError& x) {
    throw BundleError(label_, source.base() + e.offset, x.what());
  }
}

// The first result stays. When a direct load finishes while the worker decodes the same entry, the
// later copy is dropped, so callers share the same objects.
const std::vector<AssetPtr>& Bundle::Publish(std::size_t i, std::vector<AssetPtr> objects) {
  auto& slot = loadedObjects_[i];
  if (slot.empty()) slot = std::move(objects);
  return slot;
}

const std::vector<AssetPtr>& Bundle::LoadEntry(std::size_t i) {
  if (!loadedObjects_[i].empty()) return loadedObjects_[i];
  // Dereferences source_, so callers must check loaded_ first.
  return Publish(i, DecodeEntry(*source_, i));
}

// Null means unloaded or not found; a damaged asset throws instead. The first object is the main
// one, so an atlas path gives the atlas and not one of its sprites.
AssetPtr Bundle::LoadAsset(std::string_view path) {
  if (!loaded_) return nullptr;
  int i = Find(path);
  if (i < 0) return nullptr;
  const auto& objs = LoadEntry(static_cast<std::size_t>(i));
  return objs.empty() ? nullptr : objs.front();
}

std::vector<AssetPtr> Bundle::LoadAllAssets() { return LoadAllAssets(AssetType::Object); }

std::vector<AssetPtr> Bundle::LoadAllAssets(AssetType type) {
  std::vector<AssetPtr> out;
  if (!loaded_) return out;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // Entries are loaded whatever their type, and the filter looks at the objects, because an
    // atlas entry also yields sprites.
    for (const auto& o : LoadEntry(i)) {
      if (o->IsA(type)) out.push_back(o);
    }
  }
  return out;
}

std::shared_ptr<AssetRequest> Bundle::LoadAssetAsync(std::string_view path) {
  auto req = std::shared_ptr<AssetRequest>(new AssetRequest());
  int i = loaded_ ? Find(path) : -1;
  if (i < 0 || !loadedObjects_[static_cast<std::size_t>(i)].empty()) {
    // Absent or already loaded: still answered at the next drain, never inside this call.
    std::vector<AssetPtr> objs;
    if (i >= 0) objs = loadedObjects_[static_cast<std::size_t>(i)];
    auto self = shared_from_this();
    MainThread::Post([req, self, objs = std::move(objs)]() mutable {
      // Checked again because Unload may have run between the call and this task.
      if (self->loaded_ && !objs.empty()) req->assets_.push_back(objs.front());
      req->done_ = true;
    });
    return req;
  }
  auto self = shared_from_this();
  // Keeps the bytes readable if Unload resets source_ before the worker gets to them; self does
  // the same for the bundle.
  auto src = source_;
  std::size_t idx = static_cast<std::size_t>(i);
  RunOnAssetWorker([req, self, src, idx] {
    std::vector<AssetPtr> objs;
    std::string error;
    try {
      objs = self->DecodeEntry(*src, idx);
    } catch (...) {
      error = ErrorText(std::current_exception());
    }
    MainThread::Post([req, self, idx, objs = std::move(objs), error]() mutable {
      if (!error.empty()) {
        req->error_ = error;
      } else if (!self->loaded_) {
        req->error_ = self->label_ + ": bundle was unloaded while loading";
      } else {
        const auto& kept = self->Publish(idx, std::move(objs));
        if (!kept.empty()) req->assets_.push_back(kept.front());
      }
      req->done_ = true;
    });
  });
  return req;
}

std::shared_ptr<AssetRequest> Bundle::LoadAllAssetsAsync(AssetType type) {
  auto req = std::shared_ptr<AssetRequest>(new AssetRequest());
  auto self = shared_from_this();
  std::vector<std::size_t> todo;
  // The list is made before the task is queued, as the worker must not look at the slots. For an
  // unloaded bundle it stays empty, so the null source is never used.
  if (loaded_) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (loadedObjects_[i].empty()) todo.push_back(i);
    }
  }
  auto src = source_;
  RunOnAssetWorker([req, self, src, todo, type] {
    std::vector<std::pair<std::size_t, std::vector<AssetPtr>>> decoded;
    std::string error;
    try {
      // One failing entry ends the loop, and then none of the decoded objects are published.
      for (std::size_t i : todo) decoded.emplace_back(i, self->DecodeEntry(*src, i));
    } catch (...) {
      error = ErrorText(std::current_exception());
    }
    MainThread::Post([req, self, decoded = std::move(decoded), error, type]() mutable {
      if (!error.empty()) {
        req->error_ = error;
      } else if (self->loaded_) {
        for (auto& [i, objs] : decoded) self->Publish(i, std::move(objs));
        // Walks all slots and not just the new ones, so objects loaded earlier are included and
        // the result follows entry order.
        for (const auto& slot : self->loadedObjects_) {
          for (const auto& o : slot) {
            if (o->IsA(type)) req->assets_.push_back(o);
          }
        }
      }
      req->done_ = true;
    });
  });
  return req;
}

// A second call does nothing. With the argument false, objects held elsewhere keep their data and
// merely leave the slots; with true they are destroyed while the slots still list them.
void Bundle::Unload(bool unloadAllLoadedObjects) {
  if (!loaded_) return;
  loaded_ = false;
  if (unloadAllLoadedObjects) {
    for (auto& slot : loadedObjects_) {
      for (auto& o : slot) o->Destroy();
    }
  }
  loadedObjects_.assign(loadedObjects_.size(), {});
  // Frees the name now, so the same bundle can be opened again even while this object is still
  // referenced.
  if (registered_) {
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(name_);
    if (it != Registry().end()) Registry().erase(it);
    registered_ = false;
  }
  // Drops just this reference; the file or memory is released when the last worker task using it
  // ends.
  source_.reset();
}

}  // namespace engine::assets
