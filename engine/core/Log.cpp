#include "engine/core/Log.h"

#include "engine/core/MainThread.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

namespace engine {

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
  }
  return "Log";
}

namespace Log {
namespace {
struct Entry {
  int id;
  Handler handler;
};

struct State {
  std::mutex mutex;  // guards queue, sink and echo; handlers are main-thread only
  std::deque<LogMessage> queue;
  Sink sink;
  bool echo = true;
  std::vector<Entry> handlers;
  int nextId = 1;
  bool delivering = false;
};

State& S() {
  static State* s = new State;  // never destroyed: threads may log during exit
  return *s;
}

void Echo(const LogMessage& m) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (!s.echo) return;
  if (s.sink) {
    s.sink(m);
    return;
  }
  std::fprintf(stderr, "[%s] %s\n", LogTypeName(m.type), m.text.c_str());
  if (!m.stack.empty()) std::fprintf(stderr, "%s\n", m.stack.c_str());
}

void Deliver(const LogMessage& m) {
  State& s = S();
  s.delivering = true;
  // Copy: a handler may add or remove handlers.
  auto handlers = s.handlers;
  for (auto& entry : handlers) {
    try {
      entry.handler(m);
    } catch (...) {
      // A failing handler must not take the logger's caller down with it.
      std::lock_guard lock(s.mutex);
      s.queue.push_back({"Log handler failed while handling: " + m.text, {}, LogType::Exception});
    }
  }
  s.delivering = false;
}
}  // namespace

void Write(LogType type, std::string text, std::string stack) {
  try {
    LogMessage m{std::move(text), std::move(stack), type};
    Echo(m);
    State& s = S();
    if (MainThread::IsCurrent() && !s.delivering) {
      Deliver(m);
    } else {
      std::lock_guard lock(s.mutex);
      s.queue.push_back(std::move(m));
    }
  } catch (...) {
    // Logging never throws (out of memory included).
  }
}

void Exception(const std::exception& e, std::string stack) {
  Write(LogType::Exception, e.what(), std::move(stack));
}

void CurrentException(std::string_view where) {
  try {
    throw;
  } catch (const std::exception& e) {
    Write(LogType::Exception, std::string(where) + ": " + e.what());
  } catch (...) {
    Write(LogType::Exception, std::string(where) + ": unknown exception");
  }
}

int AddHandler(Handler handler) {
  State& s = S();
  int id = s.nextId++;
  s.handlers.push_back({id, std::move(handler)});
  return id;
}

void RemoveHandler(int id) {
  auto& hs = S().handlers;
  std::erase_if(hs, [id](const Entry& e) { return e.id == id; });
}

void ClearHandlers() {
  S().handlers.clear();
  std::lock_guard lock(S().mutex);
  S().queue.clear();
}

void DeliverQueued() {
  State& s = S();
  if (s.delivering) return;
  std::deque<LogMessage> batch;
  {
    std::lock_guard lock(s.mutex);
    batch.swap(s.queue);
  }
  // What handlers log now is queued again and waits for the next frame.
  for (auto& m : batch) Deliver(m);
}

void SetSink(Sink sink) {
  std::lock_guard lock(S().mutex);
  S().sink = std::move(sink);
}

void SetEcho(bool echo) {
  std::lock_guard lock(S().mutex);
  S().echo = echo;
}
}  // namespace Log
}  // namespace engine
