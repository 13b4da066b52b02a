// Script-bundle deciphering, skin unscrambling, a bundle's open-load-unload
// cycle and dependency questions, each paired with its plain peer.
#include "bench/common/BenchPair.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleNames.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/Manifest.h"
#include "engine/core/Log.h"
#include "engine/io/Crc32c.h"
#include "engine/io/Files.h"
#include "shell/assets/ABDLManager.h"
#include "shell/assets/GameUtils.h"
#include "shell/launch/AssetDataPath.h"
#include "tests/fixtures/TempDir.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <unordered_map>

namespace ea = engine::assets;

namespace {

constexpr std::size_t k32MB = 32u << 20;

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::mt19937 rng(7);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

const std::vector<std::uint8_t>& Big() {
  static auto v = RandomBytes(k32MB);
  return v;
}

void BM_Memcpy32MB(benchmark::State& state) {
  std::vector<std::uint8_t> out(k32MB);
  // Outside the timing: the source is made on first use, and both buffers
  // are touched once, as the deciphering runs see them.
  std::memcpy(out.data(), Big().data(), k32MB);
  for (auto _ : state) {
    std::memcpy(out.data(), Big().data(), k32MB);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k32MB));
}
BENCHMARK(BM_Memcpy32MB)->Unit(benchmark::kMillisecond);

// The peer of the copying form: a fresh array holding a copy, which costs the
// same page faults as any new 32 MB result.
void BM_CopyToNew32MB(benchmark::State& state) {
  Big();
  for (auto _ : state) {
    std::vector<std::uint8_t> out(Big().begin(), Big().end());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k32MB));
}
BENCHMARK(BM_CopyToNew32MB)->Unit(benchmark::kMillisecond);

void BM_ABDecryption32MB(benchmark::State& state) {
  for (auto _ : state) {
    auto out = shell::GameUtils::ABDecryption(Big(), false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k32MB));
}
BENCHMARK(BM_ABDecryption32MB)->Unit(benchmark::kMillisecond);

// The form the script loader uses: the fetched buffer is deciphered in place.
void BM_ABDecryptionInPlace32MB(benchmark::State& state) {
  std::vector<std::uint8_t> buf;
  for (auto _ : state) {
    state.PauseTiming();
    buf = Big();
    state.ResumeTiming();
    auto out = shell::GameUtils::ABDecryption(std::move(buf), false);
    benchmark::DoNotOptimize(out.data());
    buf = std::move(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k32MB));
}
BENCHMARK(BM_ABDecryptionInPlace32MB)->Unit(benchmark::kMillisecond);

void BM_AbKey32MB(benchmark::State& state) {
  shell::AssetDataPath::KeyMaJia = "Skin1";
  std::vector<std::uint8_t> buf = Big();
  for (auto _ : state) {
    shell::GameUtils::AbKey(buf);
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  shell::AssetDataPath::KeyMaJia = "";
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k32MB));
}
BENCHMARK(BM_AbKey32MB)->Unit(benchmark::kMillisecond);

RT_BENCH_PAIR(ab_decryption_32mb, "BM_ABDecryption32MB", "BM_CopyToNew32MB");
RT_BENCH_PAIR(ab_decryption_in_place_32mb, "BM_ABDecryptionInPlace32MB", "BM_Memcpy32MB");
RT_BENCH_PAIR(ab_key_32mb, "BM_AbKey32MB", "BM_Memcpy32MB");

void BM_Crc32c32MB(benchmark::State& state) {
  Big();
  for (auto _ : state) benchmark::DoNotOptimize(engine::io::Crc32c(Big()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k32MB));
}
BENCHMARK(BM_Crc32c32MB)->Unit(benchmark::kMillisecond);

// What processors without the instruction run (for information; no goal).
void BM_Crc32cPortable32MB(benchmark::State& state) {
  Big();
  for (auto _ : state) benchmark::DoNotOptimize(engine::io::Crc32cPortable(Big()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k32MB));
}
BENCHMARK(BM_Crc32cPortable32MB)->Unit(benchmark::kMillisecond);

