/*
 * Opens the process-wide server settings to Lua. The fields are static, so scripts and the C++
 * shell read and write the same variables and no object is created. Data arrives in two stages:
 * ReadAppConfig supplies the platform and channel ids, these go into the query that SeverConfigUrl
 * builds, and the answer to that query is handed to ReadServerConfig, which fills most of the
 * remaining fields. ChangeServerInfo sets the game server address separately, and it must run
 * before the socket connects to have an effect on that connection.
 */
#include "shell/launch/ServerConfig.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// Only static entries are bound and no base class is given, so scripts use a dot on the class, as
// in ServerConfig.Ip, and never a colon on an instance. The names in quotes are what the scripts
// use: SeverConfigUrl must keep its spelling even if the C++ side is renamed.
void BindServerConfig(const lua::bind::Namespace& ns) {
  using S = ServerConfig;
  // The two Read entries are wrapped in lambdas that return nothing, so a script gets no result
  // from them and has to look at the fields afterwards. StaticField binds the variable itself,
  // which means a script's assignment is seen by the shell at once and a later ReadServerConfig
  // may replace it. StaticProperty instead calls a function on each read and has no setter here,
  // so the query address follows the current ids and cannot be assigned. Until ReadServerConfig
  // has run, the fields it fills still hold their defaults; a ClientVersion of 0 then means "not
  // read yet", not a real version.
  ns.Class<S>("ServerConfig")
      .Doc(
          "The server configuration: static fields filled from the packaged application configuration and the "
          "login-parameter service; the scripts may read and change them")
      .Static("ReadAppConfig", [](const std::string& text) { S::ReadAppConfig(text); })
      .Doc("(json: string)", "reads the packaged application configuration (platform and channel ids, DateTicks)")
      .Static("ReadServerConfig", [](const std::string& text) { S::ReadServerConfig(text); })
      .Doc("(json: string)", "reads a login-parameter answer (a flat JSON object of strings) into the fields")
      .Static("ChangeServerInfo", &S::ChangeServerInfo)
      .Doc("(ip: string, port: integer)", "sets the game server's address for the next ClientSocket:Connect")
      .Static("GetMD5HashFromString",
              [](std::string_view s, std::optional<std::string_view> key) {
                // A key left out or nil arrives as an empty optional, and value_or supplies the
                // fallback. That fallback is a string literal, which lives as long as the program,
                // so the view passed on stays valid. The key is simply appended before hashing:
                // text "ab" with key "c" gives the MD5 of "abc", 900150983cd24fb0d6963f7d28e17f72,
                // and so does text "a" with key "bc".
                return S::GetMD5HashFromString(s, key.value_or(""));
              })
      .Doc("(text: string, key: string = \"\") -> string", "32 lowercase hex digits of the MD5 of text followed by key")
      .StaticProperty("SeverConfigUrl", [] { return S::SeverConfigUrl(); })
      .Doc(": string", "the login-parameter query for this build's channel, platform and channel ids")
      .StaticField("Ip", &S::Ip)
      .Doc(": string",
           "game server host for the socket client (set by ChangeServerInfo; default the setting server.ip)")
      .StaticField("Port", &S::Port)
      .Doc(": integer", "game server port (set by ChangeServerInfo; default 5200)")
      .StaticField("PlatId", &S::PlatId)
      .Doc(": string",
           "platform id, sent in the server-configuration query (set by ReadAppConfig, start-up; default \"0\")")
      .StaticField("DitchId", &S::DitchId)
      .Doc(": string",
           "channel id, sent in the server-configuration query (set by ReadAppConfig, start-up; default \"0\")")
      .StaticField("DateTicks", &S::DateTicks)
      .Doc(": boolean",
           "true: use the packaged server configuration, notice and server list instead of the network ones (set by "
           "ReadAppConfig; default false)")
      .StaticField("UpdateNotice", &S::UpdateNotice)
      .Doc(": string", "location of the update notice (for the scripts) (set by ReadServerConfig; default none)")
      .StaticField("ServerList", &S::ServerList)
      .Doc(": string", "location of the server list (for the scripts) (set by ReadServerConfig; default none)")
      .StaticField("Resource", &S::Resource)
      .Doc(": string", "base URL of the resource server (set by ReadServerConfig; default none)")
      .StaticField("Client", &S::Client)
      .Doc(": string", "link opened when a new client must be installed (set by ReadServerConfig; default none)")
      .StaticField("ClientVersion", &S::ClientVersion)
      .Doc(": integer", "newest client version (set by ReadServerConfig; default 0)")
      .StaticField("ResVersion", &S::ResVersion)
      .Doc(": integer", "newest resource version (set by ReadServerConfig; default 0)")
      .StaticField("ClientBiUrl", &S::ClientBiUrl)
      .Doc(": string", "second address of the web-request component (set by ReadServerConfig; default none)")
      .StaticField("ClientMsgUrl", &S::ClientMsgUrl)
      .Doc(": string", "for the scripts (set by ReadServerConfig; default none)")
      .StaticField("PostWebRequestURL", &S::PostWebRequestURL)
      .Doc(": string", "storage-service address of the web-request component (set by ReadServerConfig; default none)")
      .StaticField("Flags", &S::Flags)
      .Doc(": boolean",
           "true when the server's \"flags\" equals the build's AssetDataPath.Flags; then the client's own versions "
           "are used (see Algorithms) (set by ReadServerConfig; default false)")
      .StaticField("ServerConfigParams", &S::ServerConfigParams)
      .Doc(": string", "the whole server-configuration text, for the scripts (set by ReadServerConfig; default none)")
      .StaticField("protocol_checkbox", &S::protocol_checkbox)
      .Doc(": integer", "for the scripts (agreement check box) (set by ReadServerConfig; default 0)")
      .StaticField("privacy_protocol_url", &S::privacy_protocol_url)
      .Doc(": string", "for the scripts (set by ReadServerConfig; default none)")
      .StaticField("user_protocol_url", &S::user_protocol_url)
      .Doc(": string", "for the scripts (set by ReadServerConfig; default none)")
      .StaticField("bei_an_num_switch", &S::bei_an_num_switch)
      .Doc(": integer", "for the scripts (display switch of the filing number) (set by ReadServerConfig; default 0)")
      .StaticField("icp_bei_an_url", &S::icp_bei_an_url)
      .Doc(": string", "for the scripts (set by ReadServerConfig; default \"\")")
      .StaticField("bei_an_num", &S::bei_an_num)
      .Doc(": string", "for the scripts (set by ReadServerConfig; default \"\")")
      .StaticField("RoleList", &S::RoleList)
      .Doc(": string", "for the scripts (set by ReadServerConfig; default \"\")")
      .StaticField("recommend_role", &S::recommend_role)
      .Doc(": integer", "for the scripts (set by ReadServerConfig (channel 3 only); default 0)")
      .StaticField("PlatIdGroupId", &S::PlatIdGroupId)
      .Doc(": integer", "for the scripts (set by ReadServerConfig; default 0)");
}

}  // namespace shell::luaapi
