#include "engine/core/Runtime.h"

#include "engine/core/Application.h"
#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/core/RuntimeParts.h"
#include "engine/core/World.h"

#include <algorithm>
#include <stdexcept>

namespace engine {
namespace detail {
std::atomic<RuntimeParts*> g_currentParts{nullptr};
}  // namespace detail

namespace {
using detail::RuntimeParts;

// The thread that ran the static initialisers: the process runtime's main thread.
const std::thread::id g_initialThread = std::this_thread::get_id();

// Readers of the current parts count themselves in one of two counters,
// chosen by the epoch. A runtime that stops swaps the current parts, moves
// the epoch on and waits for the old epoch's readers only: later readers
// already see the new parts, so a stream of log lines cannot hold it up.
std::atomic<unsigned> g_epoch{0};
std::atomic<int> g_readers[2];

void RetireParts(RuntimeParts* next) {
  detail::g_currentParts = next;
  unsigned old = g_epoch.fetch_add(1);
  while (g_readers[old & 1].load() != 0) std::this_thread::yield();
}
std::mutex& StackMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Live explicit runtimes, oldest first; the last one is current.
std::vector<Runtime*>& Stack() {
  static auto* s = new std::vector<Runtime*>;
  return *s;
}
std::atomic<Runtime*> g_process{nullptr};
std::atomic<std::uint32_t> g_serial{0};

std::uint32_t NextGenerationBase() { return g_serial.fetch_add(1) << 20; }

class FunctionService : public RuntimeService {
 public:
  FunctionService(std::string name, std::function<void()> start, std::function<void()> stop)
      : name_(std::move(name)), start_(std::move(start)), stop_(std::move(stop)) {}
  const char* Name() const override { return name_.c_str(); }
  void Start() override {
    if (start_) start_();
  }
  void Stop() noexcept override {
    if (stop_) Log::Guarded("Runtime.Stop(" + name_ + ")", stop_);
  }

 private:
  std::string name_;
  std::function<void()> start_, stop_;
};
}  // namespace

std::unique_ptr<RuntimeService> MakeRuntimeService(std::string name, std::function<void()> start,
                                                   std::function<void()> stop) {
  return std::make_unique<FunctionService>(std::move(name), std::move(start), std::move(stop));
}

Runtime& ProcessRuntime() {
  static Runtime* r = [] {
    auto* p = new Runtime(Runtime::ProcessTag{});
    g_process = p;
    return p;
  }();
  return *r;
}

namespace detail {
RuntimeParts& ProcessParts() { return ProcessRuntime().parts(); }

SharedParts::SharedParts() {
  for (;;) {
    unsigned epoch = g_epoch.load();
    readers_ = &g_readers[epoch & 1];
    readers_->fetch_add(1);
    if (g_epoch.load() == epoch) break;
    readers_->fetch_sub(1);  // a runtime stopped meanwhile: count in the new epoch
  }
  parts_ = &Parts();
}

void SharedParts::Release() {
  if (readers_) readers_->fetch_sub(1);
  readers_ = nullptr;
}
}  // namespace detail

Runtime::Runtime(ProcessTag) : parts_(std::make_unique<RuntimeParts>(NextGenerationBase())), process_(true) {
  parts_->mainThread.main = g_initialThread;
  RuntimeParts* none = nullptr;
  detail::g_currentParts.compare_exchange_strong(none, parts_.get());
}

Runtime::Runtime(RuntimeOptions options) : parts_(std::make_unique<RuntimeParts>(NextGenerationBase())) {
  ProcessRuntime();  // so that stopping the last explicit runtime has one to fall back to
  parts_->mainThread.main = std::this_thread::get_id();
  parts_->log.echo = options.echo;
  {
    std::lock_guard lock(StackMutex());
    Stack().push_back(this);
    detail::g_currentParts = parts_.get();
  }
  try {
    for (auto& s : options.settings) Config::ApplyOverride(s);
    if (!options.packagedPath.empty()) Application::SetPackagedPath(options.packagedPath);
    if (!options.persistentDataPath.empty()) Application::SetPersistentDataPath(options.persistentDataPath);
    for (auto& service : options.services) AddService(std::move(service));
    if (options.makeWorld)
      world_ = std::make_unique<World>(options.clock ? std::move(options.clock) : std::make_unique<ManualClock>());
  } catch (...) {
    Stop();
    throw;
  }
}

Runtime::~Runtime() {
  if (!process_) Stop();
}

Runtime& Runtime::Current() {
  {
    std::lock_guard lock(StackMutex());
    if (!Stack().empty()) return *Stack().back();
  }
  return ProcessRuntime();
}

bool Runtime::HasExplicit() {
  std::lock_guard lock(StackMutex());
  return !Stack().empty();
}

World& Runtime::world() {
  if (!world_) throw std::logic_error("this runtime was made without a world");
  return *world_;
}

RuntimeService& Runtime::AddService(std::unique_ptr<RuntimeService> service) {
  if (!service) throw std::invalid_argument("Runtime.AddService: no service");
  if (stopped_) throw std::logic_error(std::string("Runtime.AddService(") + service->Name() + "): the runtime is stopped");
  service->Start();  // throws before it is kept: a service that did not start is not stopped
  services_.push_back(std::move(service));
  return *services_.back();
}

RuntimeService& Runtime::AddService(std::string name, std::function<void()> start, std::function<void()> stop) {
  return AddService(MakeRuntimeService(std::move(name), std::move(start), std::move(stop)));
}

RuntimeService* Runtime::FindService(std::string_view name) const {
  for (auto& s : services_)
    if (name == s->Name()) return s.get();
  return nullptr;
}

std::vector<std::string> Runtime::ServiceNames() const {
  std::vector<std::string> out;
  for (auto& s : services_) out.emplace_back(s->Name());
  return out;
}

void Runtime::Stop() {
  if (stopped_ || process_) return;
  stopped_ = true;
  // The stopping runtime's own parts serve its teardown, even when a newer
  // runtime is current.
  detail::g_currentParts = parts_.get();
  world_.reset();
  while (!services_.empty()) {
    services_.back()->Stop();
    services_.pop_back();
  }
  {
    std::lock_guard lock(StackMutex());
    auto& stack = Stack();
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    // Waits for every thread still reading the old parts (a log line being written).
    RetireParts(stack.empty() ? &g_process.load()->parts() : &stack.back()->parts());
  }
  parts_.reset();
}

}  // namespace engine
