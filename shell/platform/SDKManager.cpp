#include "shell/platform/SDKManager.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

namespace shell {

engine::Handle<SDKManager> SDKManager::_instance;

SDKManager& SDKManager::GetInstance() {
  if (SDKManager* m = _instance.Get()) return *m;
  engine::World& world = engine::World::Current();
  engine::GameObject* go = world.CreateGameObject("SDKManager");
  world.DontDestroyOnLoad(go);
  SDKManager* m = go->AddComponent<SDKManager>();
  _instance = m;
  return *m;
}

bool SDKManager::HasInstance() { return _instance.Get() != nullptr; }

void SDKManager::JavaEvent(const std::string& sData) {
  if (sData.rfind("SetDic,", 0) == 0) {
    MsdkApi->SetDic(sData.substr(7));
  } else if (sData.rfind("ScreenLog,", 0) == 0) {
    engine::Log::Info(sData.substr(10));  // the on-screen log joins later; the text is kept in the log
  } else if (CallBack) {
    CallBack(sData);
  }
}

}  // namespace shell
