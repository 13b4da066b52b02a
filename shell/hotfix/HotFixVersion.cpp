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

// Word-at-a-time byte search: the high bit of each zero byte of w, and no
// other bit (exact, so a hit never needs checking).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
std::uint64_t ZeroBytes(std::uint64_t w) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
  return ~(((w & kLow7) + kLow7) | w | kLow7);
}

std::size_t CountLineFeeds(std::string_view s) {
  std::size_t n = 0, i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    std::uint64_t zero = ZeroBytes(w ^ (kOnes * '\n'));
    n += static_cast<std::size_t>(((zero >> 7) * kOnes) >> 56);  // sum of the bytes' bits
  }
  for (; i < s.size(); ++i) n += s[i] == '\n';
  return n;
}

std::string Shown(std::string_view field) {
  std::string s(field.substr(0, 40));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return "'" + s + "'";
}

}  // namespace

// A slot holds the entry's index + 1 (low 24 bits) and the top byte of its
// name's hash, so a probe compares names only when those agree. Four-byte
// slots at a load of at most two thirds keep the table small enough to stay
// in cache for long lists; the start slot comes from the hash's low half
// scaled to the table (no power-of-two rounding).
namespace {
constexpr std::uint32_t kIndexBits = 24;
constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
std::uint32_t SlotValue(std::size_t hash, std::size_t index) {
  return static_cast<std::uint32_t>(hash >> 56) << kIndexBits | static_cast<std::uint32_t>(index + 1);
}
}  // namespace

std::size_t HotFixVersion::MaxEntries() { return kIndexMask - 1; }

std::size_t HotFixVersion::Home(std::size_t hash) const {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(hash)) * slots_.size()) >> 32);
}

void HotFixVersion::Reserve(std::size_t n) {
  files_.reserve(n);
  std::size_t want = std::max<std::size_t>(16, n + n / 2 + 1);
  if (want > slots_.size()) {
    slots_.assign(want, 0);
    for (std::size_t i = 0; i < files_.size(); ++i)
      slots_[Slot(files_[i].Name, files_[i].hash)] = SlotValue(files_[i].hash, i);
  }
}

void HotFixVersion::Prefetch(std::size_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[Home(hash)]);
}

HotFixVersion::HotFixVersion(const HotFixVersion& o) { *this = o; }

HotFixVersion& HotFixVersion::operator=(const HotFixVersion& o) {
  if (this == &o) return *this;
  ResVersion = o.ResVersion;
  IsResFull = o.IsResFull;
  textSize_ = o.textSize_;
  text_.reset(textSize_ ? new char[textSize_] : nullptr);
  if (textSize_) std::memcpy(text_.get(), o.text_.get(), textSize_);
  files_ = o.files_;
  slots_ = o.slots_;
  // The copies' views point into this list's own text.
  auto rebase = [&](std::string_view v) {
    return v.empty() ? v : std::string_view(text_.get() + (v.data() - o.text_.get()), v.size());
  };
  for (auto& f : files_) {
    f.Name = rebase(f.Name);
    f.MD5 = rebase(f.MD5);
  }
  return *this;
}

std::size_t HotFixVersion::Slot(std::string_view name, std::size_t hash) const {
  const std::size_t size = slots_.size();
  const auto tag = static_cast<std::uint32_t>(hash >> 56);
  std::size_t i = Home(hash);
  for (;;) {
    std::uint32_t v = slots_[i];
    if (v == 0) return i;
    if ((v >> kIndexBits) == tag) {
      const HotFixEntry& f = files_[(v & kIndexMask) - 1];
      if (f.hash == hash && f.Name == name) return i;
    }
    if (++i == size) i = 0;
  }
}

bool HotFixVersion::Add(HotFixEntry& entry) {
  if ((files_.size() + 1) * 3 > slots_.size() * 2) Reserve(std::max<std::size_t>(16, files_.size() * 2));
  const std::size_t h = entry.hash;  // set by the reader
  std::size_t s = Slot(entry.Name, h);
  if (slots_[s] != 0) return false;
  slots_[s] = SlotValue(h, files_.size());
  files_.push_back(entry);
  return true;
}

const HotFixEntry* HotFixVersion::Find(std::string_view name) const {
  if (slots_.empty()) return nullptr;
  std::uint32_t v = slots_[Slot(name, HashName(name))];
  return v ? &files_[(v & kIndexMask) - 1] : nullptr;
}

const HotFixEntry* HotFixVersion::Find(const HotFixEntry& like) const {
  if (slots_.empty()) return nullptr;
  std::uint32_t v = slots_[Slot(like.Name, like.hash)];
  return v ? &files_[(v & kIndexMask) - 1] : nullptr;
}

namespace {
// Whether any byte of w is a control character (below 0x20, or 0x7f), "/"
// or "\"; bytes from 0x80 up (UTF-8) are allowed.
bool HasRefusedByte(std::uint64_t w) {
  constexpr std::uint64_t kHigh = kOnes * 0x80;
  const bool control = ((w - kOnes * 0x20) & ~w & kHigh) != 0;
  return control || ZeroBytes(w ^ (kOnes * 0x7f)) || ZeroBytes(w ^ (kOnes * '/')) || ZeroBytes(w ^ (kOnes * '\\'));
}
}  // namespace

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;  // also "." and ".."
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    if (HasRefusedByte(w)) return false;
  }
  if (i == name.size()) return true;
  std::uint64_t w = kOnes * 'a';  // padding that passes
  std::memcpy(&w, name.data() + i, name.size() - i);
  return !HasRefusedByte(w);
}

ReadResult ReadHotFixVersion(std::span<const std::uint8_t> bytes, std::string_view logTag) {
  return ReadHotFixVersion(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), logTag);
}

