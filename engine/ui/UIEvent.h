#pragma once
// A list of listeners a control raises together. Invoke walks a copy, so a
// listener may add or remove listeners (its own included) or destroy the
// control; a listener that throws is logged and the others still run.
#include "engine/core/Log.h"
#include "engine/math/Vector.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class UIEvent {
 public:
  using Listener = std::function<void(Args...)>;
  // Returns the listener's id (0 for an empty function, which adds nothing).
  int AddListener(Listener fn) {
    if (!fn) return 0;
    listeners_.push_back({++nextId_, std::make_shared<Listener>(std::move(fn))});
    return nextId_;
  }
  void RemoveListener(int id) {
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  std::size_t listenerCount() const { return listeners_.size(); }
  void Invoke(Args... args) const {
    if (listeners_.empty()) return;
    std::vector<Entry> snapshot = listeners_;
    for (const Entry& e : snapshot) {
      try {
        (*e.fn)(args...);
      } catch (...) {
        Log::CurrentException("UI event listener");
      }
    }
  }

 private:
  struct Entry {
    int id;
    std::shared_ptr<Listener> fn;  // shared: a listener removed while it runs stays alive until it returns
  };
  std::vector<Entry> listeners_;
  int nextId_ = 0;
};

// What the controls need of a text graphic: a string to show. Controls set
// the text of the first component on an object that implements it.
class ITextTarget {
 public:
  virtual ~ITextTarget() = default;
  virtual const std::string& text() const = 0;
  virtual void set_text(std::string text) = 0;
  // The character boundary of the shown text nearest a point in the
  // object's rect space, as a byte offset into text() (0 before the first
  // character); -1 when the target keeps no layout.
  virtual int CaretOffsetAt(Vector2 local) const {
    (void)local;
    return -1;
  }
};

}  // namespace engine
