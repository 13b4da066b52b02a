#pragma once
// Object pools for the mesh effects: Pool keeps free elements for reuse,
// ListPool lends out emptied lists.
//
// Recycling an element that is already free is refused (logged, nothing
// pushed): pushing it twice would hand the same element to two takers.
#include "engine/core/Log.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace shell {

template <class T>
class Pool {
 public:
  using Element = std::shared_ptr<T>;
  Pool() = default;
  Pool(std::function<void(T&)> onGet, std::function<void(T&)> onRecycle)
      : actionOnGet_(std::move(onGet)), actionOnRecycle_(std::move(onRecycle)) {}

  Element Get() {
    Element e;
    if (stack_.empty()) {
      e = std::make_shared<T>();
      ++count_;
    } else {
      e = std::move(stack_.back());
      stack_.pop_back();
    }
    if (actionOnGet_) actionOnGet_(*e);
    return e;
  }

  // Returns whether the element was taken back.
  bool Recycle(Element e) {
    if (!e) return false;
    if (std::find(stack_.begin(), stack_.end(), e) != stack_.end()) {
      engine::Log::Error("Internal error. Trying to destroy object that is already released to pool.");
      return false;
    }
    if (actionOnRecycle_) actionOnRecycle_(*e);
    stack_.push_back(std::move(e));
    return true;
  }

  // Drops the free elements; those lent out still count as created.
  void Clear() {
    count_ -= static_cast<int>(stack_.size());
    stack_.clear();
  }

  int countAll() const { return count_; }
  int inactiveCount() const { return static_cast<int>(stack_.size()); }
  int activeCount() const { return count_ - inactiveCount(); }

 private:
  std::vector<Element> stack_;
  std::function<void(T&)> actionOnGet_, actionOnRecycle_;
  int count_ = 0;
};

// Pooled lists, emptied when they come back (one pool per element type).
template <class T>
class ListPool {
 public:
  static std::shared_ptr<std::vector<T>> Get() { return pool().Get(); }
  static bool Recycle(std::shared_ptr<std::vector<T>> list) { return pool().Recycle(std::move(list)); }
  static Pool<std::vector<T>>& pool() {
    static Pool<std::vector<T>> p(nullptr, [](std::vector<T>& l) { l.clear(); });
    return p;
  }
};

}  // namespace shell
