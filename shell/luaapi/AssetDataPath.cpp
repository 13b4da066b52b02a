/*
 * Gives scripts the build settings and folders of the shell, along with the platform enum and the
 * certificate handler type that two of those settings use. The settings are bound as pointers to
 * C++ static members, so scripts and C++ share one value, and a script's write is what C++ code
 * reads next. The folders and the platform are filled in when the instance is constructed, so
 * GetInstance must have run once before their values mean anything.
 */
#include "shell/launch/AssetDataPath.h"

#include "shell/launch/PassCertificate.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// This is the type of AssetDataPath.OS. The similarly named field operatingSystem is a separate
// integer with its own numbering, so its value should not be compared with these names.
void BindOperatingSystem(const lua::bind::Namespace& ns) {
  // Scripts refer to the values by these exact spellings, mixed case included, so renaming one
  // here breaks the scripts that use it. Editor is also what OS holds before the AssetDataPath
  // instance exists, so a script reading OS too early sees Editor on every platform.
  ns.Enum<OperatingSystem>("OperatingSystem")
      .Value("Editor", OperatingSystem::Editor)
      .Value("ANDROID", OperatingSystem::ANDROID)
      .Value("IOS", OperatingSystem::IOS)
      .Value("WINDOWS", OperatingSystem::WINDOWS)
      .Value("WEBGL", OperatingSystem::WEBGL)
      .Doc("The platform the game runs on (AssetDataPath.OS)");
}

// Registered although it has nothing to call, because the PassCer field carries a value of this
// type and Lua needs a class for it. A script can read the handler, keep it and assign it back.
void BindPassCertificate(const lua::bind::Namespace& ns) {
  // No constructor is bound either, so this table gives a script no way to make a handler of its
  // own.
  ns.Class<PassCertificate>("PassCertificate")
      .Doc("The certificate handler of the shell's HTTP requests (AssetDataPath.PassCer); no members");
}

