#pragma once
// Messages from the platform to a receiver named by object and method (the
// SDK layer's "SDKManager", "JavaEvent"). Any thread may send; the messages
// are handed to their receivers on the main thread, in the order sent, at
// the start of the next frame (with the other work queued for the main
// thread). A message without a receiver is dropped with a warning.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine::platform {

struct PlatformMessage {
  PlatformMessage(std::string_view o, std::string_view m, std::string_view t) : object(o), method(m), text(t) {}
  std::string object, method, text;
};

class MessageQueue {
 public:
  using Receiver = std::function<void(const std::string& text)>;
  // Distinct (object, method) pairs a queue keeps; messages to further ones
  // are dropped with a warning (an SDK layer uses a handful).
  static constexpr std::size_t kMaxTargets = 4096;

  // Any thread. `wake` runs (on the sending thread) when a message arrives in
  // an empty queue; the process's queue uses it to post one delivery.
  void Send(std::string_view object, std::string_view method, std::string_view text);
  void SetWake(std::function<void()> wake) { wake_ = std::move(wake); }

  // Main thread. A receiver's exception is logged and delivery goes on.
  int Register(std::string object, std::string method, Receiver receiver);
  void Unregister(int id);
  // Hands every message sent before the call to its receiver; messages sent
  // meanwhile (a receiver that sends) wait for the next delivery.
  std::size_t Deliver();
  std::size_t Pending() const;

 private:
  struct Target {
    std::string object, method;
  };
  // A queued message names its target by number: the main thread then reads
  // only the text of each message the sender wrote.
  struct Queued {
    Queued(std::string_view t, std::uint32_t id) : text(t), target(id) {}
    std::string text;
    std::uint32_t target;
  };
  struct Entry {
    int id;
    std::string object, method;
    Receiver receiver;
    bool removed = false;
  };
  std::shared_ptr<Entry> Find(const Target& t) const;

  mutable std::mutex mutex_;
  // Under mutex_: the targets seen so far (never removed) and the queue.
  std::vector<Target> targets_;
  std::uint32_t lastTarget_ = 0;
  std::vector<Queued> queue_;
  std::function<void()> wake_;
  // Main thread.
  std::vector<Target> known_;                      // copy of targets_, brought up to date at each delivery
  std::vector<Queued> batch_;                      // empty; its capacity is reused by the next delivery
  std::vector<std::shared_ptr<Entry>> receivers_;  // shared: a receiver may unregister while it runs
  int nextId_ = 1;
};

// The process's queue: delivered at the start of each frame.
MessageQueue& Messages();
inline void SendMessage(std::string_view object, std::string_view method, std::string_view text) {
  Messages().Send(object, method, text);
}

}  // namespace engine::platform
