#pragma once
// Each figure a benchmark program reports is a ratio of ours to a peer (or
// limit) measured in the same run. Declare the pair next to the benchmarks:
//   RT_BENCH_PAIR(frame_loop, "BM_FrameLoop", "BM_PlainVirtualLoop");
// The shared main runs every benchmark once, then each pair's two sides
// alternately until each has run --rt_repetitions times (at least 5), and
// prints "<name> ratio=<median> range=<min>-<max>" for the ratios of the
// repetitions. A single short pairing moves with the machine's load; the
// median of interleaved ones holds still.
#include <string>

namespace rtbench {
bool RegisterPair(std::string name, std::string ours, std::string peer);
}

#define RT_BENCH_PAIR(name, ours, peer) \
  static const bool rt_bench_pair_##name = ::rtbench::RegisterPair(#name, ours, peer)
