/*
 * Holds the single voice manager and passes its calls to the service chosen when it is
 * constructed. Login stores the scripts' callback and sets _isInited, which opens the gate for
 * Update, Pause and Resume until LoginOut closes it. What the service reports about a login comes
 * back through the static _instance to CallBack.
 */
#include "shell/voice/GCloudVoiceManager.h"

#include "shell/launch/AssetDataPath.h"

#include <stdexcept>

namespace shell {

GCloudVoiceManager* GCloudVoiceManager::_instance = nullptr;

GCloudVoiceManager::GCloudVoiceManager() : RealTimeBase(ServiceForChannel(AssetDataPath::ChannelStatus)) {
  // The destructor does not run for a constructor that throws, so _instance keeps pointing at the
  // first manager.
  if (_instance) throw std::logic_error("单件实例错误");
  _instance = this;
}

GCloudVoiceManager::~GCloudVoiceManager() {
  if (_instance == this) _instance = nullptr;
}

GCloudVoiceManager& GCloudVoiceManager::GetInstance() {
  // The constructor stores itself in _instance, so the result of new needs no keeping.
  if (!_instance) new GCloudVoiceManager();  // lives for the process
  return *_instance;
}

// The destructor clears _instance, so the next GetInstance builds a new manager and reads
// ChannelStatus again.
void GCloudVoiceManager::ResetForTests() { delete _instance; }

std::shared_ptr<shell::RealTimeBase> GCloudVoiceManager::ServiceForChannel(int channelStatus) {
  if (channelStatus == 2 || channelStatus == 3 || channelStatus == 5) return std::make_shared<RealTimeForYouMi>();
  return std::make_shared<RealTimeForGClound>();
}

bool GCloudVoiceManager::Login(const std::string& appID, const std::string& appKey, const std::string& openID,
                               EventUtils::EventWithString callback, int regionID) {
  if (_isInited) return false;
  // Stored before the service is called, so an answer given during Login already reaches it.
  _callBack = std::move(callback);
  // Forwards to whichever manager is live, so a service that outlives it
  // calls nothing stale.
  RealTimeBase->Login(
      appID, appKey, openID,
      [](const std::string& str) {
        if (_instance) _instance->CallBack(str);
      },
      regionID);
  _isInited = true;
  return true;
}

bool GCloudVoiceManager::AddRequsetEvent(EventUtils::EventWithString requsetPostCallBack) {
  // Works without a login; the service's own answer is dropped.
  RealTimeBase->AddRequsetEvent(std::move(requsetPostCallBack));
  return true;
}

void GCloudVoiceManager::CallBack(const std::string& str) {
  if (_callBack) _callBack(str);
}

void GCloudVoiceManager::LoginOut() {
  if (_isInited) RealTimeBase->LoginOut();
  _isInited = false;
}

void GCloudVoiceManager::Update() {
  if (_isInited) RealTimeBase->Poll();
}
void GCloudVoiceManager::Pause() {
  if (_isInited) RealTimeBase->Pause();
}
void GCloudVoiceManager::Resume() {
  if (_isInited) RealTimeBase->Resume();
}

void GCloudVoiceManager::SetRealTimeBase(std::shared_ptr<shell::RealTimeBase> service) {
  if (!service) throw std::invalid_argument("GCloudVoiceManager.RealTimeBase cannot be set to nil");
  RealTimeBase = std::move(service);
}

}  // namespace shell
