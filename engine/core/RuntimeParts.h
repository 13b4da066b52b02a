#pragma once
// The parts a Runtime owns (internal to engine/core: the rest of the code
// reaches them through Log, MainThread, Config, Application, the frame hooks,
// Object and World). Members are declared in start order, so they are
// destroyed in the reverse one.
#include "engine/core/Log.h"
#include "engine/core/ObjectTable.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace engine {

class Object;
class World;
enum class FramePhase;
enum class Notice;

namespace detail {

struct LogState {
  struct Entry {
    int id;
    Log::Handler handler;
  };
  std::mutex mutex;  // guards queue, sink and echo; handlers are main-thread only
  std::deque<LogMessage> queue;
  Log::Sink sink;
  bool echo = true;
  std::vector<Entry> handlers;
  int nextId = 1;
  bool delivering = false;
};

struct MainThreadState {
  std::atomic<std::thread::id> main;
  std::mutex mutex;
  std::vector<std::function<void()>> queue;
};

struct ConfigState {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> values;
};

struct ApplicationState {
  std::mutex mutex;
  std::filesystem::path packaged, persistent;
  std::vector<std::pair<Notice, bool>> notices;
  std::vector<std::pair<int, std::function<void()>>> lowMemory;
  int nextId = 1;
  std::atomic<int> fps{0};
  std::atomic<int> sleep{-2};
  std::atomic<int> quality{0};
  std::atomic<bool> quit{false};
};

// Objects are created and destroyed on the main thread only.
struct ObjectTable {
  using Slot = detail::ObjectTableSlot;
  explicit ObjectTable(std::uint32_t generationBase) : base(generationBase) {}
  // Each table's slots start at a generation of their own, so a handle kept
  // from an earlier runtime does not resolve to an object of this one.
  std::uint32_t base;
  std::vector<Slot> slots{Slot{}};  // slot 0 stays empty: the null id
  std::vector<std::uint32_t> free;
  std::size_t live = 0;
};

// Main thread only. A hook may add or remove hooks while hooks run: added
// ones wait for the next pass, removed ones are skipped and dropped after it.
struct HookRegistry {
  struct Hook {
    int id;
    FramePhase phase;
    std::shared_ptr<const std::function<void()>> fn;  // stable while the vector moves
    bool removed = false;
    const void* key = nullptr;  // AddFrameHookOnce's
  };
  std::vector<Hook> hooks;
  int running = 0;
  bool dirty = false;
  int nextId = 1;
};

struct RuntimeParts {
  explicit RuntimeParts(std::uint32_t generationBase) : objects(generationBase) {}
  LogState log;
  MainThreadState mainThread;
  ConfigState config;
  ApplicationState application;
  ObjectTable objects;
  HookRegistry hooks;
  World* currentWorld = nullptr;
};

extern std::atomic<RuntimeParts*> g_currentParts;
// The parts that serve while no runtime was made (never dropped).
RuntimeParts& ProcessParts();
std::uint32_t NextGenerationBase();
void MakeCurrentParts(RuntimeParts* parts);
// Makes next (null: the process parts) current and waits until no thread
// reads the parts that were current.
void RetireParts(RuntimeParts* next);

// Main thread: the current runtime's parts.
inline RuntimeParts& Parts() {
  if (RuntimeParts* p = g_currentParts.load(std::memory_order_acquire)) [[likely]]
    return *p;
  return ProcessParts();
}

// Any thread: the current runtime's parts, kept alive while this lives (a
// runtime being stopped waits for it before it drops its parts). Hold it
// briefly: never across a call that may stop a runtime.
class SharedParts {
 public:
  SharedParts();
  ~SharedParts() { Release(); }
  SharedParts(const SharedParts&) = delete;
  SharedParts& operator=(const SharedParts&) = delete;
  RuntimeParts* operator->() const { return parts_; }
  RuntimeParts& operator*() const { return *parts_; }
  void Release();

 private:
  std::atomic<int>* readers_ = nullptr;
  RuntimeParts* parts_ = nullptr;
};

}  // namespace detail
}  // namespace engine
