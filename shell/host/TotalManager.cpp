#include "shell/host/TotalManager.h"

#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Config.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "lua/engine/Types.h"
#include "lua/modules/ScriptLibraries.h"
#include "shell/assets/ABDLManager.h"
#include "shell/assets/GameUtils.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/AssetsList.h"
#include "shell/launch/FrameManager.h"
#include "shell/net/ClientSocket.h"
#include "shell/platform/SDKManager.h"
#include "shell/voice/GCloudVoiceManager.h"

#include <algorithm>

namespace shell {

engine::Handle<TotalManager> TotalManager::_instance;
std::function<void(lua::bind::Context&)> TotalManager::RegisterSurface;
std::function<std::chrono::system_clock::time_point()> TotalManager::Now = [] {
  return std::chrono::system_clock::now();
};

namespace {
// Logs a failure of per-frame work as an exception, with the Lua traceback
// when the failure came from a script.
void LogFailure(const char* where) {
  try {
    throw;
  } catch (const lua::bind::LuaError& e) {
    engine::Log::Write(engine::LogType::Exception, e.what(), e.traceback());
  } catch (const std::exception& e) {
    engine::Log::Write(engine::LogType::Exception, std::string(where) + ": " + e.what());
  } catch (...) {
    engine::Log::Write(engine::LogType::Exception, std::string(where) + ": unknown error");
  }
}

// Environments of hosts that are gone. A script may destroy the host from
// inside a Lua call (DestroyImmediate of its object in LaunchUpdate or
// SceneStart): the environment it runs in must outlive that call, and C++
// objects may still hold references into it, so it is never disposed.
std::vector<std::shared_ptr<lua::bind::Context>>& RetiredEnvironments() {
  static auto* kept = new std::vector<std::shared_ptr<lua::bind::Context>>;
  return *kept;
}

// The script sources behind require: the script bundles (or folders) until
// OnLuaInitialization closes them.
std::vector<std::uint8_t> ScriptBytes(const std::shared_ptr<bool>& closed, const std::string& name) {
  if (*closed)
    throw std::runtime_error("module '" + name +
                             "': script sources are closed once OnLuaInitialization has run; require every module "
                             "before");
  try {
    return GameUtils::ReadAllBytesByBundle(name);
  } catch (const std::runtime_error& e) {
    // From disk (rtshell --scripts), say which folder was searched.
    std::string what = e.what();
    if (AssetDataPath::IsScriptBundle || !what.starts_with("NotFind: ")) throw;
    throw std::runtime_error(what + " (no such file below the scripts folder " +
                             engine::Config::Get("assets.script_root", ".") + ")");
  }
}
}  // namespace

const char* TotalManager::StageText(Stage stage) {
  switch (stage) {
    case Stage::NotStarted:
      return "the host had not run its first frame";
    case Stage::WaitingForDependencies:
      return "the host was still waiting for the bundle dependency list";
    case Stage::WaitingForScriptBundles:
      return "the host was still waiting for the script bundles";
    case Stage::RunningLaunch:
      return "Launch was still running";
    case Stage::LaunchReturned:
      return "Launch ran but did not call OnLuaInitialization";
    case Stage::Initialized:
      return "the scripts were running";
    case Stage::Failed:
      return "the start failed";
  }
  return "";
}

TotalManager::TotalManager() : _luaEnv(std::make_shared<lua::bind::Context>()) {
  lua::modules::OpenScriptLibraries(_luaEnv->L());
  if (RegisterSurface) RegisterSurface(*_luaEnv);
}

TotalManager::~TotalManager() {
  for (int id : lowMemoryListeners_) engine::Application::RemoveLowMemoryListener(id);
  // References into the environment go before it does.
  _scriptEnv.Reset();
  _luaUpdate.Reset();
  _luaLateUpdate.Reset();
  _luaLowMemory.Reset();
  _luaCommand.Reset();
  RetiredEnvironments().push_back(std::move(_luaEnv));
}

TotalManager& TotalManager::GetInstance() {
  if (TotalManager* live = _instance.Get()) return *live;
  engine::World& world = engine::World::Current();
  engine::GameObject* go = world.CreateGameObject("TotalManager");
  world.DontDestroyOnLoad(go);
  TotalManager* host = go->AddComponent<TotalManager>();
  _instance = host;
  return *host;
}

TotalManager* TotalManager::Live() { return _instance.Get(); }

void TotalManager::Start() { StartRoutine(StartupRoutine()); }

engine::Routine TotalManager::StartupRoutine() {
  // Launch may destroy the host: touch no member once it is gone.
  engine::Handle<TotalManager> self(this);
  std::string error;
  try {
    co_await StartupSteps();
  } catch (const lua::bind::LuaError& e) {
    error = e.what();
    engine::Log::Write(engine::LogType::Exception, e.what(), e.traceback());
  } catch (const std::exception& e) {
    error = e.what();
    engine::Log::Write(engine::LogType::Exception, std::string("TotalManager.Start: ") + e.what());
  }
  if (!error.empty() && self) {
    startError_ = std::move(error);
    stage_ = Stage::Failed;
  }
}

engine::Routine TotalManager::StartupSteps() {
  engine::Application::SetTargetFrameRate(30);
  OnCleanNotification();
  engine::Application::SetQualityLevel(0);
  _frameManager = &FrameManager::GetInstance();
  _clientSocket = &ClientSocket::GetInstance();
  _gcloudVoiceManager = &GCloudVoiceManager::GetInstance();

  stage_ = Stage::WaitingForDependencies;
  co_await ABDLManager::GetInstance().WriteDependencies();
  if (const std::string& error = ABDLManager::GetInstance().WriteError(); !error.empty()) {
    // Running every bundle without its dependencies would fail later and
    // worse: stop here, with the reason.
    throw std::runtime_error("the bundle dependency list cannot be read: " + error);
  }
  stage_ = Stage::WaitingForScriptBundles;
  co_await GameUtils::LoadABBytes();

  lua_State* L = _luaEnv->L();
  lua::modules::SetModuleSource(L, [closed = sourcesClosed_](const std::string& name, std::string& bytes) {
    auto found = ScriptBytes(closed, name);
    bytes.assign(found.begin(), found.end());
    return true;
  });
  // rapidjson.load and protobuf.register_file read script assets, and
  // nothing else: names resolve inside the script bundles (or folders).
  lua::modules::SetFileReader(L, [closed = sourcesClosed_](const std::string& name) {
    auto found = ScriptBytes(closed, name);
    return std::string(found.begin(), found.end());
  });
  lua::modules::RegisterBuiltinModules(L);

  // The script environment falls back to the globals through its metatable.
  _scriptEnv = lua::bind::LuaTable::Create(L);
  {
    lua::bind::StackRestore restore(L);
    _scriptEnv.Push(L);
    lua_newtable(L);
    lua_pushglobaltable(L);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
  }
  _scriptEnv.Set("self", this);

  static const char kChunk[] = "require 'Launch'";
  lua::bind::StackRestore restore(L);
  if (luaL_loadbuffer(L, kChunk, sizeof kChunk - 1, "Launch") != LUA_OK) throw std::runtime_error(lua_tostring(L, -1));
  _scriptEnv.Push(L);
  lua_setupvalue(L, -2, 1);
  stage_ = Stage::RunningLaunch;
  engine::Handle<TotalManager> self(this);
  std::shared_ptr<lua::bind::Context> env = _luaEnv;  // outlives a host that Launch destroys
  env->Call(0, 0);
  if (self && stage_ == Stage::RunningLaunch) stage_ = Stage::LaunchReturned;
}

namespace {
// The first report of a missing per-frame function says what the host
// expects; the same error then repeats every frame in a short form.
std::runtime_error MissingHook(const char* name, bool& reported) {
  if (reported) return std::runtime_error(std::string(name) + " is not a function");
  reported = true;
  return std::runtime_error(std::string("the scripts define no function ") + name + "; the host calls " + name +
                            " every frame once OnLuaInitialization has run, so this error repeats every frame");
}
}  // namespace

void TotalManager::OnLuaInitialization() {
  lua::bind::LuaFunction launchStart = _scriptEnv.Function("LaunchStart");
  _luaUpdate = _scriptEnv.Function("LaunchUpdate");
  _luaLateUpdate = _scriptEnv.Function("LaunchLateUpdate");
  _luaCommand = _scriptEnv.Function("LaunchCommand");
  _luaLowMemory = _scriptEnv.Function("OnLowMemory");
  if (launchStart) {
    engine::Handle<TotalManager> self(this);
    launchStart.Call();
    if (!self) return;  // LaunchStart destroyed the host
  }
  // Every module needed later must have been required by now.
  GameUtils::UnLoadABBytes();
  *sourcesClosed_ = true;
  lowMemoryListeners_.push_back(engine::Application::AddLowMemoryListener([self = engine::Handle<TotalManager>(this)] {
    TotalManager* host = self.Get();
    if (!host) return;
    try {
      lua::bind::LuaFunction lowMemory = host->_luaLowMemory;  // the host may not outlive the call
      if (!lowMemory) throw std::runtime_error("OnLowMemory is not a function");
      lowMemory.Call();
    } catch (...) {
      LogFailure("TotalManager.OnLowMemory");
    }
  }));
  _initialization = true;
  stage_ = Stage::Initialized;
}

// Every step may run a script that destroys the host: after each one, touch
// no member unless the host is still there. The calls run on copies of the
// references, which keep what they call alive.
void TotalManager::Update() {
  if (!_initialization) {
    if (stage_ == Stage::LaunchReturned && ++framesWithoutInitialization_ == kFramesBeforeInitializationWarning)
      engine::Log::Warning("TotalManager: Launch ran " + std::to_string(kFramesBeforeInitializationWarning) +
                           " frames ago and has not called OnLuaInitialization; nothing is driven until it calls "
                           "TotalManager.GetInstance():OnLuaInitialization()");
    return;
  }
  engine::Handle<TotalManager> self(this);
  try {
    _frameManager->Update();
    if (!self) return;
    _clientSocket->Run();
    if (!self) return;
    _gcloudVoiceManager->Update();
    if (!self) return;
    if (!_luaUpdate) throw MissingHook("LaunchUpdate", updateMissingReported_);
    lua::bind::LuaFunction update = _luaUpdate;
    update.Call();
  } catch (...) {
    LogFailure("TotalManager.Update");
  }
}

void TotalManager::LateUpdate() {
  if (!_initialization) return;
  engine::Handle<TotalManager> self(this);
  std::shared_ptr<lua::bind::Context> env = _luaEnv;
  try {
    if (!_luaLateUpdate) throw MissingHook("LaunchLateUpdate", lateUpdateMissingReported_);
    lua::bind::LuaFunction lateUpdate = _luaLateUpdate;
    lateUpdate.Call();
  } catch (...) {
    LogFailure("TotalManager.LateUpdate");
  }
  if (!self) return;
  // Its own guard: a late update that fails every frame must not keep the
  // released references from being freed.
  try {
    env->Tick();
  } catch (...) {
    LogFailure("TotalManager.LateUpdate");
  }
}

bool TotalManager::CallCommand(const char* name, bool value) {
  if (!_luaCommand) return true;
  engine::Handle<TotalManager> self(this);
  lua::bind::LuaFunction command = _luaCommand;
  // A script error here must not skip the shell's own work that follows.
  try {
    command.Call(name, value);
  } catch (...) {
    LogFailure("TotalManager.LaunchCommand");
  }
  return static_cast<bool>(self);
}

void TotalManager::OnApplicationFocus(bool focus) { CallCommand("ApplicationFocus", focus); }

void TotalManager::OnApplicationPause(bool paused) {
  if (!CallCommand("ApplicationPause", paused)) return;
  if (paused) {
    OnNotificationMessage();
    if (_gcloudVoiceManager) _gcloudVoiceManager->Pause();
  } else {
    OnCleanNotification();
    if (_gcloudVoiceManager) _gcloudVoiceManager->Resume();
  }
}

void TotalManager::OnApplicationQuit() { OnNotificationMessage(); }

void TotalManager::OnDestroy() {
  if (_clientSocket) _clientSocket->OnDestroy();
}

void TotalManager::AddNotificationMessage(int id, int week, const std::string& time, const std::string& title,
                                          const std::string& content) {
  auto known = std::find_if(_notificationList.begin(), _notificationList.end(),
                            [id](const NotificationStruct& n) { return n.ID == id; });
  if (known != _notificationList.end()) return;  // the first registration stays
  ComputeNotificationDate(Now(), week, time);    // refuses a bad time before it is kept
  _notificationList.push_back({id, week, time, title, content});
  NotificationMessage(id, week, time, title, content);
}

void TotalManager::NotificationMessage(int id, int week, const std::string& time, const std::string& title,
                                       const std::string& content) {
  NotificationDate d = ComputeNotificationDate(Now(), week, time);
  SDKManager::GetInstance().MsdkApi->NotificationMessage(id, title, content, d.date, d.isRepeatDay);
}

void TotalManager::OnNotificationMessage() {
  OnCleanNotification();
  for (const auto& n : _notificationList) {
    try {
      NotificationMessage(n.ID, n.Week, n.Time, n.Title, n.Content);
    } catch (...) {
      LogFailure("TotalManager.OnNotificationMessage");
    }
  }
}

void TotalManager::OnCleanNotification() { SDKManager::GetInstance().MsdkApi->CleanNotification(); }

void SceneBehaviour::Start() {
  TotalManager* host = TotalManager::Live();
  if (!host || !host->ScriptEnv()) {
    engine::Log::Error("SceneBehaviour: the Lua host has no script environment yet; SceneStart was not called");
    return;
  }
  // SceneStart may destroy this behaviour's object, or the host.
  engine::Handle<SceneBehaviour> self(this);
  try {
    lua::bind::LuaTable env = host->ScriptEnv();
    lua::bind::LuaFunction sceneStart = env.Function("SceneStart");
    if (!sceneStart) throw std::runtime_error("SceneStart is not a function");
    sceneStart.Call();
  } catch (...) {
    LogFailure("SceneBehaviour.Start");
    return;  // stays on its object, as the scripts did not take the start
  }
  if (self) gameObject()->world().DestroyImmediate(this);
}

void RegisterHostComponents() {
  engine::ComponentRegistry::Register<SceneBehaviour>("SceneBehaviour");
  // Assets holds references to other objects, which template fields cannot
  // express: scripts set it (a list of objects), and copies keep it.
  engine::ComponentRegistry::Register<AssetsList>("AssetsList");
}

}  // namespace shell
