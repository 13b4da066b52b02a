#pragma once
// A voice-chat service. In RealTimeBase itself every operation answers false
// or does nothing; a service connected to a voice SDK overrides them. The
// two channel services keep the callbacks they are given and forward to them
// what their SDK reports (ServiceMessage, RequestMessage).
#include "shell/launch/EventUtils.h"

#include <cstdint>
#include <string>

namespace shell {

class RealTimeBase {
 public:
  virtual ~RealTimeBase() = default;
  virtual const char* ServiceName() const { return "RealTimeBase"; }

  virtual bool Login(const std::string& appID, const std::string& appKey, const std::string& openID,
                     EventUtils::EventWithString callBack, int regionID);
  virtual bool AddRequsetEvent(EventUtils::EventWithString callBack);
  virtual bool OnOpenMic() { return false; }
  virtual bool OnCloseMic() { return false; }
  virtual bool GetMicState() { return false; }
  virtual bool OnOpeSpeake() { return false; }
  virtual bool OnCloseSpeake() { return false; }
  virtual bool GetSpeakerState() { return false; }
  virtual bool OnSetMicVolume(int) { return false; }
  virtual bool OnSetMicVolume(std::uint32_t) { return false; }
  virtual bool OnSetSpeakerVolume(int) { return false; }
  virtual bool OnSetSpeakerVolume(std::uint32_t) { return false; }
  virtual bool OnQuitRoom(const std::string&, int) { return false; }
  virtual bool OnQuitAllRoom() { return false; }
  virtual bool SetListenOtherVoice(const std::string&, bool) { return false; }
  virtual bool OnChangeRole(const std::string&, bool) { return false; }
  virtual bool SetOtherMicMute(const std::string&, bool) { return false; }
  virtual bool SetOtherSpeakerMute(const std::string&, bool) { return false; }
  virtual bool OnJoinRoom(const std::string&, const std::string&, bool, int) { return false; }
  virtual bool KickOtherFromChannel(const std::string&, const std::string&, int) { return false; }
  virtual bool ReleaseMicSync() { return false; }
  virtual bool ResumeMicSync() { return false; }
  virtual bool PlayBackgroundMusic(const std::string&, bool) { return false; }
  virtual bool StopBackgroundMusic() { return false; }
  virtual bool SetServerRegion(const std::string&, const std::string&) { return false; }
  virtual bool SetServerRegion(const std::string&) { return false; }
  virtual bool GetChannelUserList(const std::string&, int, bool) { return false; }
  virtual bool RequestRestApi(const std::string&, const std::string&) { return false; }
  virtual bool SetBackgroundMusicVolume(int) { return false; }
  virtual bool SetReleaseMicWhenMute(bool) { return false; }
  virtual void LoginOut() {}
  virtual bool OnEnableRoomMic(const std::string&, bool) { return false; }
  virtual bool OnEnableRoomSpeak(const std::string&, bool) { return false; }
  virtual void Poll() {}
  virtual void Pause() {}
  virtual void Resume() {}

  // What the service's SDK reports: to the login callback, and to the
  // request callback. An unset callback does nothing.
  void ServiceMessage(const std::string& str) const {
    if (Callback) Callback(str);
  }
  void RequestMessage(const std::string& str) const {
    if (RequsetPostCallBack) RequsetPostCallBack(str);
  }

  EventUtils::EventWithString Callback;
  EventUtils::EventWithString RequsetPostCallBack;
  std::string _openID;
};

// The stand-in services of the channels: the defaults above, keeping the
// callbacks and the account they are given.
class RealTimeForGClound : public RealTimeBase {
 public:
  const char* ServiceName() const override { return "RealTimeForGClound"; }
  bool Login(const std::string& appID, const std::string& appKey, const std::string& openID,
             EventUtils::EventWithString callBack, int regionID) override;
  bool AddRequsetEvent(EventUtils::EventWithString callBack) override;
};

class RealTimeForYouMi : public RealTimeBase {
 public:
  const char* ServiceName() const override { return "RealTimeForYouMi"; }
  bool Login(const std::string& appID, const std::string& appKey, const std::string& openID,
             EventUtils::EventWithString callBack, int regionID) override;
  bool AddRequsetEvent(EventUtils::EventWithString callBack) override;
};

}  // namespace shell
