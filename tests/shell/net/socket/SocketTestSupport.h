#pragma once
// Shared pieces of the socket tests: a log capture, a frame pump that plays
// the host's frame loop, and a recorder of what the scripts' callbacks see.
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/io/Settings.h"
#include "shell/net/ClientSocket.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/game/GameServer.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sockettest {

using namespace std::chrono_literals;

// Every log line, from any thread, as it is written.
class LogCapture {
 public:
  LogCapture() {
    engine::Log::SetSink([this](const engine::LogMessage& m) {
      std::lock_guard lock(mutex_);
      lines_.push_back(m.text);
    });
  }
  ~LogCapture() { engine::Log::SetSink({}); }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int Count(const std::string& part) const {
    int n = 0;
    for (const auto& l : Lines()) n += l.find(part) != std::string::npos;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct Message {
  std::int64_t serial;
  int id;
  std::vector<std::uint8_t> body;
};

// What the scripts' two callbacks were given (main thread only).
struct Scripts {
  std::vector<int> events;
  std::vector<Message> messages;
  std::function<void(const Message&)> onMessage;
  std::function<void(int)> onEvent;

  void Attach(shell::ClientSocket& client) {
    client.LuaDispatchEvent(
        [this](std::int64_t ul, int id, const std::string& bytes) {
          messages.push_back({ul, id, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
          if (onMessage) onMessage(messages.back());
        },
        [this](int code) {
          events.push_back(code);
          if (onEvent) onEvent(code);
        });
  }
};

// One frame of the host: engine hand-offs, then the client's Run.
inline void Frame(shell::ClientSocket& client) {
  engine::MainThread::Drain();
  engine::Log::DeliverQueued();
  client.Run();
}

// Runs frames until pred holds (true) or the time is up (false).
inline bool PumpUntil(shell::ClientSocket& client, const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = 10s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Frame(client);
    std::this_thread::sleep_for(200us);
  }
  return true;
}

inline void Pump(shell::ClientSocket& client, int frames) {
  for (int i = 0; i < frames; ++i) Frame(client);
}

inline shell::ClientSocket::Options To(std::uint16_t port, std::chrono::milliseconds timeout = 480000ms) {
  shell::ClientSocket::Options o;
  o.endpoint = [port] { return shell::ClientSocket::Endpoint{"127.0.0.1", port}; };
  o.ioTimeout = timeout;
  return o;
}

inline std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A runtime of its own (its log echoed, so the capture sees every line) and a
// fresh settings store.
class SocketTest : public rttest::FreshRuntime {
 protected:
  SocketTest() : FreshRuntime(engine::RuntimeOptions{}) {}
  void SetUp() override { engine::io::Settings::OpenDefault(dir_ / "settings.db"); }
  void TearDown() override {
    engine::MainThread::Drain();
    engine::Log::DeliverQueued();
    engine::io::Settings::CloseDefault();
  }
  rttest::TempDir dir_{"socket"};
  LogCapture log_;
};

}  // namespace sockettest
