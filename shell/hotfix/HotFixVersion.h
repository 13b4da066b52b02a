#pragma once
// The version list: the resource version and every downloadable file with its
// digest, size and download flags, as text lines "Name,MD5,Size[,Local[,Level
// [,IsMaJia]]]" under the header "ResVersion,IsResFull". One reader for every
// copy (packaged, installed, server); it also decides which lists are sound
// enough to act on.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell::hotfix {

struct HotFixFile {
  std::string Name;
  std::string MD5;
  std::int32_t Size = 0;
  bool Local = false;
  std::int32_t Level = 0;
  bool IsMaJia = false;
};

// The listed files in file order, with an index by name.
class HotFixVersion {
 public:
  std::int32_t ResVersion = 0;
  bool IsResFull = false;

  // Adds unless the name is listed already (the first entry counts).
  bool Add(HotFixFile file);
  const HotFixFile* Find(std::string_view name) const;
  const std::vector<HotFixFile>& ResFileByName() const { return files_; }
  std::size_t Count() const { return files_.size(); }
  void Reserve(std::size_t n);

 private:
  std::size_t Slot(std::string_view name, std::size_t hash) const;
  void Grow();
  std::vector<HotFixFile> files_;
  std::vector<std::uint64_t> slots_;  // open addressing: hash and index + 1, 0 empty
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
void AppendStoredLine(std::string& text, const HotFixFile& f);

// Installed against server: by name and exact digest.
struct Comparison {
  std::vector<const HotFixFile*> stays;     // installed entries, installed order
  std::vector<const HotFixFile*> obsolete;  // installed entries that do not stay
  std::vector<HotFixFile> blocking;         // server entries to fetch before play, server order
  std::vector<HotFixFile> background;       // server entries for play-while-downloading
};
Comparison CompareVersions(const HotFixVersion& installed, const HotFixVersion& server, bool playAndDown);

// A size as the launcher shows it: "0B", "1023B", "1.5KB", "1MB", "3.00GB".
std::string GetSizeString(double size);

// The persistent data folder as a file path: the launcher keeps it as a
// location for web requests, "file://" first on the desktop and phones.
std::string PersistentFolder();

}  // namespace shell::hotfix
