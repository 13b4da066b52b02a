#include "shell/voice/GCloudVoiceManager.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindGCloudVoiceManager(const lua::bind::Namespace& ns) {
  using G = GCloudVoiceManager;
  ns.Class<G>("GCloudVoiceManager")
      // The manager lives for the process.
      .Static("GetInstance", [] { return lua::bind::Unowned(&G::GetInstance()); })
      .Method("Login", &G::Login)
      .Method("AddRequsetEvent", &G::AddRequsetEvent)
      .Method("CallBack", &G::CallBack)
      .Method("OnJoinRoom", &G::OnJoinRoom)
      .Method("OnChangeRole", &G::OnChangeRole)
      .Method("OnQuitRoom", &G::OnQuitRoom)
      .Method("OnQuitAllRoom", &G::OnQuitAllRoom)
      .Method("OnOpenMic", &G::OnOpenMic)
      .Method("OnCloseMic", &G::OnCloseMic)
      .Method("OnOpeSpeake", &G::OnOpeSpeake)
      .Method("OnCloseSpeake", &G::OnCloseSpeake)
      .Method("OnSetMicVolume", &G::OnSetMicVolume)
      .Method("OnSetSpeakerVolume", &G::OnSetSpeakerVolume)
      .Method("SetServerInfo", &G::SetServerInfo)
      .Method("PlayBackgroundMusic", &G::PlayBackgroundMusic)
      .Method("StopBackgroundMusic", &G::StopBackgroundMusic)
      .Method("GetChannelUserList", &G::GetChannelUserList)
      .Method("RequestRestApi", &G::RequestRestApi)
      .Method("KickOtherFromChannel", &G::KickOtherFromChannel)
      .Method("SetListenOtherVoice", &G::SetListenOtherVoice)
      .Method("SetOtherMicMute", &G::SetOtherMicMute)
      .Method("SetOtherSpeakerMute", &G::SetOtherSpeakerMute)
      .Method("SetBackgroundMusicVolume", &G::SetBackgroundMusicVolume)
      .Method("ReleaseMicSync", &G::ReleaseMicSync)
      .Method("ResumeMicSync", &G::ResumeMicSync)
      .Method("SetReleaseMicWhenMute", &G::SetReleaseMicWhenMute)
      .Method("GetMicState", &G::GetMicState)
      .Method("GetSpeakerState", &G::GetSpeakerState)
      .Method("LoginOut", &G::LoginOut)
      .Method("Update", &G::Update)
      .Method("Pause", &G::Pause)
      .Method("Resume", &G::Resume)
      .Property(
          "RealTimeBase", [](const G& g) { return g.RealTimeBase; },
          [](G& g, std::shared_ptr<RealTimeBase> service) { g.SetRealTimeBase(std::move(service)); });
}

}  // namespace shell::luaapi
