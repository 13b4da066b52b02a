/*
 * Keeps one SDKManager alive across scene loads and routes incoming text messages by their prefix.
 * The constructor registers JavaEvent as the receiver and the destructor withdraws it, so messages
 * arrive only while the component exists. GetInstance builds the object on demand and then tries
 * to put the Android bridge in place of the plain SDKBase.
 */
#include "shell/platform/SDKManager.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"
#include "engine/platform/Messages.h"
#include "shell/diagnostics/FPS.h"
#include "shell/platform/SDKForAndroid.h"

namespace shell {

engine::Handle<SDKManager> SDKManager::_instance;

SDKManager::SDKManager() {
  receiver_ = engine::platform::Messages().Register("SDKManager", "JavaEvent",
                                                    [this](const std::string& text) { JavaEvent(text); });
}

SDKManager::~SDKManager() { engine::platform::Messages().Unregister(receiver_); }

SDKManager& SDKManager::GetInstance() {
  if (SDKManager* m = _instance.Get()) return *m;
  engine::World& world = engine::World::Current();
  engine::GameObject* go = world.CreateGameObject("SDKManager");
  world.DontDestroyOnLoad(go);
  SDKManager* m = go->AddComponent<SDKManager>();
  // Stored before the bridge is built, so a GetInstance call made during that construction finds
  // this object instead of creating a second one.
  _instance = m;
  try {
    m->MsdkApi = std::make_shared<SDKForAndroid>();
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("Rt.SDKForAndroid:") + e.what());  // the plain SDKBase stays
  }
  return *m;
}

bool SDKManager::HasInstance() { return _instance.Get() != nullptr; }

void SDKManager::JavaEvent(const std::string& sData) {
  if (sData.rfind("SetDic,", 0) == 0) {
    // 7 is the length of "SetDic,", so "SetDic,a" passes on "a"; the 10 below is that of
    // "ScreenLog,".
    MsdkApi->SetDic(sData.substr(7));
  } else if (sData.rfind("ScreenLog,", 0) == 0) {
    FPS::Log(sData.substr(10));
  } else if (CallBack) {
    CallBack(sData);
  }
}

}  // namespace shell
