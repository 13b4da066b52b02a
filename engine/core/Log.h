#pragma once
// The engine log: callable from any thread, never throws. Handlers run on the
// main thread only; messages written on other threads, or while a handler is
// already running, are queued and handed over at the start of the next frame.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine {

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType type);

struct LogMessage {
  std::string text;
  std::string stack;
  LogType type = LogType::Log;
};

namespace Log {
using Handler = std::function<void(const LogMessage&)>;

void Write(LogType type, std::string text, std::string stack = {});
inline void Info(std::string text) { Write(LogType::Log, std::move(text)); }
inline void Warning(std::string text) { Write(LogType::Warning, std::move(text)); }
inline void Error(std::string text, std::string stack = {}) {
  Write(LogType::Error, std::move(text), std::move(stack));
}
inline void Assert(std::string text, std::string stack = {}) {
  Write(LogType::Assert, std::move(text), std::move(stack));
}
// Logs a caught exception: its what() text, or a fixed text for non-std ones.
void Exception(const std::exception& e, std::string stack = {});
void CurrentException(std::string_view where);

// Runs f; an exception escaping it is logged as an exception naming where.
template <class F>
void Guarded(std::string_view where, F&& f) noexcept {
  try {
    f();
  } catch (...) {
    CurrentException(where);
  }
}

// Inside a catch block: logs the exception being handled as name() says.
template <class Name>
[[gnu::cold, gnu::noinline]] void CurrentExceptionNamed(Name& name) noexcept {
  std::string where;
  try {
    where = name();
  } catch (...) {
    where = "(unnamed)";
  }
  CurrentException(where);
}

// The same where building the name costs: name() runs only on a failure.
template <class Name, class F>
requires std::is_invocable_r_v<std::string, Name&>
void Guarded(Name&& name, F&& f) noexcept {
  try {
    f();
  } catch (...) {
    CurrentExceptionNamed(name);
  }
}

// Handlers are called in the order they were added. Returns an id for Remove.
int AddHandler(Handler handler);
void RemoveHandler(int id);
void ClearHandlers();

// Main thread, start of each frame: hands queued messages to the handlers.
void DeliverQueued();

// Every message is also echoed to stderr (or the sink set here) at once, from
// the writing thread, so nothing is lost if the process dies before a frame.
using Sink = std::function<void(const LogMessage&)>;
void SetSink(Sink sink);  // empty: stderr
void SetEcho(bool echo);
}  // namespace Log

}  // namespace engine
