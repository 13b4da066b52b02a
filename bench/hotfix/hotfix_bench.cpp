// The version lists: reading and comparing two long lists against a bare
// split and hash-map lookup, and the bytes the installed-list writer puts on
// disk over a long update against one write of the final list.
#include "bench/common/BenchPair.h"
#include "engine/io/Files.h"
#include "shell/hotfix/HotFixVersion.h"
#include "shell/hotfix/InstalledList.h"
#include "tests/fixtures/TempDir.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace hf = shell::hotfix;

namespace {

constexpr int kLines = 50000;

std::string Hex32(unsigned v) {
  static const char* d = "0123456789abcdef";
  std::string s(32, '0');
  for (int i = 0; i < 32; ++i) s[static_cast<std::size_t>(i)] = d[(v * 2654435761u >> (i % 28)) & 15];
  return s;
}

// Installed and server lists of the same files; one in ten changed.
const std::pair<std::string, std::string>& Lists() {
  static const auto lists = [] {
    std::string a = "1000407,True\n", b = "1000500,True\n";
    for (int i = 0; i < kLines; ++i) {
      std::string name = Hex32(static_cast<unsigned>(i)) + ".bytes";
      std::string md5 = Hex32(static_cast<unsigned>(i) + 7u);
      a += name + "," + md5 + "," + std::to_string(1000 + i) + ",False," + std::to_string(i % 5) + "\n";
      b += name + "," + (i % 10 == 0 ? Hex32(static_cast<unsigned>(i) + 99u) : md5) + "," + std::to_string(1000 + i) +
           ",False," + std::to_string(i % 5) + "\n";
    }
    return std::pair{a, b};
  }();
  return lists;
}

void BM_ReadAndCompareLists(benchmark::State& state) {
  const auto& [a, b] = Lists();
  for (auto _ : state) {
    auto installed = hf::ReadHotFixVersion(a, "");
    auto server = hf::ReadHotFixVersion(b, "");
    auto c = hf::CompareVersions(installed.version, server.version, true);
    benchmark::DoNotOptimize(c.background.size());
  }
}
BENCHMARK(BM_ReadAndCompareLists)->Unit(benchmark::kMillisecond);

struct Bare {
  std::string_view name, md5;
  int size;
};

// The peer: split both lists at line feeds and commas, read the sizes, index
// one list in a hash map and look every entry of the other up in it.
std::vector<Bare> BareSplit(std::string_view text) {
  std::vector<Bare> out;
  out.reserve(kLines);
  const char* p = static_cast<const char*>(std::memchr(text.data(), '\n', text.size())) + 1;
  const char* end = text.data() + text.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* c1 = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(nl - p)));
    const char* c2 = static_cast<const char*>(std::memchr(c1 + 1, ',', static_cast<std::size_t>(nl - c1 - 1)));
    Bare e{{p, static_cast<std::size_t>(c1 - p)}, {c1 + 1, static_cast<std::size_t>(c2 - c1 - 1)}, 0};
    std::from_chars(c2 + 1, nl, e.size);
    out.push_back(e);
    p = nl + 1;
  }
  return out;
}

void BM_BareSplitAndLookup(benchmark::State& state) {
  const auto& [a, b] = Lists();
  for (auto _ : state) {
    auto installed = BareSplit(a);
    auto server = BareSplit(b);
    std::unordered_map<std::string_view, std::string_view> index;
    index.reserve(installed.size());
    for (const auto& e : installed) index.emplace(e.name, e.md5);
    std::size_t changed = 0;
    for (const auto& e : server) {
      auto it = index.find(e.name);
      changed += it == index.end() || it->second != e.md5;
    }
    benchmark::DoNotOptimize(changed);
  }
}
BENCHMARK(BM_BareSplitAndLookup)->Unit(benchmark::kMillisecond);
RT_BENCH_PAIR(read_and_compare_lists_limit_2x, "BM_ReadAndCompareLists", "BM_BareSplitAndLookup");

// Bytes written, reported as manual time (one byte = one nanosecond) so the
// shared main pairs them like times. Each stored file is recorded with the
// clock a second later than the last one, so every record is due by time:
// the writer's worst case.
constexpr int kFiles = 20000;

std::string StoredLine(int i) {
  std::string line;
  hf::AppendStoredLine(line, {Hex32(static_cast<unsigned>(i)) + ".bytes", Hex32(static_cast<unsigned>(i) + 3u), 65536});
  return line;
}

void BM_InstalledListBytesOverAnUpdate(benchmark::State& state) {
  rttest::TempDir dir("rt-bench-list");
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    hf::InstalledList list(dir / "list.bytes", hf::ListHeader(1000500, false));
    auto now = std::chrono::steady_clock::now();
    list.clock = [&] { return now; };
    for (int i = 0; i < kFiles; ++i) {
      now += std::chrono::seconds(1);
      list.Append(StoredLine(i));
    }
    list.Flush();
    bytes = list.BytesWritten();
    state.SetIterationTime(static_cast<double>(bytes) * 1e-9);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_InstalledListBytesOverAnUpdate)->UseManualTime()->Iterations(3);

void BM_OneWriteOfTheFinalList(benchmark::State& state) {
  rttest::TempDir dir("rt-bench-list");
  std::string text = hf::ListHeader(1000500, false);
  for (int i = 0; i < kFiles; ++i) text += StoredLine(i);
  for (auto _ : state) {
    engine::io::WriteFileAtomic(dir / "list.bytes", text);
    state.SetIterationTime(static_cast<double>(text.size()) * 1e-9);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_OneWriteOfTheFinalList)->UseManualTime()->Iterations(3);
RT_BENCH_PAIR(installed_list_bytes_limit_3x, "BM_InstalledListBytesOverAnUpdate/iterations:3/manual_time",
              "BM_OneWriteOfTheFinalList/iterations:3/manual_time");

}  // namespace
