#pragma once
// Owns the SDK bridge and receives the SDK's messages; lives on the object
// "SDKManager", which survives scene loads. The SDK layer addresses its
// messages to ("SDKManager", "JavaEvent") from any thread; they arrive on
// the main thread at the start of the next frame.
#include "engine/core/Behaviour.h"
#include "shell/platform/SDKBase.h"

#include <functional>
#include <memory>
#include <string>

namespace shell {

class SDKManager : public engine::Behaviour {
 public:
  using StringCallback = std::function<void(const std::string& str)>;  // EventUtils.EventWithString

  SDKManager();
  ~SDKManager() override;
  const char* TypeName() const override { return "SDKManager"; }

  // Creates the object "SDKManager" on first use (and again if it was
  // destroyed), with an SDKForAndroid as the bridge.
  static SDKManager& GetInstance();
  static bool HasInstance();

  // Every message from the SDK layer, and events the shell raises itself:
  // "SetDic,..." publishes a value, "ScreenLog,..." is a line for the
  // on-screen log, anything else goes to the scripts' listener unchanged.
  void JavaEvent(const std::string& sData);
  void Listen(StringCallback func) { CallBack = std::move(func); }

  std::shared_ptr<SDKBase> MsdkApi = std::make_shared<SDKBase>();
  StringCallback CallBack = [](const std::string&) {};  // unset: nothing happens

  void Update() override { MsdkApi->Update(); }
  void OnApplicationQuit() override { MsdkApi->OnApplicationQuit(); }

 private:
  static engine::Handle<SDKManager> _instance;
  int receiver_ = 0;
};

}  // namespace shell
