/*
 * Carries text from sending threads to receivers on the main thread. Send numbers the target and
 * queues the text under the mutex; Deliver swaps the whole queue out and then calls receivers
 * without the lock, so they may send again. The process's queue wakes itself by posting one
 * Deliver to the main thread when its first message arrives.
 */
#include "engine/platform/Messages.h"

#include "engine/core/Log.h"
#include "engine/core/MainThread.h"

namespace engine::platform {

void MessageQueue::Send(std::string_view object, std::string_view method, std::string_view text) {
  bool wasEmpty = false, dropped = false;
  {
    std::lock_guard lock(mutex_);
    std::uint32_t target = lastTarget_;
    // Consecutive messages mostly go to one target.
    if (target >= targets_.size() || targets_[target].object != object || targets_[target].method != method) {
      target = 0;
      while (target < targets_.size() && (targets_[target].object != object || targets_[target].method != method))
        ++target;
      if (target == targets_.size()) {
        if (targets_.size() < kMaxTargets)
          targets_.push_back({std::string(object), std::string(method)});
        else
          dropped = true;
      }
      if (!dropped) lastTarget_ = target;
    }
    if (!dropped) {
      wasEmpty = queue_.empty();
      queue_.emplace_back(text, target);
    }
  }
  if (dropped)
    Log::Warning("platform message for " + std::string(object) + "." + std::string(method) + ": more than " +
                 std::to_string(kMaxTargets) + " receivers named; dropped");
  // Called after the mutex is released, so a wake that uses this queue does not deadlock. Three
  // sends into an empty queue wake it once; the next wake comes after a Deliver has emptied it.
  if (wasEmpty && wake_) wake_();
}

int MessageQueue::Register(std::string object, std::string method, Receiver receiver) {
  int id = nextId_++;
  receivers_.push_back(std::make_shared<Entry>(Entry{id, std::move(object), std::move(method), std::move(receiver)}));
  return id;
}

void MessageQueue::Unregister(int id) {
  std::erase_if(receivers_, [id](const std::shared_ptr<Entry>& e) {
    if (e->id != id) return false;
    // Tells a Deliver in progress that the entry it holds is stale; its shared pointer keeps the
    // running function alive.
    e->removed = true;
    return true;
  });
}

std::shared_ptr<MessageQueue::Entry> MessageQueue::Find(const Target& t) const {
  for (const auto& e : receivers_)
    if (e->object == t.object && e->method == t.method) return e;
  return nullptr;
}

std::size_t MessageQueue::Deliver() {
  std::vector<Queued> batch = std::move(batch_);
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    // targets_ only grows, so known_.size() is the first index not copied yet: with 3 known of 5,
    // entries 3 and 4 are added. The loop below can then read names without the lock.
    known_.insert(known_.end(), targets_.begin() + static_cast<std::ptrdiff_t>(known_.size()), targets_.end());
  }
  std::shared_ptr<Entry> receiver;
  std::uint32_t target = 0;
  for (const Queued& m : batch) {
    // A run of messages to one target costs one search. The search is repeated when the target
    // changes, the receiver was unregistered, or none was found, so a receiver registered during
    // the batch can get the messages that follow.
    if (!receiver || receiver->removed || m.target != target) {
      target = m.target;
      receiver = Find(known_[target]);
    }
    const Target& t = known_[target];
    if (!receiver) {
      Log::Warning("platform message for " + t.object + "." + t.method + ": no such receiver; dropped");
      continue;
    }
    try {
      receiver->receiver(m.text);
    } catch (...) {
      Log::CurrentException("platform message for " + t.object + "." + t.method);
    }
  }
  std::size_t n = batch.size();
  batch.clear();
  batch_ = std::move(batch);  // its capacity serves the next swap
  return n;
}

std::size_t MessageQueue::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

MessageQueue& Messages() {
  static MessageQueue* queue = [] {
    auto* q = new MessageQueue;  // never destroyed: platform threads may send during exit
    q->SetWake([q] { MainThread::Post([q] { q->Deliver(); }); });
    return q;
  }();
  return *queue;
}

}  // namespace engine::platform
