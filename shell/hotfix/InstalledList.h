#pragma once
// The one writer of the installed version list. The update, play while
// downloading and the repair all record stored files through it (a repair
// while play-while-downloading runs shares the update's writer). Every write
// replaces the file atomically (temporary file, sync, rename), after syncing
// the folder's stored files, so the list never names a file whose bytes could
// still be lost. Records are coalesced: a write happens when it is due (at
// least `interval` after the last one) and only while the bytes written so far
// stay within twice the list's size, so a long update writes about two to three
// times the final list in all instead of once per file. A record not yet
// written is lost on a crash only as a record: its file is on disk and the next
// start adopts it by digest instead of fetching it again.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

namespace shell::hotfix {

class InstalledList {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // text: the list as it must stand now (header and the files that stay); it
  // is written at once. Throws engine::io::DiskFullError / IoError.
  InstalledList(std::filesystem::path file, std::string text);

  // Adds a record (whole lines) and writes when due. Throws as above; the
  // record stays in the text and goes out with the next write.
  void Append(std::string_view lines);
  // Writes now when anything is unwritten.
  void Flush();
  // Takes the lines of these files out of the list (they are about to be
  // fetched again) and writes at once, so the list never names them while
  // they are missing. The header stays.
  void Drop(const std::unordered_set<std::string>& names);
  // Replaces the list with other bytes (the server's own list), at once.
  void Replace(std::span<const std::uint8_t> bytes);

  const std::string& Text() const { return text_; }
  const std::filesystem::path& File() const { return file_; }
  std::uint64_t BytesWritten() const { return written_; }
  int Writes() const { return writes_; }
  bool Dirty() const { return dirty_; }

  std::chrono::milliseconds interval{250};
  Clock clock = [] { return std::chrono::steady_clock::now(); };

 private:
  void Write(std::string_view bytes);
  std::filesystem::path file_;
  std::string text_;
  bool dirty_ = false;
  std::uint64_t written_ = 0;
  int writes_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace shell::hotfix
