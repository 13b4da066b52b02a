/*
 * Reads version lists back and uses them to fill a served tree, compare two builds or check a
 * folder. FindVersionList turns a folder into the path of a list and ReadVersionList parses it
 * into entries, which Publish, Diff and Verify then work on. ParseVersionList throws on the first
 * malformed line, so the later steps can rely on plain file names and bounded sizes. Publish and
 * FindVersionList agree on the name "<list>_<version>", so a tree written by one can be read
 * through the other.
 */
#include "apps/rtpack/Tree.h"

#include "engine/assets/BundleNames.h"
#include "engine/io/Digest.h"
#include "engine/io/Files.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace rtpack {

namespace fs = std::filesystem;

namespace {

std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto comma = line.find(',');
    // Without a comma, substr takes the whole remainder as the last field, so there is at least
    // one field even for an empty line. Empty fields stay in place: "a,,b" gives three, which
    // keeps the later columns at their index.
    out.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    line.remove_prefix(comma + 1);
  }
}

bool ParseBool(std::string_view t, bool& v) {
  std::string low(t);
  for (auto& c : low) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (low == "true")
    v = true;
  else if (low == "false")
    v = false;
  else
    return false;
  return true;
}

template <class T>
bool ParseNumber(std::string_view t, T& v) {
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be used up, so "12x" fails although from_chars reads 12 from it. A number
  // too large for T fails through ec.
  return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

bool IsDigest(std::string_view t) {
  // Upper-case hex is refused. The digest becomes part of a file name in the tree, and one fixed
  // spelling keeps equal contents under one name.
  return t.size() == 32 && t.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

const std::string kVersionList = engine::assets::HashedBundleName("Version");

// Writes bytes of src to dst through a temporary name in dst's folder.
void CopyInto(const fs::path& src, const fs::path& dst) {
  fs::path tmp = dst;
  tmp += ".part";
  // copy_file throws when its target exists, so a ".part" left by an interrupted run has to go
  // first.
  fs::remove(tmp);
  fs::copy_file(src, tmp);
  fs::rename(tmp, dst);
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

VersionList ParseVersionList(std::string_view text, const std::string& where) {
  VersionList list;
  // The views point into the caller's buffer, which stays put while text itself is shortened line
  // by line.
  std::unordered_set<std::string_view> seen;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    throw std::runtime_error(where + ": line " + std::to_string(lineNo) + ": " + why);
  };
  bool header = true;
  // The header flag forces one pass even for empty text, so an empty file is reported as a bad
  // header instead of yielding an empty list.
  while (!text.empty() || header) {
    ++lineNo;
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (header) {
      header = false;
      const auto f = Split(line);
      if (f.size() < 2 || !ParseNumber(f[0], list.resVersion) || !ParseBool(f[1], list.full))
        fail("the header is not \"<version>,True|False\"");
      continue;
    }
    if (line.empty()) continue;
    const auto f = Split(line);
    if (f.size() < 3) fail("a file line wants name, md5 and size");
    ListEntry e;
    e.name = f[0];
    e.md5 = f[1];
    if (!IsPlainFileName(e.name)) fail("'" + e.name + "' is not a plain file name");
    if (!ParseNumber(f[2], e.size) || e.size > 0x7fffffffu) fail("size '" + std::string(f[2]) + "' is not a size");
    if (f.size() > 3 && !ParseBool(f[3], e.local)) fail("local '" + std::string(f[3]) + "' is not True or False");
    if (f.size() > 4 && !ParseNumber(f[4], e.level)) fail("level '" + std::string(f[4]) + "' is not a number");
    if (f.size() > 5) e.skin = f[5] == "1";
    // A repeated name is dropped only here, after its line has passed the same checks as the
    // others.
    if (seen.insert(f[0]).second) list.files.push_back(std::move(e));
  }
  return list;
}

VersionList ReadVersionList(const fs::path& file) {
  const std::string text = engine::io::ReadText(file);
  return ParseVersionList(text, file.string());
}

fs::path FindVersionList(const fs::path& fileOrFolder) {
  if (!fs::is_directory(fileOrFolder)) {
    if (!fs::is_regular_file(fileOrFolder)) throw std::runtime_error(fileOrFolder.string() + ": not found");
    return fileOrFolder;
  }
  if (fs::is_regular_file(fileOrFolder / kVersionList)) return fileOrFolder / kVersionList;
  fs::path best;
  // Starts below zero so that a list of version 0 can still be chosen. The suffixes compare as
  // numbers: "_10" wins over "_9", which sorting by name would reverse.
  long long bestVersion = -1;
  for (const auto& file : engine::io::ListFiles(fileOrFolder)) {
    const std::string name = file.filename().string();
    long long v = 0;
    if (name.starts_with(kVersionList + "_") &&
        ParseNumber(std::string_view(name).substr(kVersionList.size() + 1), v) && v > bestVersion) {
      best = file;
      bestVersion = v;
    }
  }
  if (best.empty()) {
    throw std::runtime_error(fileOrFolder.string() + ": holds no version list (" + kVersionList + " or " +
                             kVersionList + "_<version>)");
  }
  return best;
}

std::vector<Published> Publish(const PublishOptions& o) {
  std::vector<std::string> lists = {kVersionList};
  if (!o.skin.empty()) lists.push_back(engine::assets::HashedBundleName(o.skin + "Version"));
  // Check everything before the tree changes.
  std::vector<std::pair<std::string, VersionList>> read;
  for (const auto& name : lists) {
    const fs::path file = o.package / name;
    if (!fs::is_regular_file(file)) throw std::runtime_error(file.string() + ": version list not found");
    read.emplace_back(name, ReadVersionList(file));
    for (const auto& e : read.back().second.files) {
      const fs::path src = o.package / e.name;
      if (!fs::is_regular_file(src)) throw std::runtime_error(src.string() + ": listed in " + name + " but missing");
      // Comparing sizes first is cheap and spares hashing a file that is already known to be
      // wrong.
      if (fs::file_size(src) != e.size) {
        throw std::runtime_error(src.string() + ": " + std::to_string(fs::file_size(src)) + " bytes, listed " +
                                 std::to_string(e.size));
      }
      if (!IsDigest(e.md5)) throw std::runtime_error(name + ": '" + e.md5 + "' for " + e.name + " is not an md5");
      const std::string md5 = engine::io::Md5HexOfFile(src);
      if (md5 != e.md5) throw std::runtime_error(src.string() + ": md5 " + md5 + ", listed " + e.md5);
    }
  }
  fs::create_directories(o.tree);
  std::vector<Published> out;
  for (const auto& [name, list] : read) {
    Published p;
    p.list = name + "_" + std::to_string(list.resVersion);
    p.files = list.files.size();
    for (const auto& e : list.files) {
      const fs::path dst = o.tree / (e.name + "_" + e.md5);
      std::error_code ec;
      // The digest is in the name, so a file with the right name and size is taken as already
      // published and not hashed again. On an error file_size gives the largest value, which
      // cannot equal a listed size, and the file is copied.
      if (fs::is_regular_file(dst, ec) && fs::file_size(dst, ec) == e.size) continue;
      CopyInto(o.package / e.name, dst);
      ++p.copied;
      p.bytes += e.size;
    }
    out.push_back(std::move(p));
  }
  // Runs after the files of both lists are in place. out was filled in the order of read, so index
  // i means the same list in both.
  for (std::size_t i = 0; i < read.size(); ++i) CopyInto(o.package / read[i].first, o.tree / out[i].list);
  return out;
}

ListDiff Diff(const VersionList& from, const VersionList& to) {
  // Maps each name in the new list to its digest. The views point into the entries of the two
  // arguments, which outlive this call.
  std::unordered_map<std::string_view, std::string_view> want;
  for (const auto& e : to.files) want.emplace(e.name, e.md5);
  std::unordered_set<std::string_view> stays;
  ListDiff d;
  for (const auto& e : from.files) {
    auto it = want.find(e.name);
    if (it == want.end()) {
      d.removed.push_back(e.name);
    } else if (it->second == e.md5) {
      // With a:1, b:2, c:3 in the old list and a:1, b:9, d:4 in the new one, a stays, c is
      // removed, and the loop below picks b and d for download.
      stays.insert(e.name);
      ++d.stay;
    }  // else changed: downloaded over its old copy
  }
  for (const auto& e : to.files) {
    if (stays.count(e.name)) continue;
    d.download.push_back(e);
    d.bytes += e.size;
  }
  return d;
}

std::vector<std::string> Verify(const fs::path& folder, const VersionList& list, bool served) {
  std::vector<std::string> bad;
  for (const auto& e : list.files) {
    const fs::path file = folder / (served ? e.name + "_" + e.md5 : e.name);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
      bad.push_back(e.name + ": missing");
      continue;
    }
    const auto size = fs::file_size(file, ec);
    if (ec || size != e.size) {
      bad.push_back(e.name + ": " + std::to_string(size) + " bytes, listed " + std::to_string(e.size));
      // Leaves after the first fault, so a file adds at most one line and the result's size is the
      // number of failing files.
      continue;
    }
    const std::string md5 = engine::io::Md5HexOfFile(file);
    if (md5 != e.md5) bad.push_back(e.name + ": md5 " + md5 + ", listed " + e.md5);
  }
  return bad;
}

}  // namespace rtpack