RT_BENCH_PAIR(crc32c_32mb, "BM_Crc32c32MB", "BM_Memcpy32MB");
// The size of the bundle below, in the caches: what each load's check costs.
void BM_Crc32c100KB(benchmark::State& state) {
  auto part = std::span<const std::uint8_t>(Big()).first(100 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(engine::io::Crc32c(part));
}
BENCHMARK(BM_Crc32c100KB);

void BM_Memcpy100KB(benchmark::State& state) {
  std::vector<std::uint8_t> out(100 * 1024);
  for (auto _ : state) {
    std::memcpy(out.data(), Big().data(), out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Memcpy100KB);

RT_BENCH_PAIR(crc32c_100kb, "BM_Crc32c100KB", "BM_Memcpy100KB");
RT_BENCH_PAIR(crc32c_portable_32mb, "BM_Crc32cPortable32MB", "BM_Memcpy32MB");

// A 100 KB bundle: one text asset (its main asset) of 100 KB.
struct BundleFile {
  rttest::TempDir dir{"benchbundle"};
  std::filesystem::path file = dir / "b.bytes";
  BundleFile() {
    ea::BundleWriter w("bench/b.prefab");
    w.Add("Assets/b.bytes", ea::AssetType::Text, RandomBytes(100 * 1024));
    engine::io::WriteFile(file, ea::MakeBundleFile(w.Build()));
  }
};

BundleFile& Sample() {
  static BundleFile f;
  return f;
}

void BM_BundleOpenLoadUnload100KB(benchmark::State& state) {
  const auto& file = Sample().file;
  for (auto _ : state) {
    auto b = ea::Bundle::OpenFile(file, ea::kBundleFileOffset);
    auto a = b->LoadAsset(b->MainAssetPath());
    benchmark::DoNotOptimize(a.get());
    b->Unload(true);
  }
}
BENCHMARK(BM_BundleOpenLoadUnload100KB);

void BM_ReadFile100KB(benchmark::State& state) {
  const auto& file = Sample().file;
  std::vector<std::uint8_t> buf(std::filesystem::file_size(file));
  for (auto _ : state) {
    int fd = ::open(file.c_str(), O_RDONLY);
    std::size_t done = 0;
    while (done < buf.size()) {
      ssize_t n = ::read(fd, buf.data() + done, buf.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_ReadFile100KB);

// The peer of the cycle: what any reader of the payload must do without a
// container, knowing where it lies: read it into a fresh buffer and decode it
// with the same decoder.
void BM_ReadAndDecode100KB(benchmark::State& state) {
  const auto& file = Sample().file;
  const auto entry = [&] {
    auto b = ea::Bundle::OpenFile(file, ea::kBundleFileOffset);
    auto e = b->entries().front();
    b->Unload(true);
    return e;
  }();
  for (auto _ : state) {
    int fd = ::open(file.c_str(), O_RDONLY);
    std::vector<std::uint8_t> payload(entry.size);
    std::size_t done = 0;
    while (done < payload.size()) {
      ssize_t n = ::pread(fd, payload.data() + done, payload.size() - done,
                          static_cast<off_t>(ea::kBundleFileOffset + entry.offset + done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    auto objs = ea::DecodeAsset(entry.type, entry.path, entry.name, std::move(payload), "bench");
    benchmark::DoNotOptimize(objs.front().get());
  }
}
BENCHMARK(BM_ReadAndDecode100KB);

RT_BENCH_PAIR(bundle_cycle_100kb, "BM_BundleOpenLoadUnload100KB", "BM_ReadAndDecode100KB");
// The same cycle against a bare read of the whole file (the figure before the decoding peer).
RT_BENCH_PAIR(bundle_cycle_100kb_vs_bare_read, "BM_BundleOpenLoadUnload100KB", "BM_ReadFile100KB");

// 5,000 bundles with 50 dependencies each.
struct BigManifest {
  ea::ManifestData data;
  std::unordered_map<std::string, std::vector<std::string>> plain;
  std::vector<std::vector<std::string>> queries;
  BigManifest() {
    std::mt19937 rng(11);
    for (int i = 0; i < 5000; ++i) data.bundles.push_back("bundle/" + std::to_string(i) + ".prefab");
    data.deps.resize(5000);
    for (int i = 0; i < 5000; ++i) {
      for (int k = 0; k < 50; ++k) data.deps[i].push_back(data.bundles[rng() % 5000]);
      plain[data.bundles[i]] = data.deps[i];
    }
    for (int q = 0; q < 64; ++q) {
      queries.push_back({data.bundles[rng() % 5000], data.bundles[rng() % 5000], data.bundles[rng() % 5000]});
    }
    engine::Log::SetEcho(false);
    shell::ABDLManager::GetInstance().SetDependencies(ea::Manifest("m", "m", data));
  }
};

BigManifest& Manifest() {
  static BigManifest m;
  return m;
}

void BM_GetDependencies5000x50(benchmark::State& state) {
  auto& m = Manifest();
  auto& mgr = shell::ABDLManager::GetInstance();
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = mgr.GetDependencies(m.queries[i++ % m.queries.size()], true);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_GetDependencies5000x50);

// The peer: the same lookups in a plain map, concatenated without removing repeats.
void BM_PlainMapConcat5000x50(benchmark::State& state) {
  auto& m = Manifest();
  std::size_t i = 0;
  for (auto _ : state) {
    std::vector<std::string> r;
    for (const auto& p : m.queries[i++ % m.queries.size()]) {
      const auto& d = m.plain.at(p);
      r.insert(r.end(), d.begin(), d.end());
      r.push_back(p);
    }
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_PlainMapConcat5000x50);

RT_BENCH_PAIR(get_dependencies_5000x50, "BM_GetDependencies5000x50", "BM_PlainMapConcat5000x50");

}  // namespace
