#include "shell/hotfix/HotFixVersion.h"

#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

namespace shell::hotfix {

namespace {

std::size_t HashName(std::string_view name) { return std::hash<std::string_view>{}(name); }

bool ParseInt(std::string_view s, std::int32_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool ParseBool(std::string_view s, bool& out) {
  if (EqualsNoCase(s, "true")) {
    out = true;
    return true;
  }
  if (EqualsNoCase(s, "false")) {
    out = false;
    return true;
  }
  return false;
}

// Splits at commas into at most max fields; returns the count.
std::size_t Split(std::string_view line, std::string_view* fields, std::size_t max) {
  std::size_t n = 0;
  for (;;) {
    const void* c = std::memchr(line.data(), ',', line.size());
    if (!c || n + 1 == max) {
      fields[n++] =
          line.substr(0, c ? static_cast<std::size_t>(static_cast<const char*>(c) - line.data()) : line.size());
      // Extra fields beyond the known ones are ignored.
      return n;
    }
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(c) - line.data());
    fields[n++] = line.substr(0, at);
    line.remove_prefix(at + 1);
  }
}

std::string Shown(std::string_view field) {
  std::string s(field.substr(0, 40));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return "'" + s + "'";
}

}  // namespace

// A slot holds the entry's index + 1 (low half) and its name's hash (high
// half), so a probe compares names only when the hashes agree.
void HotFixVersion::Reserve(std::size_t n) {
  files_.reserve(n);
  std::size_t want = 16;
  while (want < n * 2) want <<= 1;
  if (want > slots_.size()) {
    slots_.assign(want, 0);
    for (std::size_t i = 0; i < files_.size(); ++i) {
      std::size_t h = HashName(files_[i].Name);
      slots_[Slot(files_[i].Name, h)] = (static_cast<std::uint64_t>(h >> 32) << 32) | (i + 1);
    }
  }
}

void HotFixVersion::Grow() { Reserve(std::max<std::size_t>(16, files_.size() * 2)); }

std::size_t HotFixVersion::Slot(std::string_view name, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  std::size_t i = hash & mask;
  for (;;) {
    std::uint64_t v = slots_[i];
    if (v == 0) return i;
    if (static_cast<std::uint32_t>(v >> 32) == tag && files_[(v & 0xffffffffu) - 1].Name == name) return i;
    i = (i + 1) & mask;
  }
}

bool HotFixVersion::Add(HotFixFile file) {
  if ((files_.size() + 1) * 2 > slots_.size()) Grow();
  std::size_t h = HashName(file.Name);
  std::size_t s = Slot(file.Name, h);
  if (slots_[s] != 0) return false;
  files_.push_back(std::move(file));
  slots_[s] = (static_cast<std::uint64_t>(h >> 32) << 32) | files_.size();
  return true;
}

const HotFixFile* HotFixVersion::Find(std::string_view name) const {
  if (slots_.empty()) return nullptr;
  std::uint64_t v = slots_[Slot(name, HashName(name))];
  return v ? &files_[(v & 0xffffffffu) - 1] : nullptr;
}

namespace {
struct RefusedBytes {
  bool refused[256] = {};
  constexpr RefusedBytes() {
    for (int c = 0; c < 0x20; ++c) refused[c] = true;
    refused[0x7f] = refused['/'] = refused['\\'] = true;
  }
};
constexpr RefusedBytes kRefused;
}  // namespace

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;  // also "." and ".."
  bool bad = false;
  for (char c : name) bad |= kRefused.refused[static_cast<unsigned char>(c)];
  return !bad;
}

ReadResult ReadHotFixVersion(std::span<const std::uint8_t> bytes, std::string_view logTag) {
  return ReadHotFixVersion(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), logTag);
}

