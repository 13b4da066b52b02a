/*
 * Exposes one process-wide voice manager to Lua as a thin layer over a voice service. Scripts
 * fetch the manager with GetInstance, call Login, then use the room, microphone, speaker and music
 * calls, whose boolean is the service's own answer. The manager keeps the login state itself:
 * Update, Pause and Resume reach the service only between Login and LoginOut. Reports travel the
 * other way through two callbacks, one handed over with Login and one with AddRequsetEvent. The
 * service object is shared state, and replacing it through RealTimeBase redirects the calls that
 * follow.
 */
#include "shell/voice/GCloudVoiceManager.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// The strings given to Static, Method and Property are the names scripts look up, so they must
// keep their spelling, AddRequsetEvent and OnOpeSpeake included. Renaming a C++ member leaves
// scripts untouched as long as its string stays. The Method entries pass plain member pointers, so
// a parameter added to or reordered in G changes what scripts have to pass, and the signature
// written in Doc must be changed with it. Each Doc belongs to the entry just before it, and the
// first one to the class, so a new entry goes in after a finished pair.
void BindGCloudVoiceManager(const lua::bind::Namespace& ns) {
  using G = GCloudVoiceManager;
  // GetInstance hands Lua the address of the singleton wrapped in Unowned, because a collected Lua
  // reference must not destroy an object that lives as long as the process. Login's answer speaks
  // only of the manager's state: a first call gives true, a second gives false until LoginOut, and
  // neither says whether the service accepted the account. The RealTimeBase getter returns a copy
  // of the shared_ptr, so a script that keeps it also keeps that service alive after the manager
  // has moved to another. Writes go through SetRealTimeBase instead of assigning the field, since
  // nil has to be refused there.
  ns.Class<G>("GCloudVoiceManager")
      .Doc(
          "The scripts' voice chat: forwards every call to the voice service of the build's channel (2, 3 and 5: "
          "RealTimeForYouMi, others RealTimeForGClound). Both are stand-ins without a voice SDK, so the forwarded "
          "calls answer false")
      // The manager lives for the process.
      .Static("GetInstance", [] { return lua::bind::Unowned(&G::GetInstance()); })
      .Doc("() -> GCloudVoiceManager", "the one instance, made with its service on first use (kept for the process)")
      .Method("Login", &G::Login)
      .Doc(
          "(appID: string, appKey: string, openID: string, callback: function(str: string), regionID: integer) -> "
          "boolean",
          "false when already logged in; otherwise logs in to the service with callback for its reports and "
          "answers true whatever the service answered (with the stand-ins, callback is never called)")
      .Method("AddRequsetEvent", &G::AddRequsetEvent)
      .Doc("(requsetPostCallBack: function(str: string)) -> boolean",
           "gives the service the callback for the answers to requests; always true")
      .Method("CallBack", &G::CallBack)
      .Doc("(str: string)", "not a setter: calls the login callback with str, as a report of the service would")
      .Method("OnJoinRoom", &G::OnJoinRoom)
      .Doc("(roomType: string, roomName: string, anchor: boolean, msTimeout: integer) -> boolean",
           "joins a room as a speaker (anchor) or a listener; the service's answer")
      .Method("OnChangeRole", &G::OnChangeRole)
      .Doc("(roomName: string, anchor: boolean) -> boolean",
           "becomes a speaker (anchor) or a listener in a room; the service's answer")
      .Method("OnQuitRoom", &G::OnQuitRoom)
      .Doc("(roomName: string, msTimeout: integer) -> boolean", "leaves a room; the service's answer")
      .Method("OnQuitAllRoom", &G::OnQuitAllRoom)
      .Doc("() -> boolean", "leaves every room; the service's answer")
      .Method("OnOpenMic", &G::OnOpenMic)
      .Doc("() -> boolean", "opens the microphone; the service's answer")
      .Method("OnCloseMic", &G::OnCloseMic)
      .Doc("() -> boolean", "closes the microphone; the service's answer")
      .Method("OnOpeSpeake", &G::OnOpeSpeake)
      .Doc("() -> boolean", "opens the speaker (plays the room's voices); the service's answer")
      .Method("OnCloseSpeake", &G::OnCloseSpeake)
      .Doc("() -> boolean", "closes the speaker; the service's answer")
      .Method("OnSetMicVolume", &G::OnSetMicVolume)
      .Doc("(value: integer) -> boolean", "sets the microphone volume; the service's answer")
      .Method("OnSetSpeakerVolume", &G::OnSetSpeakerVolume)
      .Doc("(value: integer) -> boolean", "sets the speaker volume; the service's answer")
      .Method("SetServerInfo", &G::SetServerInfo)
      .Doc("(url: string) -> boolean", "passes url to the service's one-argument SetServerRegion; its answer")
      .Method("PlayBackgroundMusic", &G::PlayBackgroundMusic)
      .Doc("(pFilePath: string, bRepeat: boolean) -> boolean",
           "plays a music file into the room, looped when bRepeat; the service's answer")
      .Method("StopBackgroundMusic", &G::StopBackgroundMusic)
      .Doc("() -> boolean", "stops the background music; the service's answer")
      .Method("GetChannelUserList", &G::GetChannelUserList)
      .Doc("(channelID: string, maxCount: integer, notifyMemChange: boolean) -> boolean",
           "asks for a channel's members (see RealTimeBase.GetChannelUserList); the service's answer")
      .Method("RequestRestApi", &G::RequestRestApi)
      .Doc("(command: string, queryBody: string) -> boolean",
           "sends a request to the service's web API; the service's answer")
      .Method("KickOtherFromChannel", &G::KickOtherFromChannel)
      .Doc("(userID: string, channelID: string, lastTime: integer) -> boolean",
           "removes a member from a channel; the service's answer")
      .Method("SetListenOtherVoice", &G::SetListenOtherVoice)
      .Doc("(userID: string, isOn: boolean) -> boolean", "hears or stops hearing one member; the service's answer")
      .Method("SetOtherMicMute", &G::SetOtherMicMute)
      .Doc("(userID: string, mute: boolean) -> boolean",
           "mutes or unmutes another member's microphone; the service's answer")
      .Method("SetOtherSpeakerMute", &G::SetOtherSpeakerMute)
      .Doc("(userID: string, mute: boolean) -> boolean",
           "mutes or unmutes another member's speaker; the service's answer")
      .Method("SetBackgroundMusicVolume", &G::SetBackgroundMusicVolume)
      .Doc("(vol: integer) -> boolean", "sets the background music's volume; the service's answer")
      .Method("ReleaseMicSync", &G::ReleaseMicSync)
      .Doc("() -> boolean", "gives the microphone device back to the system at once; the service's answer")
      .Method("ResumeMicSync", &G::ResumeMicSync)
      .Doc("() -> boolean", "takes the microphone device again; the service's answer")
      .Method("SetReleaseMicWhenMute", &G::SetReleaseMicWhenMute)
      .Doc("(release: boolean) -> boolean",
           "whether a muted microphone gives the device back to the system; the service's answer")
      .Method("GetMicState", &G::GetMicState)
      .Doc("() -> boolean", "whether the microphone is open, as the service answers")
      .Method("GetSpeakerState", &G::GetSpeakerState)
      .Doc("() -> boolean", "whether the speaker is open, as the service answers")
      .Method("LoginOut", &G::LoginOut)
      .Doc("()", "logs out of the service when logged in; logged out afterwards in any case (Login works again)")
      .Method("Update", &G::Update)
      .Doc("()", "polls the service, only while logged in (the host calls it every frame)")
      .Method("Pause", &G::Pause)
      .Doc("()", "tells the service the application is paused, only while logged in (the host calls it)")
      .Method("Resume", &G::Resume)
      .Doc("()", "tells the service the application resumes, only while logged in (the host calls it)")
      .Property(
          "RealTimeBase", [](const G& g) { return g.RealTimeBase; },
          [](G& g, std::shared_ptr<RealTimeBase> service) { g.SetRealTimeBase(std::move(service)); })
      .Doc(": RealTimeBase", "the voice service every call goes to; assigning nil is an error (the service stays)");
}

}  // namespace shell::luaapi
