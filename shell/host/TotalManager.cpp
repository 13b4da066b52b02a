#include "shell/host/TotalManager.h"

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "lua/engine/Types.h"
#include "lua/modules/ScriptLibraries.h"
#include "shell/assets/ABDLManager.h"
#include "shell/assets/GameUtils.h"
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
}  // namespace

TotalManager::TotalManager() : _luaEnv(std::make_unique<lua::bind::Context>()) {
  lua::OpenScriptLibraries(_luaEnv->L());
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
  try {
    co_await StartupSteps();
  } catch (const lua::bind::LuaError& e) {
    startError_ = e.what();
    engine::Log::Write(engine::LogType::Exception, e.what(), e.traceback());
  } catch (const std::exception& e) {
    startError_ = e.what();
    engine::Log::Write(engine::LogType::Exception, std::string("TotalManager.Start: ") + e.what());
  }
}

engine::Routine TotalManager::StartupSteps() {
  engine::Application::SetTargetFrameRate(30);
  OnCleanNotification();
  engine::Application::SetQualityLevel(0);
  _frameManager = &FrameManager::GetInstance();
  _clientSocket = &ClientSocket::GetInstance();
  _gcloudVoiceManager = &GCloudVoiceManager::GetInstance();

  co_await ABDLManager::GetInstance().WriteDependencies();
  if (const std::string& error = ABDLManager::GetInstance().WriteError(); !error.empty()) {
    // Running every bundle without its dependencies would fail later and
    // worse: stop here, with the reason.
    throw std::runtime_error("the bundle dependency list cannot be read: " + error);
  }
  co_await GameUtils::LoadABBytes();

  lua_State* L = _luaEnv->L();
  lua::SetModuleSource(L, [](const std::string& name, std::string& bytes) {
    auto found = GameUtils::ReadAllBytesByBundle(name);
    bytes.assign(found.begin(), found.end());
    return true;
  });
  // rapidjson.load and protobuf.register_file read script assets, and
  // nothing else: names resolve inside the script bundles (or folders).
  lua::SetFileReader(L, [](const std::string& name) {
    auto found = GameUtils::ReadAllBytesByBundle(name);
    return std::string(found.begin(), found.end());
  });
  lua::RegisterBuiltinModules(L);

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
  if (luaL_loadbuffer(L, kChunk, sizeof kChunk - 1, "Launch") != LUA_OK)
    throw std::runtime_error(lua_tostring(L, -1));
  _scriptEnv.Push(L);
  lua_setupvalue(L, -2, 1);
  _luaEnv->Call(0, 0);
}

void TotalManager::OnLuaInitialization() {
  lua::bind::LuaFunction launchStart = _scriptEnv.Function("LaunchStart");
  _luaUpdate = _scriptEnv.Function("LaunchUpdate");
  _luaLateUpdate = _scriptEnv.Function("LaunchLateUpdate");
  _luaCommand = _scriptEnv.Function("LaunchCommand");
  _luaLowMemory = _scriptEnv.Function("OnLowMemory");
  if (launchStart) launchStart.Call();
  // Every module needed later must have been required by now.
  GameUtils::UnLoadABBytes();
  lowMemoryListeners_.push_back(engine::Application::AddLowMemoryListener([this] {
    try {
      if (!_luaLowMemory) throw std::runtime_error("OnLowMemory is not a function");
      _luaLowMemory.Call();
    } catch (...) {
      LogFailure("TotalManager.OnLowMemory");
    }
  }));
  _initialization = true;
}

void TotalManager::Update() {
  if (!_initialization) return;
  try {
    _frameManager->Update();
    _clientSocket->Run();
    _gcloudVoiceManager->Update();
    if (!_luaUpdate) throw std::runtime_error("LaunchUpdate is not a function");
    _luaUpdate.Call();
  } catch (...) {
    LogFailure("TotalManager.Update");
  }
}

void TotalManager::LateUpdate() {
  if (!_initialization) return;
  try {
    if (!_luaLateUpdate) throw std::runtime_error("LaunchLateUpdate is not a function");
    _luaLateUpdate.Call();
  } catch (...) {
    LogFailure("TotalManager.LateUpdate");
  }
  // Its own guard: a late update that fails every frame must not keep the
  // released references from being freed.
  try {
    _luaEnv->Tick();
  } catch (...) {
    LogFailure("TotalManager.LateUpdate");
  }
}

void TotalManager::CallCommand(const char* name, bool value) {
  if (!_luaCommand) return;
  // A script error here must not skip the shell's own work that follows.
  try {
    _luaCommand.Call(name, value);
  } catch (...) {
    LogFailure("TotalManager.LaunchCommand");
  }
}

void TotalManager::OnApplicationFocus(bool focus) { CallCommand("ApplicationFocus", focus); }

void TotalManager::OnApplicationPause(bool paused) {
  CallCommand("ApplicationPause", paused);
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
  try {
    lua::bind::LuaFunction sceneStart = host->ScriptEnv().Function("SceneStart");
    if (!sceneStart) throw std::runtime_error("SceneStart is not a function");
    sceneStart.Call();
  } catch (...) {
    LogFailure("SceneBehaviour.Start");
    return;  // stays on its object, as the scripts did not take the start
  }
  gameObject()->world().DestroyImmediate(this);
}

}  // namespace shell
