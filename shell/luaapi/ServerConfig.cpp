#include "shell/launch/ServerConfig.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindServerConfig(const lua::bind::Namespace& ns) {
  using S = ServerConfig;
  ns.Class<S>("ServerConfig")
      .Static("ReadAppConfig", [](const std::string& text) { S::ReadAppConfig(text); })
      .Static("ReadServerConfig", [](const std::string& text) { S::ReadServerConfig(text); })
      .Static("ChangeServerInfo", &S::ChangeServerInfo)
      .Static("GetMD5HashFromString",
              [](std::string_view s, std::optional<std::string_view> key) {
                return S::GetMD5HashFromString(s, key.value_or(""));
              })
      .StaticProperty("SeverConfigUrl", [] { return S::SeverConfigUrl(); })
      .StaticField("Ip", &S::Ip)
      .StaticField("Port", &S::Port)
      .StaticField("PlatId", &S::PlatId)
      .StaticField("DitchId", &S::DitchId)
      .StaticField("DateTicks", &S::DateTicks)
      .StaticField("UpdateNotice", &S::UpdateNotice)
      .StaticField("ServerList", &S::ServerList)
      .StaticField("Resource", &S::Resource)
      .StaticField("Client", &S::Client)
      .StaticField("ClientVersion", &S::ClientVersion)
      .StaticField("ResVersion", &S::ResVersion)
      .StaticField("ClientBiUrl", &S::ClientBiUrl)
      .StaticField("ClientMsgUrl", &S::ClientMsgUrl)
      .StaticField("PostWebRequestURL", &S::PostWebRequestURL)
      .StaticField("Flags", &S::Flags)
      .StaticField("ServerConfigParams", &S::ServerConfigParams)
      .StaticField("protocol_checkbox", &S::protocol_checkbox)
      .StaticField("privacy_protocol_url", &S::privacy_protocol_url)
      .StaticField("user_protocol_url", &S::user_protocol_url)
      .StaticField("bei_an_num_switch", &S::bei_an_num_switch)
      .StaticField("icp_bei_an_url", &S::icp_bei_an_url)
      .StaticField("bei_an_num", &S::bei_an_num)
      .StaticField("RoleList", &S::RoleList)
      .StaticField("recommend_role", &S::recommend_role)
      .StaticField("PlatIdGroupId", &S::PlatIdGroupId);
}

}  // namespace shell::luaapi
