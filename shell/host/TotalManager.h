#pragma once
// The Lua host: on its first frame it prepares the bundles and the script
// bundles, creates the script environment and runs the module "Launch";
// from OnLuaInitialization on it drives the scripts every frame.
#include "engine/core/Behaviour.h"
#include "shell/launch/Notifications.h"

#include "lua/bind/Context.h"
#include "lua/bind/Ref.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell {

class FrameManager;
class ClientSocket;
class GCloudVoiceManager;

class TotalManager : public engine::Behaviour {
 public:
  TotalManager();
  ~TotalManager() override;
  const char* TypeName() const override { return "TotalManager"; }

  // The live host; creates the object "TotalManager" (kept across scene
  // loads) when there is none, which starts the game.
  static TotalManager& GetInstance();
  static TotalManager* Live();  // null when there is none

  // Registers the classes the scripts reach into a new environment; set by
  // the program before the host is created.
  static std::function<void(lua::bind::Context&)> RegisterSurface;

  // What the start has reached, for diagnostics (a run that ends early).
  enum class Stage {
    NotStarted,               // before the host's first frame
    WaitingForDependencies,   // the bundle dependency list
    WaitingForScriptBundles,  // the two script bundles
    RunningLaunch,            // require 'Launch' has not returned yet
    LaunchReturned,           // Launch ran; OnLuaInitialization not yet called
    Initialized,              // the scripts are driven every frame
    Failed,                   // see StartError
  };
  Stage StartStage() const { return stage_; }
  static const char* StageText(Stage stage);

  // Frames after Launch returned without OnLuaInitialization before the
  // host warns (once) that nothing is driven.
  static constexpr int kFramesBeforeInitializationWarning = 10;

  lua::bind::Context& LuaEnv() { return *_luaEnv; }
  const lua::bind::LuaTable& ScriptEnv() const { return _scriptEnv; }
  const lua::bind::LuaFunction& LuaCommand() const { return _luaCommand; }
  bool Initialization() const { return _initialization; }
  // Why the start routine stopped before the scripts ran (empty: it did not).
  const std::string& StartError() const { return startError_; }

  // Called by the script once it is ready to be driven.
  void OnLuaInitialization();

  // Local notifications. A time that is not "H:M" in range, or a week outside
  // -1..6, is refused with std::invalid_argument and not registered.
  void AddNotificationMessage(int id, int week, const std::string& time, const std::string& title,
                              const std::string& content);
  void NotificationMessage(int id, int week, const std::string& time, const std::string& title,
                           const std::string& content);
  void OnNotificationMessage();
  void OnCleanNotification();
  std::size_t NotificationCount() const { return _notificationList.size(); }

  // Hooks.
  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void OnApplicationFocus(bool focus) override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;
  void OnDestroy() override;

  // The clock the notification dates are computed from (tests pin it).
  static std::function<std::chrono::system_clock::time_point()> Now;

 private:
  engine::Routine StartupRoutine();
  engine::Routine StartupSteps();
  // False when the call destroyed the host (the caller must return at once).
  bool CallCommand(const char* name, bool value);

  static engine::Handle<TotalManager> _instance;
  FrameManager* _frameManager = nullptr;
  ClientSocket* _clientSocket = nullptr;
  GCloudVoiceManager* _gcloudVoiceManager = nullptr;
  // Shared so that a script that destroys the host from inside a Lua call
  // keeps the environment it runs in: it is never disposed (see ~TotalManager).
  std::shared_ptr<lua::bind::Context> _luaEnv;
  // Set once OnLuaInitialization closed the script sources; read by the
  // module source, which outlives the host with the environment.
  std::shared_ptr<bool> sourcesClosed_ = std::make_shared<bool>(false);
  lua::bind::LuaTable _scriptEnv;
  lua::bind::LuaFunction _luaUpdate, _luaLateUpdate, _luaLowMemory, _luaCommand;
  bool _initialization = false;
  std::vector<NotificationStruct> _notificationList;  // in registration order
  std::vector<int> lowMemoryListeners_;
  std::string startError_;
  Stage stage_ = Stage::NotStarted;
  int framesWithoutInitialization_ = 0;
  bool updateMissingReported_ = false, lateUpdateMissingReported_ = false;
};

// Registers the host's components (SceneBehaviour, AssetsList) by name, so
// templates and scripts can add and copy them.
void RegisterHostComponents();

// Calls the script environment's SceneStart once, on its first frame, then
// removes itself from its object.
class SceneBehaviour : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "SceneBehaviour"; }
  void Start() override;
};

}  // namespace shell
