#include "shell/voice/RealTimeBase.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// Lua has one number type: the volumes take the int forms only.
void BindRealTimeBase(const lua::bind::Namespace& ns) {
  using R = RealTimeBase;
  ns.Class<R>("RealTimeBase")
      .Method("Login", &R::Login)
      .Method("AddRequsetEvent", &R::AddRequsetEvent)
      .Method("OnOpenMic", &R::OnOpenMic)
      .Method("OnCloseMic", &R::OnCloseMic)
      .Method("GetMicState", &R::GetMicState)
      .Method("OnOpeSpeake", &R::OnOpeSpeake)
      .Method("OnCloseSpeake", &R::OnCloseSpeake)
      .Method("GetSpeakerState", &R::GetSpeakerState)
      .Method("OnSetMicVolume", static_cast<bool (R::*)(int)>(&R::OnSetMicVolume))
      .Method("OnSetSpeakerVolume", static_cast<bool (R::*)(int)>(&R::OnSetSpeakerVolume))
      .Method("OnQuitRoom", &R::OnQuitRoom)
      .Method("OnQuitAllRoom", &R::OnQuitAllRoom)
      .Method("SetListenOtherVoice", &R::SetListenOtherVoice)
      .Method("OnChangeRole", &R::OnChangeRole)
      .Method("SetOtherMicMute", &R::SetOtherMicMute)
      .Method("SetOtherSpeakerMute", &R::SetOtherSpeakerMute)
      .Method("OnJoinRoom", &R::OnJoinRoom)
      .Method("KickOtherFromChannel", &R::KickOtherFromChannel)
      .Method("ReleaseMicSync", &R::ReleaseMicSync)
      .Method("ResumeMicSync", &R::ResumeMicSync)
      .Method("PlayBackgroundMusic", &R::PlayBackgroundMusic)
      .Method("StopBackgroundMusic", &R::StopBackgroundMusic)
      .Method("SetServerRegion",
              static_cast<bool (R::*)(const std::string&, const std::string&)>(&R::SetServerRegion))
      .Method("SetServerRegion", static_cast<bool (R::*)(const std::string&)>(&R::SetServerRegion))
      .Method("GetChannelUserList", &R::GetChannelUserList)
      .Method("RequestRestApi", &R::RequestRestApi)
      .Method("SetBackgroundMusicVolume", &R::SetBackgroundMusicVolume)
      .Method("SetReleaseMicWhenMute", &R::SetReleaseMicWhenMute)
      .Method("LoginOut", &R::LoginOut)
      .Method("OnEnableRoomMic", &R::OnEnableRoomMic)
      .Method("OnEnableRoomSpeak", &R::OnEnableRoomSpeak)
      .Method("Poll", &R::Poll)
      .Method("Pause", &R::Pause)
      .Method("Resume", &R::Resume);
}

}  // namespace shell::luaapi
