#pragma once
// What the client learns about its servers: the platform and channel ids of
// the packaged application configuration, where the server configuration
// lives, and that configuration's values. Start-up fills it with
// ReadAppConfig, then ReadServerConfig; the scripts read and write every field.
// Main thread only.
//
// Build settings (engine::Config, read by SeverConfigUrl and ApplySettings):
//   login.mainland, login.tw_a, login.tw_b, login.korea, login.vietnam,
//   login.vietnam_dev   base locations of the login-parameter services
//   server.game_ip      default game server host
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

class ServerConfig {
 public:
  static std::string Ip;
  static std::int32_t Port;
  static std::string PlatId;
  static std::string DitchId;
  static bool DateTicks;
  static std::string UpdateNotice;
  static std::string ServerList;
  static std::string Resource;
  static std::string Client;
  static std::int32_t ClientVersion;
  static std::int32_t ResVersion;
  static std::string ClientBiUrl;
  static std::string ClientMsgUrl;
  static std::string PostWebRequestURL;
  static bool Flags;
  static std::string ServerConfigParams;
  static std::int32_t protocol_checkbox;
  static std::string privacy_protocol_url;
  static std::string user_protocol_url;
  static std::int32_t bei_an_num_switch;
  static std::string icp_bei_an_url;
  static std::string bei_an_num;
  static std::string RoleList;
  static std::int32_t recommend_role;
  static std::int32_t PlatIdGroupId;

  // Where the server configuration is fetched: the packaged copy, or the
  // channel's login-parameter service with the (encoded) ids in its query.
  static std::string SeverConfigUrl();

  // Reads the packaged application configuration (XML). Throws
  // std::runtime_error on malformed XML or a "date_ticks" that is no number.
  static void ReadAppConfig(std::string_view text);

  // Reads the server configuration text. Throws std::runtime_error naming the
  // key when a required value is missing or not a whole number; fields set
  // before the failing step keep their new values.
  static void ReadServerConfig(std::string_view text);

  // Sets the game server for the next connection; an empty host or a port
  // below 1 logs "Ip地址无效" and changes nothing.
  static void ChangeServerInfo(const std::string& ip, int port);

  // MD5 of the UTF-8 bytes of s followed by key, 32 lowercase hex digits.
  static std::string GetMD5HashFromString(std::string_view s, std::string_view key);

  // Local wall-clock time in ticks (100 ns since 0001-01-01, read as local).
  static std::int64_t LocalTicks(std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

  // Takes the default game server host from the build setting.
  static void ApplySettings();
  // Tests: every field back to its default.
  static void ResetForTests();
};

}  // namespace shell
