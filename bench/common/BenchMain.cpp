#include "bench/common/BenchPair.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

namespace rtbench {
namespace {
struct Pair {
  std::string name, ours, peer;
};
std::vector<Pair>& Pairs() {
  static std::vector<Pair> pairs;
  return pairs;
}

// Keeps the console output and remembers each run's time per iteration.
class PairReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};
}  // namespace

bool RegisterPair(std::string name, std::string ours, std::string peer) {
  Pairs().push_back({std::move(name), std::move(ours), std::move(peer)});
  return true;
}
}  // namespace rtbench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  rtbench::PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  int missing = 0;
  for (const auto& pair : rtbench::Pairs()) {
    auto ours = reporter.times.find(pair.ours);
    auto peer = reporter.times.find(pair.peer);
    if (ours == reporter.times.end() || peer == reporter.times.end() || peer->second <= 0) {
      std::printf("%s ratio=missing\n", pair.name.c_str());
      ++missing;
      continue;
    }
    std::printf("%s ratio=%.3f\n", pair.name.c_str(), ours->second / peer->second);
  }
  return missing ? 1 : 0;
}
