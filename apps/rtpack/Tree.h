#pragma once
// The resource server's side of a package: its version list read back, the
// served tree (the list under "<list>_<version>", every file under
// "<name>_<md5>"), the difference between two lists and a check of a folder
// against a list.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rtpack {

struct ListEntry {
  std::string name, md5;
  std::uint64_t size = 0;
  bool local = false;
  int level = 0;
  bool skin = false;
};

struct VersionList {
  int resVersion = 0;
  bool full = false;
  std::vector<ListEntry> files;  // file order; a repeated name keeps its first entry
};

// A name the list may hold: a plain file name (no folder, no "." or "..").
bool IsPlainFileName(std::string_view name);

// Throws std::runtime_error naming the file and line of the first fault.
VersionList ParseVersionList(std::string_view text, const std::string& where);
VersionList ReadVersionList(const std::filesystem::path& file);

// A version list given as a file, or found in a folder: a package's
// "Version" list, or the one "<Version list>_<n>" of a served tree (the
// highest n when there are several).
std::filesystem::path FindVersionList(const std::filesystem::path& fileOrFolder);

struct PublishOptions {
  std::filesystem::path package;  // rtpack's output folder
  std::filesystem::path tree;     // the served tree; created when missing
  std::string skin;               // also publish the skin version list of this key
};

struct Published {
  std::string list;         // the list's file name in the tree
  std::size_t files = 0;    // files the list names
  std::size_t copied = 0;   // ... of which were not in the tree yet
  std::uint64_t bytes = 0;  // bytes copied
};

// Copies every listed file to "<name>_<md5>" after checking it against the
// list, then the list (and the skin list) to "<list name>_<version>". Files a
// tree already holds (another build's unchanged files) are kept. Each file is
// written to a temporary name and renamed, the lists last, so a server never
// serves a list whose files are not all there.
std::vector<Published> Publish(const PublishOptions& options);

// What moves from one list to the other, compared by name and digest as the
// client does: the new list's files that the old one lacks or holds with
// another digest (in new-list order), and the old list's files that go.
struct ListDiff {
  std::vector<ListEntry> download;
  std::vector<std::string> removed;
  std::size_t stay = 0;
  std::uint64_t bytes = 0;  // sum of the download sizes
};
ListDiff Diff(const VersionList& from, const VersionList& to);

// One line per listed file of folder that is missing or differs in size or
// digest: "<name>: missing", "<name>: 12 bytes, listed 10",
// "<name>: md5 <got>, listed <want>". With served, files are looked up as
// "<name>_<md5>".
std::vector<std::string> Verify(const std::filesystem::path& folder, const VersionList& list, bool served = false);

}  // namespace rtpack
