#pragma once
// Anything a routine can wait on that finishes by itself: web requests,
// bundle loads, asset requests.

namespace engine {

class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  virtual bool IsDone() const = 0;
  virtual float Progress() const { return IsDone() ? 1.0f : 0.0f; }
};

}  // namespace engine
