#pragma once
// A list of listeners raised together. Raising walks a snapshot, so a
// listener may add or remove listeners; a listener that throws is logged and
// the others still run.
#include "engine/core/Log.h"

#include <functional>
#include <utility>
#include <vector>

namespace shell {

template <class... A>
class UIEvent {
 public:
  using Listener = std::function<void(A...)>;
  int AddListener(Listener fn) {
    if (!fn) return 0;
    listeners_.emplace_back(next_, std::move(fn));
    return next_++;
  }
  void RemoveListener(int id) {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  std::size_t Count() const { return listeners_.size(); }
  void Invoke(A... args) const {
    auto snapshot = listeners_;
    for (auto& [id, fn] : snapshot) {
      try {
        fn(args...);
      } catch (...) {
        engine::Log::CurrentException("UI event listener");
      }
    }
  }

 private:
  std::vector<std::pair<int, Listener>> listeners_;
  int next_ = 1;
};

}  // namespace shell
