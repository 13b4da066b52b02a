#include "engine/core/Log.h"

#include "engine/core/MainThread.h"
#include "engine/core/RuntimeParts.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error:
      return "Error";
    case LogType::Assert:
      return "Assert";
    case LogType::Warning:
      return "Warning";
    case LogType::Log:
      return "Log";
    case LogType::Exception:
      return "Exception";
  }
  return "Log";
}

namespace Log {
namespace {
using detail::LogState;
using Entry = LogState::Entry;

void Echo(LogState& s, const LogMessage& m) {
  std::lock_guard lock(s.mutex);
  if (!s.echo) return;
  if (s.sink) {
    s.sink(m);
    return;
  }
  std::fprintf(stderr, "[%s] %s\n", LogTypeName(m.type), m.text.c_str());
  if (!m.stack.empty()) std::fprintf(stderr, "%s\n", m.stack.c_str());
}

void Deliver(LogState& s, const LogMessage& m) {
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
    detail::SharedParts parts;  // any thread: the runtime waits for this line before it goes
    LogState& s = parts->log;
    Echo(s, m);
    if (parts->mainThread.main.load() == std::this_thread::get_id() && !s.delivering) {
      // The main thread owns the runtime: no need to hold it while handlers run.
      parts.Release();
      Deliver(s, m);
    } else {
      std::lock_guard lock(s.mutex);
      s.queue.push_back(std::move(m));
    }
  } catch (...) {
    // Logging never throws (out of memory included).
  }
}

void Exception(const std::exception& e, std::string stack) { Write(LogType::Exception, e.what(), std::move(stack)); }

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
  LogState& s = detail::Parts().log;
  int id = s.nextId++;
  s.handlers.push_back({id, std::move(handler)});
  return id;
}

void RemoveHandler(int id) {
  auto& hs = detail::Parts().log.handlers;
  std::erase_if(hs, [id](const Entry& e) { return e.id == id; });
}

void ClearHandlers() {
  LogState& s = detail::Parts().log;
  s.handlers.clear();
  std::lock_guard lock(s.mutex);
  s.queue.clear();
}

void DeliverQueued() {
  LogState& s = detail::Parts().log;
  if (s.delivering) return;
  {
    std::lock_guard lock(s.mutex);
    if (s.queue.empty()) return;  // most frames: a deque allocates even when empty
  }
  std::deque<LogMessage> batch;
  {
    std::lock_guard lock(s.mutex);
    batch.swap(s.queue);
  }
  // What handlers log now is queued again and waits for the next frame.
  for (auto& m : batch) Deliver(s, m);
}

void SetSink(Sink sink) {
  detail::SharedParts parts;
  std::lock_guard lock(parts->log.mutex);
  parts->log.sink = std::move(sink);
}

void SetEcho(bool echo) {
  detail::SharedParts parts;
  std::lock_guard lock(parts->log.mutex);
  parts->log.echo = echo;
}
}  // namespace Log
}  // namespace engine