ReadResult ReadHotFixVersion(std::string_view data, std::string_view logTag) {
  ReadResult r;
  if (data.empty()) return r;
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  // Entries point into the list's own copy of the text.
  r.version.textSize_ = data.size();
  r.version.text_.reset(new char[data.size()]);
  std::memcpy(r.version.text_.get(), data.data(), data.size());
  const char* const base = r.version.text_.get();
  const std::size_t size = data.size();
  {
    // One entry per line at most: reserving avoids regrowing a long list.
    std::size_t lines = CountLineFeeds(std::string_view(base, size)) + 1;
    r.version.Reserve(std::min(lines, HotFixVersion::MaxEntries()));
  }
  std::size_t lineNo = 0;
  auto fail = [&](std::string what) {
    r.damaged = true;
    r.damage = "line " + std::to_string(lineNo) + ": " + what;
    r.version.ResVersion = 0;
    r.version.IsResFull = false;
  };
  // Each entry goes into the index one line late, once its slot has been
  // fetched into the cache while the next line was read.
  HotFixEntry pending;
  bool hasPending = false;
  std::size_t fileLines = 0;
  bool header = true;
  // One line, split at its first six commas (later fields are ignored);
  // false stops the reading.
  auto onLine = [&](const std::string_view* f, std::size_t n) -> bool {
    ++lineNo;
    if (header) {
      header = false;
      std::int32_t v = 0;
      bool full = false;
      if (n < 2) {
        fail("the header needs a version and a completeness flag");
        return false;
      }
      if (!ParseInt(f[0], v)) {
        fail("version " + Shown(f[0]) + " is not a number");
        return false;
      }
      if (!ParseBool(f[1], full)) {
        fail("completeness " + Shown(f[1]) + " is not True or False");
        return false;
      }
      r.version.ResVersion = v;
      r.version.IsResFull = full;
      return true;
    }
    if (n == 1 && f[0].empty()) return true;  // an empty line
    HotFixEntry file;
    if (n < 3) {
      fail("a file line needs a name, a digest and a size");
      return false;
    }
    if (!IsPlainFileName(f[0])) {
      fail("name " + Shown(f[0]) + " is not a plain file name");
      return false;
    }
    if (!ParseInt(f[2], file.Size)) {
      fail("size " + Shown(f[2]) + " is not a number");
      return false;
    }
    if (n > 3 && !ParseBool(f[3], file.Local)) {
      fail("flag " + Shown(f[3]) + " is not True or False");
      return false;
    }
    if (n > 4 && !ParseInt(f[4], file.Level)) {
      fail("level " + Shown(f[4]) + " is not a number");
      return false;
    }
    if (n > 5) file.IsMaJia = f[5] == "1";
    if (file.IsMaJia) r.isMaJiaLeft = true;
    if (++fileLines > HotFixVersion::MaxEntries()) {
      fail("more than " + std::to_string(HotFixVersion::MaxEntries()) + " files");
      return false;
    }
    file.Name = f[0];
    file.MD5 = f[1];
    file.hash = HashName(file.Name);
    r.version.Prefetch(file.hash);
    if (hasPending) r.version.Add(pending);
    pending = file;
    hasPending = true;
    return true;
  };
  // One pass over the bytes, eight at a time: every comma and line feed is
  // found by a word compare, and each line is handed on with its fields.
  constexpr std::size_t kMaxCommas = 6;
  std::size_t comma[kMaxCommas];
  std::size_t commas = 0, lineStart = 0;
  auto endLine = [&](std::size_t end) {
    if (end > lineStart && base[end - 1] == '\r') --end;
    std::string_view f[kMaxCommas + 1];
    std::size_t from = lineStart;
    for (std::size_t k = 0; k < commas; ++k) {
      f[k] = std::string_view(base + from, comma[k] - from);
      from = comma[k] + 1;
    }
    f[commas] = std::string_view(base + from, end >= from ? end - from : 0);
    return onLine(f, commas + 1);
  };
  bool stopped = false;
  for (std::size_t i = 0; i < size && !stopped; i += 8) {
    std::uint64_t w = 0;
    if (i + 8 <= size)
      std::memcpy(&w, base + i, 8);
    else
      std::memcpy(&w, base + i, size - i);  // a short tail reads as NULs
    std::uint64_t hits = ZeroBytes(w ^ (kOnes * ',')) | ZeroBytes(w ^ (kOnes * '\n'));
    while (hits) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(hits) >> 3);
      hits &= hits - 1;
      if (base[at] == ',') {
        if (commas < kMaxCommas) comma[commas++] = at;
        continue;
      }
      if (!endLine(at)) {
        stopped = true;
        break;
      }
      lineStart = at + 1;
      commas = 0;
    }
  }
  // The last line when it has no line feed (or the header alone).
  if (!stopped && (lineStart < size || header)) endLine(size);
  if (hasPending) r.version.Add(pending);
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

namespace {
template <class F>
void StayLine(std::string& text, const F& f) {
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
}  // namespace

void AppendStayLine(std::string& text, const HotFixFile& f) { StayLine(text, f); }
void AppendStayLine(std::string& text, const HotFixEntry& f) { StayLine(text, f); }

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
  const auto& theirs = server.ResFileByName();
  constexpr std::size_t kAhead = 8;  // lookups whose slots are fetched early
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    if (i + kAhead < theirs.size()) installed.Prefetch(theirs[i + kAhead].hash);
    const HotFixEntry& s = theirs[i];
    const HotFixEntry* f = installed.Find(s);
    if (f && f->MD5 == s.MD5) {
      stays[static_cast<std::size_t>(f - mine.data())] = 1;
      continue;
    }
    (!playAndDown || s.Local ? c.blocking : c.background).push_back(s.File());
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
