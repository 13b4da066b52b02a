#pragma once
// The version list: the resource version and every downloadable file with its
// digest, size and download flags, as text lines "Name,MD5,Size[,Local[,Level
// [,IsMaJia]]]" under the header "ResVersion,IsResFull". One reader for every
// copy (packaged, installed, server); it also decides which lists are sound
// enough to act on.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell::hotfix {

struct ReadResult;
struct Comparison;

struct HotFixFile {
  std::string Name;
  std::string MD5;
  std::int32_t Size = 0;
  bool Local = false;
  std::int32_t Level = 0;
  bool IsMaJia = false;
};

// One entry of a list as read: its name and digest are views into the bytes
// the list was read from, which the list keeps. Copy it out with File().
struct HotFixEntry {
  std::string_view Name;
  std::string_view MD5;
  std::int32_t Size = 0;
  bool Local = false;
  std::int32_t Level = 0;
  bool IsMaJia = false;
  std::size_t hash = 0;  // of Name, kept for lookups in other lists
  HotFixFile File() const { return {std::string(Name), std::string(MD5), Size, Local, Level, IsMaJia}; }
};

// The listed files in file order, with an index by name. A list owns one copy
// of its text; entries point into it, so reading allocates nothing per line.
class HotFixVersion {
 public:
  std::int32_t ResVersion = 0;
  bool IsResFull = false;

  HotFixVersion() = default;
  HotFixVersion(const HotFixVersion& o);
  HotFixVersion& operator=(const HotFixVersion& o);
  HotFixVersion(HotFixVersion&&) noexcept = default;
  HotFixVersion& operator=(HotFixVersion&&) noexcept = default;

  const HotFixEntry* Find(std::string_view name) const;
  // The same, for an entry of another list (its name's hash is known).
  const HotFixEntry* Find(const HotFixEntry& like) const;
  const std::vector<HotFixEntry>& ResFileByName() const { return files_; }
  std::size_t Count() const { return files_.size(); }

 private:
  friend ReadResult ReadHotFixVersion(std::string_view bytes, std::string_view logTag);
  friend Comparison CompareVersions(const HotFixVersion& installed, const HotFixVersion& server, bool playAndDown);
  // Adds unless the name is listed already (the first entry counts); the
  // entry's views must point into text_.
  bool Add(HotFixEntry& entry);
  void Reserve(std::size_t n);
  std::size_t Slot(std::string_view name, std::size_t hash) const;
  std::size_t Home(std::size_t hash) const;
  void Prefetch(std::size_t hash) const;
  static std::size_t MaxEntries();
  std::unique_ptr<char[]> text_;
  std::size_t textSize_ = 0;
  std::vector<HotFixEntry> files_;
  std::vector<std::uint32_t> slots_;  // open addressing: hash tag and index + 1, 0 empty
};

struct ReadResult {
  HotFixVersion version;
  bool damaged = false;      // a line could not be read; version is 0 and incomplete
  std::string damage;        // what and where ("line 3: ...")
  bool isMaJiaLeft = false;  // an entry had IsMaJia set
};

// A name a list may carry: a plain file name that stays inside its folder
// (not empty, not "." or "..", no "/", "\" or NUL, no leading "." so it never
// meets the downloader's partial files, no control characters).
bool IsPlainFileName(std::string_view name);

// Reads a list. Empty data is an empty list (not damage). One leading UTF-8
// byte-order mark and a "\r" before each line feed are accepted. A damaged
// line stops the reading: the entries above it are kept, the version becomes
// 0 and incomplete, and logTag + ".ReadHotFixVersion.版本文件被写坏:" + damage
// is logged as an error (no log when logTag is empty).
ReadResult ReadHotFixVersion(std::string_view bytes, std::string_view logTag);
ReadResult ReadHotFixVersion(std::span<const std::uint8_t> bytes, std::string_view logTag);

// Why a server's list must not be acted on, or "" when it may: damaged,
// empty (no header) or of another version than asked for.
std::string ServerListProblem(const ReadResult& read, std::size_t byteCount, std::int32_t expectedVersion);

// "ResVersion,False\n" and the line of a file that stays installed (five
// fields, ",1" for a skin file) or was just stored (three fields).
std::string ListHeader(std::int32_t resVersion, bool full);
void AppendStayLine(std::string& text, const HotFixFile& f);
void AppendStayLine(std::string& text, const HotFixEntry& f);
void AppendStoredLine(std::string& text, const HotFixFile& f);

// Installed against server: by name and exact digest.
struct Comparison {
  std::vector<const HotFixEntry*> stays;     // installed entries, installed order
  std::vector<const HotFixEntry*> obsolete;  // installed entries that do not stay
  std::vector<HotFixFile> blocking;          // server entries to fetch before play, server order
  std::vector<HotFixFile> background;        // server entries for play-while-downloading
};
Comparison CompareVersions(const HotFixVersion& installed, const HotFixVersion& server, bool playAndDown);

// A size as the launcher shows it: "0B", "1023B", "1.5KB", "1MB", "3.00GB".
std::string GetSizeString(double size);

// The persistent data folder as a file path: the launcher keeps it as a
// location for web requests, "file://" first on the desktop and phones.
std::string PersistentFolder();

}  // namespace shell::hotfix
