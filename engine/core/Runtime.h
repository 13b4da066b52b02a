#pragma once
// The engine runtime: the one owner of the engine's process-wide state. Its
// parts are made in this order and stopped in the reverse one:
//   1. the log and its handlers
//   2. the main-thread queue (the thread that makes the runtime is its main thread)
//   3. the configuration (the options' overrides applied)
//   4. the application state: folders, frame-rate target, notices, quitting
//   5. the object table
//   6. the frame hooks
//   7. the services of the options, started in their order (stored settings,
//      the web layer's workers, the game socket's network thread, ...)
//   8. the world
// Services may also be added later (AddService); they start at once.
// Stopping destroys the world first (its objects' OnDestroy may still use a
// service), then stops every service in reverse order of starting, each
// joining its threads, then drops parts 6 to 1. Nothing the runtime owns runs
// after Stop.
//
// Log, MainThread, Config, Application, the frame hooks, Object::Resolve and
// World::Current are thin access to the parts of the current runtime. The
// newest live runtime is current; when none was made, process-wide parts
// (never dropped, with no services and no world) serve, so code that makes
// none keeps working. A test makes
// a fresh runtime and gets fresh parts; nothing needs a hand reset.
#include "engine/core/Clock.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class World;

namespace detail {
struct RuntimeParts;
}

// A part that runs beside the frame loop (worker threads, open files). Start
// may throw: the runtime then stops what it started and rethrows. Stop must
// join every thread the service started and must not throw.
class RuntimeService {
 public:
  virtual ~RuntimeService() = default;
  virtual const char* Name() const = 0;
  virtual void Start() {}
  virtual void Stop() noexcept {}
};

// A service made of two functions (either may be empty).
std::unique_ptr<RuntimeService> MakeRuntimeService(std::string name, std::function<void()> start,
                                                   std::function<void()> stop);

struct RuntimeOptions {
  std::filesystem::path packagedPath;                     // empty: left unset
  std::filesystem::path persistentDataPath;               // empty: left unset
  std::vector<std::string> settings;                      // "key=value" configuration overrides
  std::vector<std::unique_ptr<RuntimeService>> services;  // started before the world
  std::unique_ptr<Clock> clock;                           // the world's clock; empty: a manual clock
  bool makeWorld = true;                                  // the runtime makes and owns the current world
  bool echo = true;                                       // log lines also go to stderr at once
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();  // Stop()
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The newest live runtime, or null when none was made.
  static Runtime* Current();
  // The runtime whose parts serve now: the newest one, or one that is
  // stopping (its teardown runs on its own parts); null when none does.
  static Runtime* Serving();
  static bool HasExplicit();

  // The world the runtime made (throws when made without one).
  World& world();

  // Takes the service, starts it at once and stops it at Stop, in reverse
  // order of adding. Returns the service.
  RuntimeService& AddService(std::unique_ptr<RuntimeService> service);
  // The same with two functions (either may be empty).
  RuntimeService& AddService(std::string name, std::function<void()> start, std::function<void()> stop);
  // The named service, or null.
  RuntimeService* FindService(std::string_view name) const;
  // Names of the running services, in start order.
  std::vector<std::string> ServiceNames() const;

  // Destroys the world, stops the services, drops the parts. Idempotent.
  void Stop();
  bool Stopped() const { return stopped_; }

  detail::RuntimeParts& parts() { return *parts_; }

 private:
  std::unique_ptr<detail::RuntimeParts> parts_;
  std::vector<std::unique_ptr<RuntimeService>> services_;
  std::unique_ptr<World> world_;
  bool stopped_ = false;
};

}  // namespace engine
