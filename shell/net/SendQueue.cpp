/*
 * Searches the queue from the front for a serial, and corrects index_ whenever messages ahead of
 * it are removed or renumbered.
 */
#include "shell/net/SendQueue.h"

#include <algorithm>

namespace shell {

void SendQueue::ProtoCount(std::int64_t count) {
  for (std::size_t i = 0; i < list_.size(); ++i) {
    if (list_[i].UlSn() == count) {
      index_ = static_cast<std::int32_t>(i + 1);
      return;
    }
  }
}

void SendQueue::ProtoClean(std::int64_t count) {
  if (count == 0) {
    Clear();
    return;
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < list_.size(); ++i) {
    if (list_[i].UlSn() == count) {
      k = i + 1;
      break;
    }
  }
  list_.erase(list_.begin(), list_.begin() + static_cast<std::ptrdiff_t>(k));
  // Removing k messages shifts the rest down: index 3 with k 2 becomes 1, while index 1 with k 3
  // stops at 0.
  index_ = std::max<std::int32_t>(0, index_ - static_cast<std::int32_t>(k));
}

std::int64_t SendQueue::ReconnectionRevise(std::int64_t ul, const std::vector<std::int64_t>& excluded) {
  std::deque<SendProtoMsg> kept;
  std::int64_t last = ul;
  for (auto& m : list_) {
    const std::int64_t s = m.UlSn();
    // last rises with each message kept, so a repeated serial is dropped too: ul 5 with serials 6,
    // 6, 8 keeps 6 and renumbers 8 to 7.
    if (s == 0 || s <= last || std::find(excluded.begin(), excluded.end(), s) != excluded.end()) continue;
    m.SetUlSn(++last);
    kept.push_back(std::move(m));
  }
  list_.swap(kept);
  index_ = 0;
  return last;
}

std::vector<std::int64_t> SendQueue::Serials() const {
  std::vector<std::int64_t> serials;
  serials.reserve(list_.size());
  for (const auto& m : list_) serials.push_back(m.UlSn());
  return serials;
}

}  // namespace shell
