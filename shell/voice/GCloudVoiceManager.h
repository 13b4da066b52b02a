#pragma once
// The scripts' voice chat: one manager for the process that forwards every
// operation to the voice service of the build's channel (2, 3 and 5:
// RealTimeForYouMi; any other: RealTimeForGClound). The host polls it every
// frame and pauses and resumes it with the application.
//
// Login answers true whenever it is not already logged in, whatever the
// service answered: "logged in" means a login was made, and its outcome
// reaches the scripts through the login callback.
#include "shell/voice/RealTimeBase.h"

#include <memory>

namespace shell {

class GCloudVoiceManager {
 public:
  // A second construction throws "单件实例错误"; use GetInstance.
  GCloudVoiceManager();
  ~GCloudVoiceManager();
  GCloudVoiceManager(const GCloudVoiceManager&) = delete;
  GCloudVoiceManager& operator=(const GCloudVoiceManager&) = delete;

  static GCloudVoiceManager& GetInstance();
  static GCloudVoiceManager* Live() { return _instance; }
  static void ResetForTests();

  // The service for a channel.
  static std::shared_ptr<shell::RealTimeBase> ServiceForChannel(int channelStatus);

  bool Login(const std::string& appID, const std::string& appKey, const std::string& openID,
             EventUtils::EventWithString callback, int regionID);
  bool AddRequsetEvent(EventUtils::EventWithString requsetPostCallBack);
  void CallBack(const std::string& str);
  bool IsLoggedIn() const { return _isInited; }

  bool OnJoinRoom(const std::string& roomType, const std::string& roomName, bool anchor, int msTimeout) {
    return RealTimeBase->OnJoinRoom(roomType, roomName, anchor, msTimeout);
  }
  bool OnChangeRole(const std::string& roomName, bool anchor) { return RealTimeBase->OnChangeRole(roomName, anchor); }
  bool OnQuitRoom(const std::string& roomName, int msTimeout) { return RealTimeBase->OnQuitRoom(roomName, msTimeout); }
  bool OnQuitAllRoom() { return RealTimeBase->OnQuitAllRoom(); }
  bool OnOpenMic() { return RealTimeBase->OnOpenMic(); }
  bool OnCloseMic() { return RealTimeBase->OnCloseMic(); }
  bool OnOpeSpeake() { return RealTimeBase->OnOpeSpeake(); }
  bool OnCloseSpeake() { return RealTimeBase->OnCloseSpeake(); }
  bool OnSetMicVolume(int value) { return RealTimeBase->OnSetMicVolume(value); }
  bool OnSetSpeakerVolume(int value) { return RealTimeBase->OnSetSpeakerVolume(value); }
  bool SetServerInfo(const std::string& url) { return RealTimeBase->SetServerRegion(url); }
  bool PlayBackgroundMusic(const std::string& pFilePath, bool bRepeat) {
    return RealTimeBase->PlayBackgroundMusic(pFilePath, bRepeat);
  }
  bool StopBackgroundMusic() { return RealTimeBase->StopBackgroundMusic(); }
  bool GetChannelUserList(const std::string& channelID, int maxCount, bool notifyMemChange) {
    return RealTimeBase->GetChannelUserList(channelID, maxCount, notifyMemChange);
  }
  bool RequestRestApi(const std::string& command, const std::string& queryBody) {
    return RealTimeBase->RequestRestApi(command, queryBody);
  }
  bool KickOtherFromChannel(const std::string& userID, const std::string& channelID, int lastTime) {
    return RealTimeBase->KickOtherFromChannel(userID, channelID, lastTime);
  }
  bool SetListenOtherVoice(const std::string& userID, bool isOn) {
    return RealTimeBase->SetListenOtherVoice(userID, isOn);
  }
  bool SetOtherMicMute(const std::string& userID, bool mute) { return RealTimeBase->SetOtherMicMute(userID, mute); }
  bool SetOtherSpeakerMute(const std::string& userID, bool mute) {
    return RealTimeBase->SetOtherSpeakerMute(userID, mute);
  }
  bool SetBackgroundMusicVolume(int vol) { return RealTimeBase->SetBackgroundMusicVolume(vol); }
  bool ReleaseMicSync() { return RealTimeBase->ReleaseMicSync(); }
  bool ResumeMicSync() { return RealTimeBase->ResumeMicSync(); }
  bool SetReleaseMicWhenMute(bool release) { return RealTimeBase->SetReleaseMicWhenMute(release); }
  bool GetMicState() { return RealTimeBase->GetMicState(); }
  bool GetSpeakerState() { return RealTimeBase->GetSpeakerState(); }

  void LoginOut();
  void Update();
  void Pause();
  void Resume();

  // Replaces the service; a null one is refused with std::invalid_argument.
  void SetRealTimeBase(std::shared_ptr<shell::RealTimeBase> service);

  std::shared_ptr<shell::RealTimeBase> RealTimeBase;

 private:
  static GCloudVoiceManager* _instance;
  bool _isInited = false;
  EventUtils::EventWithString _callBack;
};

}  // namespace shell
