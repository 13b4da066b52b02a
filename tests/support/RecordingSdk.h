#pragma once
// An SDK layer for tests: records every event and each quit, answers
// permission questions as told, and keeps the values it is given.
#include "shell/platform/SDKBase.h"
#include "shell/platform/SDKManager.h"

#include <memory>
#include <string>
#include <vector>

namespace rttest {

class RecordingSdk : public shell::SDKBase {
 public:
  void AfSdk_Event(const std::string& sNam) override {
    events.push_back(sNam);
    shell::SDKBase::AfSdk_Event(sNam);
  }
  void QuitNow() override { ++quits; }
  bool HasRight(const std::string&) override { return granted; }
  void Set(const std::string& key, const std::string& value) { SetDic(key + "," + value); }

  std::vector<std::string> events;
  int quits = 0;
  bool granted = true;

  // Puts a fresh recorder in the SDK bridge and returns it.
  static std::shared_ptr<RecordingSdk> Install() {
    auto sdk = std::make_shared<RecordingSdk>();
    shell::SDKManager::GetInstance().MsdkApi = sdk;
    return sdk;
  }
};

}  // namespace rttest