ReadResult ReadHotFixVersion(std::string_view data, std::string_view logTag) {
  ReadResult r;
  if (data.empty()) return r;
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  {
    // One entry per line at most: reserving avoids regrowing a long list.
    std::size_t lines = 0;
    for (const char *p = data.data(), *end = p + data.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
      ++lines;
    r.version.Reserve(lines + 1);
  }
  std::size_t lineNo = 0;
  auto fail = [&](std::string what) {
    r.damaged = true;
    r.damage = "line " + std::to_string(lineNo) + ": " + what;
    r.version.ResVersion = 0;
    r.version.IsResFull = false;
  };
  std::string_view rest = data;
  bool header = true;
  while (!rest.empty() || header) {
    const void* nl = std::memchr(rest.data(), '\n', rest.size());
    std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - rest.data()) : rest.size();
    std::string_view line = rest.substr(0, len);
    rest.remove_prefix(nl ? len + 1 : len);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view f[7];
    if (header) {
      header = false;
      std::size_t n = Split(line, f, 3);
      std::int32_t v = 0;
      bool full = false;
      if (n < 2) {
        fail("the header needs a version and a completeness flag");
        break;
      }
      if (!ParseInt(f[0], v)) {
        fail("version " + Shown(f[0]) + " is not a number");
        break;
      }
      if (!ParseBool(f[1], full)) {
        fail("completeness " + Shown(f[1]) + " is not True or False");
        break;
      }
      r.version.ResVersion = v;
      r.version.IsResFull = full;
      continue;
    }
    if (line.empty()) continue;
    std::size_t n = Split(line, f, 7);
    HotFixFile file;
    if (n < 3) {
      fail("a file line needs a name, a digest and a size");
      break;
    }
    if (!IsPlainFileName(f[0])) {
      fail("name " + Shown(f[0]) + " is not a plain file name");
      break;
    }
    if (!ParseInt(f[2], file.Size)) {
      fail("size " + Shown(f[2]) + " is not a number");
      break;
    }
    if (n > 3 && !ParseBool(f[3], file.Local)) {
      fail("flag " + Shown(f[3]) + " is not True or False");
      break;
    }
    if (n > 4 && !ParseInt(f[4], file.Level)) {
      fail("level " + Shown(f[4]) + " is not a number");
      break;
    }
    if (n > 5) file.IsMaJia = f[5] == "1";
    if (file.IsMaJia) r.isMaJiaLeft = true;
    file.Name.assign(f[0]);
    file.MD5.assign(f[1]);
    r.version.Add(std::move(file));
  }
  if (r.damaged && !logTag.empty()) L::LogError(std::string(logTag) + ".ReadHotFixVersion.版本文件被写坏:" + r.damage);
  return r;
}

std::string ServerListProblem(const ReadResult& read, std::size_t byteCount, std::int32_t expectedVersion) {
  if (byteCount == 0) return "the server's list is empty";
  if (read.damaged) return "the server's list is damaged: " + read.damage;
  if (read.version.ResVersion != expectedVersion)
    return "the server's list has version " + std::to_string(read.version.ResVersion) + ", not " +
           std::to_string(expectedVersion);
  return "";
}

std::string ListHeader(std::int32_t resVersion, bool full) {
  return std::to_string(resVersion) + (full ? ",True\n" : ",False\n");
}

void AppendStayLine(std::string& text, const HotFixFile& f) {
  text += f.Name;
  text += ',';
  text += f.MD5;
  text += ',';
  text += std::to_string(f.Size);
  text += f.Local ? ",True," : ",False,";
  text += std::to_string(f.Level);
  if (f.IsMaJia) text += ",1";
  text += '\n';
}

void AppendStoredLine(std::string& text, const HotFixFile& f) {
  text += f.Name;
  text += ',';
  text += f.MD5;
  text += ',';
  text += std::to_string(f.Size);
  text += '\n';
}

Comparison CompareVersions(const HotFixVersion& installed, const HotFixVersion& server, bool playAndDown) {
  Comparison c;
  const auto& mine = installed.ResFileByName();
  // One lookup per server entry marks the installed entries that stay.
  std::vector<char> stays(mine.size(), 0);
  for (const auto& s : server.ResFileByName()) {
    const HotFixFile* f = installed.Find(s.Name);
    if (f && f->MD5 == s.MD5) {
      stays[static_cast<std::size_t>(f - mine.data())] = 1;
      continue;
    }
    (!playAndDown || s.Local ? c.blocking : c.background).push_back(s);
  }
  c.stays.reserve(mine.size());
  for (std::size_t i = 0; i < mine.size(); ++i) (stays[i] ? c.stays : c.obsolete).push_back(&mine[i]);
  return c;
}

namespace {
std::string Shortest(double v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}
std::string TwoDecimals(float unit, double size) {
  float v = static_cast<float>(size) / unit;
  return Shortest(std::nearbyint(static_cast<double>(v) * 100.0) / 100.0);
}
}  // namespace

std::string GetSizeString(double size) {
  if (!(size > 0)) return "0B";
  if (size < 1024) return Shortest(size) + "B";
  if (size < 1048576) return TwoDecimals(1024.0f, size) + "KB";
  if (size < 1073741824) return TwoDecimals(1048576.0f, size) + "MB";
  // Two decimals, half away from zero.
  double hundredths = std::round(size / 1073741824.0 * 100.0);
  auto whole = static_cast<long long>(hundredths / 100.0);
  auto frac = static_cast<long long>(hundredths - static_cast<double>(whole) * 100.0);
  return std::to_string(whole) + "." + (frac < 10 ? "0" : "") + std::to_string(frac) + "GB";
}

std::string PersistentFolder() {
  std::string_view path = AssetDataPath::PersistentDataPath;
  if (path.starts_with("file://")) path.remove_prefix(7);
  return std::string(path);
}

}  // namespace shell::hotfix
