#pragma once
// Owns the SDK bridge and receives the SDK's messages; lives on the object
// "SDKManager", which survives scene loads.
#include "engine/core/Behaviour.h"
#include "shell/events/EventUtils.h"
#include "shell/platform/SDKBase.h"

#include <memory>
#include <string>

namespace shell {

class SDKManager : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "SDKManager"; }

  // Creates the object "SDKManager" on first use (and again if it was destroyed).
  static SDKManager& GetInstance();
  static bool HasInstance();

  // Every message from the SDK layer, and events the shell raises itself:
  // "SetDic,..." publishes a value, "ScreenLog,..." is an on-screen log line,
  // anything else goes to the scripts' listener unchanged.
  void JavaEvent(const std::string& sData);
  void Listen(EventUtils::EventWithString func) { CallBack = std::move(func); }

  std::shared_ptr<SDKBase> MsdkApi = std::make_shared<SDKBase>();
  EventUtils::EventWithString CallBack = [](const std::string&) {};

  void Update() override { MsdkApi->Update(); }
  void OnApplicationQuit() override { MsdkApi->OnApplicationQuit(); }

 private:
  static engine::Handle<SDKManager> _instance;
};

}  // namespace shell
