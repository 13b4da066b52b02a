/*
 * Exposes the voice chat interface to scripts: login, rooms, microphone and speaker, control over
 * other members, background music and application pauses. Scripts normally come in through
 * GCloudVoiceManager, which logs in and calls Poll each frame; no constructor is registered here.
 * Calls answer at once with a boolean, while reports from the service are meant for the callbacks
 * given to Login and AddRequsetEvent. In this build the boolean is false and those callbacks stay
 * silent, so a script must be able to carry on without voice and must not wait for a report.
 */
#include "shell/voice/RealTimeBase.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// Lua has one number type: the volumes take the int forms only.
void BindRealTimeBase(const lua::bind::Namespace& ns) {
  using R = RealTimeBase;
  // The volume setters are overloaded in C++, so a plain member pointer would be ambiguous; the
  // casts pick the int forms. SetServerRegion is registered twice under one name, with two strings
  // and with one, and the description after the second covers both. The strings are the names
  // scripts call, AddRequsetEvent and OnOpeSpeake included, so changing one breaks its callers.
  // LoginOut, Poll, Pause and Resume return nothing; the other methods return a boolean, and for
  // GetMicState and GetSpeakerState false is a state and not a failure.
  ns.Class<R>("RealTimeBase")
      .Doc(
          "The voice service behind GCloudVoiceManager (its RealTimeBase). The build's services are stand-ins "
          "without a voice SDK: every call answers false or does nothing, and the callbacks given are kept but "
          "never called")
      .Method("Login", &R::Login)
      .Doc(
          "(appID: string, appKey: string, openID: string, callBack: function(str: string), regionID: integer) -> "
          "boolean",
          "logs in to the voice service, whose reports go to callBack; the stand-ins keep openID and callBack and "
          "answer false. Scripts log in through GCloudVoiceManager.Login")
      .Method("AddRequsetEvent", &R::AddRequsetEvent)
      .Doc("(callBack: function(str: string)) -> boolean",
           "sets the callback for the answers to requests; the stand-ins keep it and answer false")
      .Method("OnOpenMic", &R::OnOpenMic)
      .Doc("() -> boolean", "opens the microphone; the stand-ins answer false")
      .Method("OnCloseMic", &R::OnCloseMic)
      .Doc("() -> boolean", "closes the microphone; the stand-ins answer false")
      .Method("GetMicState", &R::GetMicState)
      .Doc("() -> boolean", "whether the microphone is open; false from the stand-ins")
      .Method("OnOpeSpeake", &R::OnOpeSpeake)
      .Doc("() -> boolean", "opens the speaker (plays the room's voices); the stand-ins answer false")
      .Method("OnCloseSpeake", &R::OnCloseSpeake)
      .Doc("() -> boolean", "closes the speaker; the stand-ins answer false")
      .Method("GetSpeakerState", &R::GetSpeakerState)
      .Doc("() -> boolean", "whether the speaker is open; false from the stand-ins")
      .Method("OnSetMicVolume", static_cast<bool (R::*)(int)>(&R::OnSetMicVolume))
      .Doc("(value: integer) -> boolean", "sets the microphone volume; the stand-ins answer false")
      .Method("OnSetSpeakerVolume", static_cast<bool (R::*)(int)>(&R::OnSetSpeakerVolume))
      .Doc("(value: integer) -> boolean", "sets the speaker volume; the stand-ins answer false")
      .Method("OnQuitRoom", &R::OnQuitRoom)
      .Doc("(roomName: string, msTimeout: integer) -> boolean",
           "leaves a room, waiting at most msTimeout milliseconds; the stand-ins answer false")
      .Method("OnQuitAllRoom", &R::OnQuitAllRoom)
      .Doc("() -> boolean", "leaves every room; the stand-ins answer false")
      .Method("SetListenOtherVoice", &R::SetListenOtherVoice)
      .Doc("(userID: string, isOn: boolean) -> boolean",
           "hears or stops hearing one member; the stand-ins answer false")
      .Method("OnChangeRole", &R::OnChangeRole)
      .Doc("(roomName: string, anchor: boolean) -> boolean",
           "becomes a speaker (anchor) or a listener in a room; the stand-ins answer false")
      .Method("SetOtherMicMute", &R::SetOtherMicMute)
      .Doc("(userID: string, mute: boolean) -> boolean",
           "mutes or unmutes another member's microphone; the stand-ins answer false")
      .Method("SetOtherSpeakerMute", &R::SetOtherSpeakerMute)
      .Doc("(userID: string, mute: boolean) -> boolean",
           "mutes or unmutes another member's speaker; the stand-ins answer false")
      .Method("OnJoinRoom", &R::OnJoinRoom)
      .Doc("(roomType: string, roomName: string, anchor: boolean, msTimeout: integer) -> boolean",
           "joins a room as a speaker (anchor) or a listener, waiting at most msTimeout milliseconds; the stand-ins "
           "answer false")
      .Method("KickOtherFromChannel", &R::KickOtherFromChannel)
      .Doc("(userID: string, channelID: string, lastTime: integer) -> boolean",
           "removes a member from a channel (lastTime as the service reads it); the stand-ins answer false")
      .Method("ReleaseMicSync", &R::ReleaseMicSync)
      .Doc("() -> boolean", "gives the microphone device back to the system at once; the stand-ins answer false")
      .Method("ResumeMicSync", &R::ResumeMicSync)
      .Doc("() -> boolean", "takes the microphone device again; the stand-ins answer false")
      .Method("PlayBackgroundMusic", &R::PlayBackgroundMusic)
      .Doc("(pFilePath: string, bRepeat: boolean) -> boolean",
           "plays a music file into the room, looped when bRepeat; the stand-ins answer false")
      .Method("StopBackgroundMusic", &R::StopBackgroundMusic)
      .Doc("() -> boolean", "stops the background music; the stand-ins answer false")
      .Method("SetServerRegion", static_cast<bool (R::*)(const std::string&, const std::string&)>(&R::SetServerRegion))
      .Method("SetServerRegion", static_cast<bool (R::*)(const std::string&)>(&R::SetServerRegion))
      .Doc("(regionId: string, strExtRegionName: string?) -> boolean",
           "chooses the voice servers' region (the second argument may be left out); the stand-ins answer false")
      .Method("GetChannelUserList", &R::GetChannelUserList)
      .Doc("(channelID: string, maxCount: integer, notifyMemChange: boolean) -> boolean",
           "asks for a channel's members, at most maxCount, and with notifyMemChange for later changes too; the "
           "stand-ins answer false")
      .Method("RequestRestApi", &R::RequestRestApi)
      .Doc("(command: string, queryBody: string) -> boolean",
           "sends a request to the service's web API; the stand-ins answer false")
      .Method("SetBackgroundMusicVolume", &R::SetBackgroundMusicVolume)
      .Doc("(vol: integer) -> boolean", "sets the background music's volume; the stand-ins answer false")
      .Method("SetReleaseMicWhenMute", &R::SetReleaseMicWhenMute)
      .Doc("(release: boolean) -> boolean",
           "whether a muted microphone gives the device back to the system; the stand-ins answer false")
      .Method("LoginOut", &R::LoginOut)
      .Doc("()", "logs out of the voice service; nothing in the stand-ins")
      .Method("OnEnableRoomMic", &R::OnEnableRoomMic)
      .Doc("(roomName: string, openMic: boolean) -> boolean",
           "opens or closes the microphone in one room; the stand-ins answer false")
      .Method("OnEnableRoomSpeak", &R::OnEnableRoomSpeak)
      .Doc("(roomName: string, openSpeak: boolean) -> boolean",
           "opens or closes the speaker in one room; the stand-ins answer false")
      .Method("Poll", &R::Poll)
      .Doc("()", "per-frame service work (GCloudVoiceManager.Update calls it); nothing in the stand-ins")
      .Method("Pause", &R::Pause)
      .Doc("()", "the application is paused; nothing in the stand-ins")
      .Method("Resume", &R::Resume)
      .Doc("()", "the application resumes; nothing in the stand-ins");
}

}  // namespace shell::luaapi
