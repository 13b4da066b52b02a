/*
 * Reads and writes whole files through POSIX descriptors and turns failures into exceptions that
 * carry the path and the errno. The atomic and the plain writers both send their bytes through
 * WriteAll, where the simulated full disk also takes effect. An atomic write is WriteTemporary, a
 * rename and a folder sync; AtomicFileSet splits these, with Stage doing the first and Commit the
 * rest. Throw picks DiskFullError or IoError from the errno, so callers save errno before any
 * cleanup call can change it.
 */
#include "engine/io/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

namespace engine::io {
namespace {
// Bytes the simulated disk still accepts, shared by the whole process; negative means no limit.
std::atomic<long long> g_failAfter{-1};
std::atomic<unsigned> g_tempCounter{0};

std::string Describe(const std::string& what, int err) {
  if (err == 0) return what;
  return what + ": " + std::strerror(err);
}

// One write(2) loop with the fault seam; returns errno or 0.
int WriteAll(int fd, const std::uint8_t* data, size_t size) {
  while (size > 0) {
    size_t chunk = size;
    long long budget = g_failAfter.load();
    // With a budget of 10 and 25 bytes to write, the first pass is cut to 10 bytes and the second
    // returns ENOSPC, so the file is left part-written as on a real full disk.
    if (budget >= 0) {
      if (budget == 0) return ENOSPC;
      chunk = std::min<size_t>(chunk, static_cast<size_t>(budget));
      g_failAfter.fetch_sub(static_cast<long long>(chunk));
    }
    ssize_t n = ::write(fd, data, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may accept fewer bytes than asked; the loop goes on from the first one not taken.
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

[[noreturn]] void Throw(const fs::path& path, const std::string& what, int err) {
  if (IsDiskFullErrno(err)) throw DiskFullError(path, what + " (disk full)", err);
  throw IoError(path, what, err);
}

std::string& TempSuffixForTests() {
  static std::string suffix;
  return suffix;
}

// A 24-bit random part for temporary names. The generator is shared and not thread-safe, hence the
// lock.
unsigned TempSalt() {
  static std::mt19937 rng{std::random_device{}()};
  static std::mutex m;
  std::lock_guard lock(m);
  return rng() & 0xFFFFFF;
}

void EnsureParent(const fs::path& path) {
  auto parent = path.parent_path();
  // A bare file name has no parent part and lands in the current directory, so there is nothing to
  // create.
  if (parent.empty()) return;
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) Throw(parent, "cannot create folder", ec.value());
}
}  // namespace

IoError::IoError(const fs::path& path, const std::string& what, int err)
    : std::runtime_error(path.string() + ": " + Describe(what, err)), path_(path), err_(err) {}

bool IsDiskFullErrno(int err) { return err == ENOSPC || err == EDQUOT; }

int OpenRegularFile(const fs::path& path, std::uint64_t* size) {
  // O_NOCTTY keeps a terminal device found at this path from becoming the process's controlling
  // terminal.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) Throw(path, "cannot open", errno);
  struct stat st {};
  // The test looks at the open descriptor, not the path, so the file checked is the file later
  // read even if the name is replaced in between.
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    Throw(path, "cannot open", err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    Throw(path, "not a regular file", 0);
  }
  // O_NONBLOCK stays: it changes nothing for a regular file.
  if (size) *size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  int fd = OpenRegularFile(path);
  std::vector<std::uint8_t> out;
  std::uint8_t buf[65536];
  // Reads until read returns 0 instead of relying on the size from fstat, so a file that grows or
  // shrinks meanwhile is still taken to its end.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      Throw(path, "cannot read", err);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

std::string ReadText(const fs::path& path) {
  auto bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// A path that cannot be examined, for instance for lack of permission, also reads as false.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

namespace {
// Writes bytes to a new temporary file beside path and syncs it; returns its name.
fs::path WriteTemporary(const fs::path& path, std::span<const std::uint8_t> bytes) {
  EnsureParent(path);
  fs::path temp;
  int fd = -1;
  // O_EXCL fails on any existing name, a symbolic link included: a name
  // planted in advance is skipped, never written through.
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = path;
    if (attempt == 0 && !TempSuffixForTests().empty()) {
      temp += TempSuffixForTests();
    } else {
      temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter++) + "-" +
              std::to_string(TempSalt());
    }
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Only a name collision is retried, with a new counter and salt; after 101 tries, or at once
    // for another error, it gives up.
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) Throw(path, "cannot create temporary file", errno);
  }
  int err = WriteAll(fd, bytes.data(), bytes.size());
  // The data must be on disk before the caller renames; otherwise a crash could leave the new name
  // pointing at an empty or partial file.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // close can report a delayed write error. The first error is the one kept.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    Throw(path, "cannot write", err);
  }
  return temp;
}

// Best effort: the rename has already happened, so a folder that cannot be opened or synced is not
// reported.
void SyncFolder(const fs::path& path) {
  auto parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  int dfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}
}  // namespace

void WriteFileAtomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::path temp = WriteTemporary(path, bytes);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    Throw(path, "cannot write", err);
  }
  // Make the rename itself durable.
  SyncFolder(path);
}