// The defaults quoted in the Doc strings are plain text, separate from the C++ initialisers, so a
// changed default has to be changed in both places. The image and configuration names start out as
// KeyMaJia joined with a file name, but they are strings of their own afterwards: a script that
// later sets KeyMaJia to "x_" still reads the old LoadingPng and has to set that field too. The
// same holds for HotFixLogoPng, LoginLogoPng, LoginBgPng and AppConfigFile.
void BindAssetDataPath(const lua::bind::Namespace& ns) {
  using A = AssetDataPath;
  // GetInstance builds its pointer with the aliasing constructor of shared_ptr: an empty owner
  // plus the instance's address. Such a pointer counts no references and deletes nothing when Lua
  // drops it, whereas an ordinary shared_ptr would try to delete the instance. The version numbers
  // are independent of each other: ClientVersion is compared with the server's, ResVersion takes
  // over when Flags matches, and LocalClientVersion decides how links open on iOS, where the
  // default 16 is above 15 and so selects the SDK.
  ns.Class<A>("AssetDataPath")
      .Doc("Build settings and folders: static fields with fixed defaults the scripts may read and change")
      // The instance lives for the process.
      .Static("GetInstance", [] { return std::shared_ptr<A>(std::shared_ptr<void>(), &A::GetInstance()); })
      .Doc("() -> AssetDataPath", "the one instance, made on first use (it fills the folders and the platform)")
      .StaticField("ChannelStatus", &A::ChannelStatus)
      .Doc(": integer",
           "publishing channel of the build. Selects the launcher language, the server-configuration endpoint, the "
           "voice service, window variants and agreement links, the resource-path rewrite of  and details of the "
           "start-up sequence (default 1)")
      .StaticField("isUserAgreement", &A::isUserAgreement)
      .Doc(": boolean", "show the user-agreement panel at first start (default false)")
      .StaticField("ClientVersion", &A::ClientVersion)
      .Doc(": integer",
           "version of the installed client; compared with the server's to demand a client update (default 4)")
      .StaticField("ResVersion", &A::ResVersion)
      .Doc(": integer",
           "resource version built into the client; replaces the server's values when the server's flags match "
           "(default 1000407)")
      .StaticField("Flags", &A::Flags)
      .Doc(": integer", "build flag compared with the server configuration's \"flags\" value (default 1)")
      .StaticField("HotFixPlayAndDown", &A::HotFixPlayAndDown)
      .Doc(": boolean", "play-while-downloading is allowed (default true)")
      .StaticField("IsHotFix", &A::IsHotFix)
      .Doc(": boolean", "the resource update runs at all (default true)")
      .StaticField("IsAssetBundle", &A::IsAssetBundle)
      .Doc(": boolean", "assets come from bundles (default true)")
      .StaticField("IsScriptBundle", &A::IsScriptBundle)
      .Doc(": boolean", "scripts come from the script bundle (default true)")
      .StaticField("IsLog", &A::IsLog)
      .Doc(": boolean", "L.Log writes to the engine log only when true (default false)")
      .StaticField("IsGM", &A::IsGM)
      .Doc(": boolean", "read only by the scripts (default false)")
      .StaticField("IsHotfixNow", &A::IsHotfixNow)
      .Doc(": boolean", "the resource-update question is answered yes automatically (default true)")
      .StaticField("IsFps", &A::IsFps)
      .Doc(": boolean", "show the frame-rate overlay (default false)")
      .StaticField("SdkDir", &A::SdkDir)
      .Doc(": string", "read only by the scripts (default \"ReDov\")")
      .StaticField("SetPlatId", &A::SetPlatId)
      .Doc(": string", "platform id used when ChannelStatus is 0 (default \"0\")")
      .StaticField("SetDitchId", &A::SetDitchId)
      .Doc(": string", "channel id used when ChannelStatus is 0 (default \"0\")")
      .StaticField("ClientPlat", &A::ClientPlat)
      .Doc(": integer", "read only by the scripts (default 0)")
      .StaticField("IssdkPlatGetServerList", &A::IssdkPlatGetServerList)
      .Doc(": boolean", "read only by the scripts (default false)")
      .StaticField("IsLiuHai", &A::IsLiuHai)
      .Doc(": boolean", "read only by the scripts (screen-notch flag) (default false)")
      .StaticField("GameVersion", &A::GameVersion)
      .Doc(": string", "\"0\" selects the default layout of the update window (default \"0\")")
      .StaticField("operatingSystem", &A::operatingSystem)
      .Doc(": integer", "2 on iOS (set on construction); read by the scripts (default 1)")
      .StaticField("LocalClientVersion", &A::LocalClientVersion)
      .Doc(": integer",
           "build number of the native application; on iOS a value above 15 makes web links open through the SDK "
           "(default 16)")
      .StaticField("Plat", &A::Plat)
      .Doc(": string", "platform id typed into the platform-setting panel (default \"0\")")
      .StaticField("Ditch", &A::Ditch)
      .Doc(": string", "channel id typed into the platform-setting panel (default \"0\")")
      .StaticField("isWWWPlatform", &A::isWWWPlatform)
      .Doc(": boolean",
           "set at start-up: true when the packaged marker file \"platform\" exists; then Plat and Ditch override the "
           "application configuration (default false)")
      .StaticField("IsPermission", &A::IsPermission)
      .Doc(": boolean", "ask for storage and microphone permissions at start-up (default false)")
      .StaticField("KeyMaJia", &A::KeyMaJia)
      .Doc(": string",
           "alternate-skin key: a prefix put in front of file names before they are hashed into bundle names; empty "
           "means none (default \"\" (empty))")
      .StaticField("LoadingPng", &A::LoadingPng)
      .Doc(": string", "packaged loading image (default KeyMaJia + \"Loading1.png\")")
      .StaticField("HotFixLogoPng", &A::HotFixLogoPng)
      .Doc(": string", "packaged logo image (default KeyMaJia + \"HotFixLogo.png\")")
      .StaticField("LoginLogoPng", &A::LoginLogoPng)
      .Doc(": string", "packaged image, read only by the scripts (default KeyMaJia + \"LoginLogo.png\")")
      .StaticField("LoginBgPng", &A::LoginBgPng)
      .Doc(": string", "packaged image, read only by the scripts (default KeyMaJia + \"LoginBg.png\")")
      .StaticField("AppConfigFile", &A::AppConfigFile)
      .Doc(": string", "packaged application configuration (default KeyMaJia + \"AppConfig\")")
      .StaticField("PersistentDataPath", &A::PersistentDataPath)
      .Doc(": string", "persistent data folder as a location for web requests (default set on construction)")
      .StaticField("StreamingAssetsPath", &A::StreamingAssetsPath)
      .Doc(": string", "packaged-files folder as a location for web requests (default set on construction)")
      .StaticField("SandPath", &A::SandPath)
      .Doc(": string",
           "packaged-files folder as the engine reports it, without a trailing separator (default set on construction)")
      .StaticField("OS", &A::OS)
      .Doc(": OperatingSystem", "platform, set on construction (default Editor)")
      .StaticField("PassCer", &A::PassCer)
      .Doc(": PassCertificate", "certificate handler for HTTP requests (default a new handler)")
      .StaticField("RtVer", &A::RtVer)
      .Doc(": integer", "engine generation; set to 2020 on construction (default 0)");
}

}  // namespace shell::luaapi
