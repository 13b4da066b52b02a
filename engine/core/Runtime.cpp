/*
 * Builds a runtime, takes it down again and answers which one is in charge. Live runtimes sit on a
 * stack guarded by one mutex, while the parts in use hang on a separate atomic pointer; the two
 * can disagree while an older runtime tears itself down. Construction publishes the parts first,
 * then applies the options, starts the services and makes the world. The destructor and a failed
 * constructor both undo this through Stop.
 */
#include "engine/core/Runtime.h"

#include "engine/core/Application.h"
#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/core/RuntimeParts.h"
#include "engine/core/World.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace engine {
namespace {
using detail::RuntimeParts;

// Allocated once and never freed, like the stack below, so a runtime stopped by a static
// destructor at exit still finds both.
std::mutex& StackMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Live runtimes, oldest first; the last one is current.
std::vector<Runtime*>& Stack() {
  static auto* s = new std::vector<Runtime*>;
  return *s;
}

class FunctionService : public RuntimeService {
 public:
  FunctionService(std::string name, std::function<void()> start, std::function<void()> stop)
      : name_(std::move(name)), start_(std::move(start)), stop_(std::move(stop)) {}
  const char* Name() const override { return name_.c_str(); }
  void Start() override {
    if (start_) start_();
  }
  void Stop() noexcept override {
    if (stop_) Log::Guarded([this] { return "Runtime.Stop(" + name_ + ")"; }, stop_);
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

Runtime::Runtime(RuntimeOptions options) : parts_(std::make_unique<RuntimeParts>(detail::NextGenerationBase())) {
  detail::ProcessParts();  // so that stopping the last runtime has parts to fall back to
  parts_->mainThread.main = std::this_thread::get_id();
  parts_->log.echo = options.echo;
  {
    std::lock_guard lock(StackMutex());
    // Listing and publishing share one lock, so Serving sees both or neither. They precede the
    // options because Config, Application and the services work on the current parts.
    Stack().push_back(this);
    detail::MakeCurrentParts(parts_.get());
  }
  // A constructor that throws gets no destructor call, so the handler runs Stop itself. If the
  // third of four services throws, the second and then the first are stopped and the fourth is
  // never started.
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

Runtime::~Runtime() { Stop(); }

Runtime* Runtime::Current() {
  std::lock_guard lock(StackMutex());
  return Stack().empty() ? nullptr : Stack().back();
}

Runtime* Runtime::Serving() {
  std::lock_guard lock(StackMutex());
  const detail::RuntimeParts* serving = detail::g_currentParts.load(std::memory_order_acquire);
  for (Runtime* r : Stack())
    if (r->parts_.get() == serving) return r;
  return nullptr;
}

bool Runtime::HasExplicit() { return Current() != nullptr; }

World& Runtime::world() {
  if (!world_) throw std::logic_error("this runtime was made without a world");
  return *world_;
}

RuntimeService& Runtime::AddService(std::unique_ptr<RuntimeService> service) {
  if (!service) throw std::invalid_argument("Runtime.AddService: no service");
  if (stopped_)
    throw std::logic_error(std::string("Runtime.AddService(") + service->Name() + "): the runtime is stopped");
  service->Start();  // throws before it is kept: a service that did not start is not stopped
  // Listed only after Start returns: a service that adds another from its own Start ends up behind
  // it and is stopped first.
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
  if (stopped_) return;
  // Set before any teardown, so a hook or service that calls Stop again returns at once and
  // AddService refuses newcomers.
  stopped_ = true;
  // The stopping runtime's own parts serve its teardown, even when a newer
  // runtime is current.
  detail::MakeCurrentParts(parts_.get());
  // reset empties world_ before the destructor runs, so during OnDestroy world() throws while
  // World::Current() still answers.
  world_.reset();
  while (!services_.empty()) {
    services_.back()->Stop();
    services_.pop_back();
  }
  {
    // Held across RetireParts, so the runtime picked as next cannot leave the stack and drop its
    // parts before they are current.
    std::lock_guard lock(StackMutex());
    auto& stack = Stack();
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    // Waits for every thread still reading the old parts (a log line being written).
    detail::RetireParts(stack.empty() ? nullptr : &stack.back()->parts());
  }
  parts_.reset();
}

}  // namespace engine
