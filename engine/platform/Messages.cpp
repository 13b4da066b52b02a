#include "engine/platform/Messages.h"

#include "engine/core/Log.h"
#include "engine/core/MainThread.h"

namespace engine::platform {

void MessageQueue::Send(std::string_view object, std::string_view method, std::string_view text) {
  bool wasEmpty;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = queue_.empty();
    queue_.emplace_back(object, method, text);
  }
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
    e->removed = true;
    return true;
  });
}

std::shared_ptr<MessageQueue::Entry> MessageQueue::Find(const PlatformMessage& m) const {
  for (const auto& e : receivers_)
    if (e->object == m.object && e->method == m.method) return e;
  return nullptr;
}

std::size_t MessageQueue::Deliver() {
  std::vector<PlatformMessage> batch = std::move(batch_);
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  std::shared_ptr<Entry> last;
  for (const PlatformMessage& m : batch) {
    // Consecutive messages mostly go to one receiver.
    if (!last || last->removed || last->object != m.object || last->method != m.method) last = Find(m);
    if (!last) {
      Log::Warning("platform message for " + m.object + "." + m.method + ": no such receiver; dropped");
      continue;
    }
    try {
      last->receiver(m.text);
    } catch (...) {
      Log::CurrentException("platform message for " + m.object + "." + m.method);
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
