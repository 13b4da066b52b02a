/*
 * Runs the benchmarks and turns their times into one ratio per registered pair. Registration fills
 * a shared list before main starts; main then takes its own flag out of the arguments, hands the
 * rest to the library and runs the selection once with normal output. PairReporter files the times
 * under each benchmark's full name, and the quiet reruns add to the same map. The ratios come from
 * that map alone, so a side with no times makes its pair missing and the exit code 1.
 */
#include "bench/common/BenchPair.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace rtbench {
namespace {
struct Pair {
  std::string name, ours, peer;
};
// Pairs register during static initialisation of other source files, so the list is built on first
// use and does not depend on their order.
std::vector<Pair>& Pairs() {
  static std::vector<Pair> pairs;
  return pairs;
}

// Remembers each run's time per iteration; prints only when asked to.
class PairReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so saved output reads as text.
  PairReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  bool quiet = false;
  std::map<std::string, std::vector<double>> times;
  bool ReportContext(const Context& context) override { return quiet || ConsoleReporter::ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Times are in the benchmark's own unit, so both sides of a pair must use the same one.
      // Aggregate rows such as means are left out.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
    }
    if (!quiet) ConsoleReporter::ReportRuns(runs);
  }
};

// The library takes a regular expression; unanchored, a name would also run longer names that
// contain it.
std::string Exact(const std::string& name) {
  std::string out = "^";
  for (char c : name) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out + "$";
}

// Takes a copy because it sorts; v must not be empty. For 1, 2, 4, 8 it gives (2 + 4) / 2 = 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// --rt_repetitions=N (at least 5) is ours; the rest goes to the library.
int TakeRepetitions(int& argc, char** argv) {
  int reps = 5;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rt_repetitions=", 17) == 0) {
      // Text that is not a number reads as 0 and so becomes 5.
      reps = std::max(5, std::atoi(argv[i] + 17));
      continue;
    }
    argv[out++] = argv[i];
  }
  argc = out;
  return reps;
}
}  // namespace

bool RegisterPair(std::string name, std::string ours, std::string peer) {
  Pairs().push_back({std::move(name), std::move(ours), std::move(peer)});
  return true;
}
}  // namespace rtbench

int main(int argc, char** argv) {
  int reps = rtbench::TakeRepetitions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  rtbench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The remaining repetitions of each pair, its two sides alternating and
  // taking turns to go first, so a drift of the machine touches both alike.
  reporter.quiet = true;
  for (const auto& pair : rtbench::Pairs()) {
    if (!reporter.times.count(pair.ours) || !reporter.times.count(pair.peer)) continue;
    for (int rep = 1; rep < reps; ++rep) {
      const std::string& first = rep % 2 ? pair.peer : pair.ours;
      const std::string& second = rep % 2 ? pair.ours : pair.peer;
      // Counts the times already held, so a side shared with an earlier pair is not run again.
      if (reporter.times[first].size() < static_cast<size_t>(rep + 1))
        benchmark::RunSpecifiedBenchmarks(&reporter, rtbench::Exact(first));
      if (reporter.times[second].size() < static_cast<size_t>(rep + 1))
        benchmark::RunSpecifiedBenchmarks(&reporter, rtbench::Exact(second));
    }
  }
  benchmark::Shutdown();
  int missing = 0;
  for (const auto& pair : rtbench::Pairs()) {
    auto ours = reporter.times.find(pair.ours);
    auto peer = reporter.times.find(pair.peer);
    if (ours == reporter.times.end() || peer == reporter.times.end()) {
      std::printf("%s ratio=missing\n", pair.name.c_str());
      ++missing;
      continue;
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < ours->second.size() && i < peer->second.size(); ++i)
      if (peer->second[i] > 0) ratios.push_back(ours->second[i] / peer->second[i]);
    if (ratios.empty()) {
      std::printf("%s ratio=missing\n", pair.name.c_str());
      ++missing;
      continue;
    }
    auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%s ratio=%.3f range=%.3f-%.3f\n", pair.name.c_str(), rtbench::Median(ratios), *lo, *hi);
  }
  return missing ? 1 : 0;
}