AtomicFileSet::~AtomicFileSet() {
  for (const auto& [path, temp] : staged_) ::unlink(temp.c_str());
}

void AtomicFileSet::Stage(const fs::path& path, std::span<const std::uint8_t> bytes) {
  staged_.emplace_back(path, WriteTemporary(path, bytes));
}

// Renames run one by one, so the set as a whole is not atomic: if the third of five fails, the
// first two targets stay replaced. Those two leave the list, and the destructor unlinks the
// temporary files of the other three.
void AtomicFileSet::Commit() {
  for (std::size_t i = 0; i < staged_.size(); ++i) {
    const auto& [path, temp] = staged_[i];
    if (::rename(temp.c_str(), path.c_str()) != 0) {
      int err = errno;
      staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(i));
      Throw(path, "cannot write", err);
    }
  }
  if (!staged_.empty()) SyncFolder(staged_.back().first);
  staged_.clear();
}

void WriteFileAtomic(const fs::path& path, std::string_view text) {
  WriteFileAtomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// O_TRUNC empties the target before the first byte is written, so a failure midway leaves a
// partial file and the old content is gone.
void WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  EnsureParent(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Throw(path, "cannot create", errno);
  int err = WriteAll(fd, bytes.data(), bytes.size());
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) Throw(path, "cannot write", err);
}

std::vector<fs::path> ListFiles(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) out.push_back(it->path());
  }
  // A folder that does not exist counts as empty; other failures throw.
  if (ec && ec != std::errc::no_such_file_or_directory) Throw(folder, "cannot list", ec.value());
  std::sort(out.begin(), out.end());
  return out;
}

bool IsContainedName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  // Compares whole components, so "a..b" passes while "a/../b" is refused even though it would
  // resolve inside the folder. With <= a trailing slash yields one last empty component, which is
  // harmless.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

fs::path ContainedPath(const fs::path& folder, std::string_view name) {
  // The message shows the name only up to its first NUL byte.
  if (!IsContainedName(name))
    throw UnsafePathError("refused name '" + std::string(name.substr(0, name.find('\0'))) + "': it would leave " +
                          folder.string());
  // With ".." already refused, normalising only tidies the name: "a/.//b" becomes "a/b".
  return folder / fs::path(std::string(name)).lexically_normal();
}

int WriteToDescriptor(int fd, std::span<const std::uint8_t> bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

void InjectDiskFullAfter(long long bytes) { g_failAfter.store(bytes); }

void InjectTempSuffix(std::string suffix) { TempSuffixForTests() = std::move(suffix); }

}  // namespace engine::io
