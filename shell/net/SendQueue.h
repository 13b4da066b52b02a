#pragma once
// The normal send queue and its serial bookkeeping, as pure code: numbered
// messages stay queued until acknowledged; unsent ones start at Index().
// Not thread-safe: the client guards it with SendLocker.
#include "shell/net/SendProtoMsg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace shell {

class SendQueue {
 public:
  void Push(SendProtoMsg msg) { list_.push_back(std::move(msg)); }

  // The next message to send is the one after the first with serial count
  // (unchanged when none has it).
  void ProtoCount(std::int64_t count);
  // Removes everything up to and including the first message with serial
  // count (nothing when none has it); 0 empties the queue. The index never
  // goes below zero: an acknowledgement may cover messages not sent yet.
  void ProtoClean(std::int64_t count);
  // Keeps the numbered messages above ul that are not excluded, numbered
  // ul + 1, ul + 2, ... in order, and sends them again from the start.
  // Returns the last serial given (ul when none was kept).
  std::int64_t ReconnectionRevise(std::int64_t ul, const std::vector<std::int64_t>& excluded);

  // One frame's send step: up to limit messages from the index, while
  // connected() holds. Each is handed to send(msg); then a numbered one
  // stays (the index moves past it) and an unnumbered one leaves the queue.
  template <class Connected, class Send>
  void Step(std::size_t limit, Connected&& connected, Send&& send) {
    const std::size_t n = std::min(limit, list_.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!connected() || index_ >= static_cast<std::int32_t>(list_.size())) break;
      const auto at = list_.begin() + index_;
      send(*at);
      if (at->UlSn() != 0) {
        ++index_;
      } else {
        list_.erase(at);
      }
    }
  }

  void Clear() {
    list_.clear();
    index_ = 0;
  }
  std::int32_t Index() const { return index_; }
  std::size_t Size() const { return list_.size(); }
  std::vector<std::int64_t> Serials() const;

 private:
  std::deque<SendProtoMsg> list_;
  std::int32_t index_ = 0;
};

}  // namespace shell
