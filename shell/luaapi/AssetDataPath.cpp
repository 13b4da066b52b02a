#include "shell/launch/AssetDataPath.h"

#include "shell/launch/PassCertificate.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindOperatingSystem(const lua::bind::Namespace& ns) {
  ns.Enum<OperatingSystem>("OperatingSystem")
      .Value("Editor", OperatingSystem::Editor)
      .Value("ANDROID", OperatingSystem::ANDROID)
      .Value("IOS", OperatingSystem::IOS)
      .Value("WINDOWS", OperatingSystem::WINDOWS)
      .Value("WEBGL", OperatingSystem::WEBGL);
}

void BindPassCertificate(const lua::bind::Namespace& ns) { ns.Class<PassCertificate>("PassCertificate"); }

void BindAssetDataPath(const lua::bind::Namespace& ns) {
  using A = AssetDataPath;
  ns.Class<A>("AssetDataPath")
      // The instance lives for the process.
      .Static("GetInstance", [] { return std::shared_ptr<A>(std::shared_ptr<void>(), &A::GetInstance()); })
      .StaticField("ChannelStatus", &A::ChannelStatus)
      .StaticField("isUserAgreement", &A::isUserAgreement)
      .StaticField("ClientVersion", &A::ClientVersion)
      .StaticField("ResVersion", &A::ResVersion)
      .StaticField("Flags", &A::Flags)
      .StaticField("HotFixPlayAndDown", &A::HotFixPlayAndDown)
      .StaticField("IsHotFix", &A::IsHotFix)
      .StaticField("IsAssetBundle", &A::IsAssetBundle)
      .StaticField("IsScriptBundle", &A::IsScriptBundle)
      .StaticField("IsLog", &A::IsLog)
      .StaticField("IsGM", &A::IsGM)
      .StaticField("IsHotfixNow", &A::IsHotfixNow)
      .StaticField("IsFps", &A::IsFps)
      .StaticField("SdkDir", &A::SdkDir)
      .StaticField("SetPlatId", &A::SetPlatId)
      .StaticField("SetDitchId", &A::SetDitchId)
      .StaticField("ClientPlat", &A::ClientPlat)
      .StaticField("IssdkPlatGetServerList", &A::IssdkPlatGetServerList)
      .StaticField("IsLiuHai", &A::IsLiuHai)
      .StaticField("GameVersion", &A::GameVersion)
      .StaticField("operatingSystem", &A::operatingSystem)
      .StaticField("LocalClientVersion", &A::LocalClientVersion)
      .StaticField("Plat", &A::Plat)
      .StaticField("Ditch", &A::Ditch)
      .StaticField("isWWWPlatform", &A::isWWWPlatform)
      .StaticField("IsPermission", &A::IsPermission)
      .StaticField("KeyMaJia", &A::KeyMaJia)
      .StaticField("LoadingPng", &A::LoadingPng)
      .StaticField("HotFixLogoPng", &A::HotFixLogoPng)
      .StaticField("LoginLogoPng", &A::LoginLogoPng)
      .StaticField("LoginBgPng", &A::LoginBgPng)
      .StaticField("AppConfigFile", &A::AppConfigFile)
      .StaticField("PersistentDataPath", &A::PersistentDataPath)
      .StaticField("StreamingAssetsPath", &A::StreamingAssetsPath)
      .StaticField("SandPath", &A::SandPath)
      .StaticField("OS", &A::OS)
      .StaticField("PassCer", &A::PassCer)
      .StaticField("RtVer", &A::RtVer);
}

}  // namespace shell::luaapi
