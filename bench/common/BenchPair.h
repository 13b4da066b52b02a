#pragma once
// Each figure a benchmark program reports is a ratio of ours to a peer (or
// limit) measured in the same run. Declare the pair next to the benchmarks:
//   RT_BENCH_PAIR(frame_loop, "BM_FrameLoop", "BM_PlainVirtualLoop");
// The shared main prints "<name> ratio=<ours/peer>" for each pair at the end.
#include <string>

namespace rtbench {
bool RegisterPair(std::string name, std::string ours, std::string peer);
}

#define RT_BENCH_PAIR(name, ours, peer) \
  static const bool rt_bench_pair_##name = ::rtbench::RegisterPair(#name, ours, peer)
