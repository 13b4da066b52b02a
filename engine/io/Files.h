#pragma once
// Whole-file reads and writes with errors that name the file, atomic replace,
// full-disk detection and the containment check for names from outside.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::io {

namespace fs = std::filesystem;

class IoError : public std::runtime_error {
 public:
  IoError(const fs::path& path, const std::string& what, int err = 0);
  const fs::path& path() const { return path_; }
  int error() const { return err_; }

 private:
  fs::path path_;
  int err_;
};

// The device holding the file is full (or the quota is used up).
class DiskFullError : public IoError {
 public:
  using IoError::IoError;
};

// A name from outside would leave the folder it must stay in.
class UnsafePathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool IsDiskFullErrno(int err);

// Opens a file for reading without ever blocking in open() (a FIFO or a
// device in place of a file), and refuses anything but a regular file with
// IoError "not a regular file". Returns the descriptor; the caller closes it.
// size, when given, receives the file's size.
int OpenRegularFile(const fs::path& path, std::uint64_t* size = nullptr);

// Regular files only (see OpenRegularFile).
std::vector<std::uint8_t> ReadFile(const fs::path& path);
std::string ReadText(const fs::path& path);
bool Exists(const fs::path& path);

// Writes to a temporary file in the same folder, syncs it and renames it over
// path: readers see the old file or the new one, never a part. On failure the
// old file is untouched and the temporary file removed; a full disk throws
// DiskFullError. Creates missing parent folders. The temporary file is always
// a new file (created exclusively, never through a link), so nothing planted
// at its name can redirect the write.
void WriteFileAtomic(const fs::path& path, std::span<const std::uint8_t> bytes);
void WriteFileAtomic(const fs::path& path, std::string_view text);

// Several files replaced together: each is written and synced to its own
// temporary file first (as WriteFileAtomic does), and only Commit renames
// them, in the order they were staged. A failure while staging leaves every
// old file as it was; the destructor removes what was never committed.
class AtomicFileSet {
 public:
  AtomicFileSet() = default;
  AtomicFileSet(const AtomicFileSet&) = delete;
  AtomicFileSet& operator=(const AtomicFileSet&) = delete;
  ~AtomicFileSet();
  void Stage(const fs::path& path, std::span<const std::uint8_t> bytes);
  void Commit();

 private:
  std::vector<std::pair<fs::path, fs::path>> staged_;  // target, temporary file
};

// Writes all of bytes to an open descriptor (the same write loop and test
// seam as the functions above). Returns 0 or the errno of the failure.
int WriteToDescriptor(int fd, std::span<const std::uint8_t> bytes);

// Plain write (create or truncate), for data that may be lost on a crash.
void WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes);

// The regular files directly inside folder (no recursion), sorted by name.
std::vector<fs::path> ListFiles(const fs::path& folder);

// folder / name, where name comes from outside (a server list, a script).
// Refuses empty names, absolute names, NUL bytes and any ".." component, so
// the result always lies inside folder. Throws UnsafePathError naming it.
fs::path ContainedPath(const fs::path& folder, std::string_view name);
bool IsContainedName(std::string_view name);

// Test seam: after `bytes` more bytes written through this module, writes
// fail as if the disk were full. Negative disables it.
void InjectDiskFullAfter(long long bytes);
// Test seam: the first temporary name WriteFileAtomic tries is path + suffix
// (empty: the usual unpredictable name).
void InjectTempSuffix(std::string suffix);

}  // namespace engine::io
