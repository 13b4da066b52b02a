#include "engine/core/RuntimeParts.h"

#include <thread>

namespace engine::detail {

std::atomic<RuntimeParts*> g_currentParts{nullptr};

namespace {
// The thread that ran the static initialisers: the process parts' main thread.
const std::thread::id g_initialThread = std::this_thread::get_id();

// Readers of the current parts count themselves in one of two counters,
// chosen by the epoch. A runtime that stops swaps the current parts, moves
// the epoch on and waits for the old epoch's readers only: later readers
// already see the new parts, so a stream of log lines cannot hold it up.
std::atomic<unsigned> g_epoch{0};
std::atomic<int> g_readers[2];
std::atomic<std::uint32_t> g_serial{0};
}  // namespace

std::uint32_t NextGenerationBase() { return g_serial.fetch_add(1) << 20; }

RuntimeParts& ProcessParts() {
  // Never destroyed: threads may log while the process exits.
  static RuntimeParts* parts = [] {
    auto* p = new RuntimeParts(NextGenerationBase());
    p->mainThread.main = g_initialThread;
    RuntimeParts* none = nullptr;
    g_currentParts.compare_exchange_strong(none, p);
    return p;
  }();
  return *parts;
}

void MakeCurrentParts(RuntimeParts* parts) { g_currentParts = parts; }

void RetireParts(RuntimeParts* next) {
  g_currentParts = next ? next : &ProcessParts();
  unsigned old = g_epoch.fetch_add(1);
  while (g_readers[old & 1].load() != 0) std::this_thread::yield();
}

SharedParts::SharedParts() {
  for (;;) {
    unsigned epoch = g_epoch.load();
    readers_ = &g_readers[epoch & 1];
    readers_->fetch_add(1);
    if (g_epoch.load() == epoch) break;
    readers_->fetch_sub(1);  // a runtime stopped meanwhile: count in the new epoch
  }
  parts_ = &Parts();
}

void SharedParts::Release() {
  if (readers_) readers_->fetch_sub(1);
  readers_ = nullptr;
}

}  // namespace engine::detail
