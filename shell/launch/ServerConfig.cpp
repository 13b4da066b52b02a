/*
 * Turns two texts into the static fields the launcher runs on: the packaged XML gives the platform
 * ids and a time switch, and the server's reply gives versions, addresses and lists. ReadAppConfig
 * has to run first, because SeverConfigUrl builds the request from its ids and ReadServerConfig
 * acts on DateTicks. AssetDataPath supplies the channel and build values that steer these steps.
 * Malformed input throws std::runtime_error, and fields assigned before the throw keep their new
 * values, so a failed read can leave a mixture of old and new.
 */
#include "shell/launch/ServerConfig.h"

#include "engine/core/Config.h"
#include "engine/io/Digest.h"
#include "engine/web/WebRequest.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace shell {

namespace {
// Shared by the initial Ip, the declared setting and the fallback in ApplySettings, so that the
// three agree.
constexpr const char* kDefaultGameIp = "127.0.0.1";

using engine::Config::Declaration;
// The login addresses are repeated as fallbacks in LoginBase, so change both places together.
const Declaration kSettings[] = {
    {"server.game_ip", kDefaultGameIp, "game server host until the scripts call ServerConfig.ChangeServerInfo"},
    {"login.mainland", "https://login-cn.rtshell.example.com", "login-parameter service of channels 1 and 6"},
    {"login.tw_a", "https://login-tw.rtshell.example.com", "login-parameter service of channel 2"},
    {"login.korea", "https://login-kr.rtshell.example.com", "login-parameter service of channel 3"},
    {"login.tw_b", "https://login-hk.rtshell.example.com", "login-parameter service of channel 7"},
    {"login.vietnam", "https://login-vn.rtshell.example.com", "login-parameter service of channel 5"},
    {"login.vietnam_dev", "https://login-vn-dev.rtshell.example.com",
     "login-parameter service of channel 5 when PlatId is 293"},
};
}  // namespace

// Starts from the constant; the "server.game_ip" setting takes effect only when ApplySettings
// runs.
std::string ServerConfig::Ip = kDefaultGameIp;
std::int32_t ServerConfig::Port = 5200;
std::string ServerConfig::PlatId = "0";
std::string ServerConfig::DitchId = "0";
// Set by ReadAppConfig and cleared only by ResetForTests. While true, the packaged files replace
// the server's configuration, notice and server list.
bool ServerConfig::DateTicks = false;
std::string ServerConfig::UpdateNotice;
std::string ServerConfig::ServerList;
std::string ServerConfig::Resource;
std::string ServerConfig::Client;
std::int32_t ServerConfig::ClientVersion = 0;
std::int32_t ServerConfig::ResVersion = 0;
std::string ServerConfig::ClientBiUrl;
std::string ServerConfig::ClientMsgUrl;
std::string ServerConfig::PostWebRequestURL;
bool ServerConfig::Flags = false;
std::string ServerConfig::ServerConfigParams;
std::int32_t ServerConfig::protocol_checkbox = 0;
std::string ServerConfig::privacy_protocol_url;
std::string ServerConfig::user_protocol_url;
std::int32_t ServerConfig::bei_an_num_switch = 0;
std::string ServerConfig::icp_bei_an_url = "";
std::string ServerConfig::bei_an_num = "";
std::string ServerConfig::RoleList = "";
std::int32_t ServerConfig::recommend_role = 0;
std::int32_t ServerConfig::PlatIdGroupId = 0;

namespace {

// An empty result means the channel has no login service, and SeverConfigUrl then uses the
// packaged file.
std::string LoginBase(int channel) {
  switch (channel) {
    case 1:
    case 6:
      return engine::Config::Get("login.mainland", "https://login-cn.rtshell.example.com");
    case 2:
      return engine::Config::Get("login.tw_a", "https://login-tw.rtshell.example.com");
    case 3:
      return engine::Config::Get("login.korea", "https://login-kr.rtshell.example.com");
    case 7:
      return engine::Config::Get("login.tw_b", "https://login-hk.rtshell.example.com");
    case 5:
      // Depends on PlatId, so the answer for channel 5 can change once ReadAppConfig has run.
      if (ServerConfig::PlatId == "293")
        return engine::Config::Get("login.vietnam_dev", "https://login-vn-dev.rtshell.example.com");
      return engine::Config::Get("login.vietnam", "https://login-vn.rtshell.example.com");
    default:
      return {};
  }
}

// An optional '-' and digits over the whole text, within range.
template <class Int>
bool ParseWhole(std::string_view text, Int& out) {
  if (text.empty() || text.front() == '+') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Without the end test "12abc" would pass as 12. A number too large for Int fails through ec:
  // "2147483648" is refused for a 32-bit field.
  return ec == std::errc() && end == text.data() + text.size();
}

// The result is a view into the caller's text, which has to outlive it.
std::string_view TrimAscii(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The value after "key":" up to the next double quote, with every "\/" made
// "/". A missing key is an empty value; an unclosed value is an error.
std::string Value(std::string_view text, std::string_view key) {
  // This is a plain text search and not a JSON parse: the first match at any depth counts, and the
  // marker allows no blanks around the colon. "ResVersion":"12" yields 12, while an unquoted 12 is
  // treated as a missing key.
  std::string marker = "\"" + std::string(key) + "\":\"";
  auto at = text.find(marker);
  if (at == std::string_view::npos) return {};
  auto start = at + marker.size();
  auto end = text.find('"', start);
  if (end == std::string_view::npos)
    throw std::runtime_error("ServerConfig: the value of \"" + std::string(key) + "\" has no closing quote");
  std::string value(text.substr(start, end - start));
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '/') {
      out += '/';
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::int32_t Number(std::string_view key, const std::string& value) {
  std::int32_t n = 0;
  if (!ParseWhole(value, n))
    throw std::runtime_error("ServerConfig: \"" + std::string(key) + "\" is not a whole number: '" + value + "'");
  return n;
}

// A key that is absent and one with an empty value are treated alike, since Value returns an empty
// string for both.
std::int32_t Required(std::string_view text, std::string_view key) {
  std::string value = Value(text, key);
  if (value.empty()) throw std::runtime_error("ServerConfig: required key \"" + std::string(key) + "\" is missing");
  return Number(key, value);
}

// Joins text and CDATA at every depth in document order, so <a>1<b>2</b>3</a> gives "123". A null
// node has no children and gives an empty string, which is how a missing plat_id or ditch_id
// becomes empty.
std::string NodeText(const pugi::xml_node& node) {
  std::string out;
  for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      out += n.value();
    } else if (n.type() == pugi::node_element) {
      out += NodeText(n);
    }
  }
  return out;
}

// pugixml gives a negative offset when it knows no position; that is reported as byte 0.
[[noreturn]] void NotWellFormed(std::ptrdiff_t at, const std::string& why) {
  throw std::runtime_error("AppConfig: not well-formed XML at byte " + std::to_string(at < 0 ? 0 : at) + ": " + why);
}

bool Blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Entities the document's internal subset declares (<!ENTITY name ...>).
std::vector<std::string> DeclaredEntities(std::string_view subset) {
  std::vector<std::string> names;
  for (std::size_t at = subset.find("<!ENTITY"); at != std::string_view::npos; at = subset.find("<!ENTITY", at + 1)) {
    // 8 is the length of "<!ENTITY".
    std::size_t start = subset.find_first_not_of(" \t\r\n", at + 8);
    if (start == std::string_view::npos || subset[start] == '%') continue;  // parameter entities serve the DTD only
    std::size_t end = subset.find_first_of(" \t\r\n>", start);
    names.emplace_back(subset.substr(start, end - start));
  }
  return names;
}

// Every '&' of raw text must start a reference to a predefined, numeric or
// declared entity.
void CheckReferences(std::string_view raw, const std::vector<std::string>& declared, std::ptrdiff_t at) {
  // Expects text whose escapes have not been decoded. In decoded text, a correct "&amp;" would
  // already be a bare '&' and be refused.
  for (std::size_t amp = raw.find('&'); amp != std::string_view::npos; amp = raw.find('&', amp + 1)) {
    std::size_t semi = raw.find(';', amp);
    // With no ';' the name stays empty, matches no branch below and ends in the error at the
    // bottom of the loop.
    std::string_view name = semi == std::string_view::npos ? std::string_view() : raw.substr(amp + 1, semi - amp - 1);
    bool ok = false;
    if (name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot") {
      ok = true;
    } else if (name.size() > 1 && name[0] == '#') {
      std::string_view digits = name.substr(1);
      int base = 10;
      // "&#x41;" leaves the digits "41" in base 16, which is code 65. Only a lower-case x marks
      // hexadecimal in XML.
      if (digits.size() > 1 && digits[0] == 'x') digits.remove_prefix(1), base = 16;
      std::uint32_t code = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, base);
      // Accepts just the characters XML 1.0 allows: "&#9;" (tab) passes, while "&#8;", surrogates
      // and codes above 0x10FFFF do not.
      ok = ec == std::errc() && end == digits.data() + digits.size() && code != 0 &&
           (code == 0x9 || code == 0xA || code == 0xD || code >= 0x20) && !(code >= 0xD800 && code <= 0xDFFF) &&
           code != 0xFFFE && code != 0xFFFF && code <= 0x10FFFF;
    } else if (!name.empty() && name.find_first_of(" \t\r\n&<") == std::string_view::npos) {
      // Only a name without blanks gets here, so "&foo;" is reported as undefined, while "a & b;"
      // gets the general message below.
      ok = std::find(declared.begin(), declared.end(), name) != declared.end();
      if (!ok) NotWellFormed(at, "undefined entity '&" + std::string(name) + ";'");
    }
    if (!ok) NotWellFormed(at, "'&' that starts no entity reference");
  }
}

void CheckNode(const pugi::xml_node& node, const std::vector<std::string>& declared) {
  for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
    // CDATA is left out because '&' is an ordinary character there.
    if (n.type() == pugi::node_pcdata) CheckReferences(n.value(), declared, n.offset_debug());
    if (n.type() != pugi::node_element) continue;
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      // Compares each attribute with those after it. The error gives the element's position, as
      // attributes have no offset of their own.
      for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute())
        if (std::string_view(a.name()) == b.name())
          NotWellFormed(n.offset_debug(), "duplicate attribute '" + std::string(a.name()) + "' in <" + n.name() + ">");
      CheckReferences(a.value(), declared, n.offset_debug());
    }
    CheckNode(n, declared);
  }
}

// What the reading parse lets through: exactly one root element with
// nothing but markup and blanks around it, unique attributes, and no
// reference to an undefined entity. DTDs are still neither loaded nor
// expanded.
void CheckWellFormed(std::string_view text) {
  pugi::xml_document doc;
  // A second parse with other flags than the reading one. parse_fragment keeps text outside the
  // root visible as nodes, parse_doctype keeps the DTD so its entities can be listed, and
  // switching off parse_escapes leaves references as written for CheckReferences.
  pugi::xml_parse_result result = doc.load_buffer(
      text.data(), text.size(),
      (pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_doctype | pugi::parse_fragment) & ~pugi::parse_escapes,
      pugi::encoding_utf8);
  if (!result) NotWellFormed(result.offset, result.description());
  std::vector<std::string> declared;
  int roots = 0;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    switch (n.type()) {
      case pugi::node_doctype:
        declared = DeclaredEntities(n.value());
        break;
      case pugi::node_element:
        if (++roots > 1) NotWellFormed(n.offset_debug(), "a second root element <" + std::string(n.name()) + ">");
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        // CDATA outside the root is refused even when it holds only blanks.
        if (n.type() == pugi::node_cdata || !Blank(n.value()))
          NotWellFormed(n.offset_debug(), roots ? "text after the root element" : "text before the root element");
        break;
      default:
        break;
    }
  }
  if (roots == 0) NotWellFormed(static_cast<std::ptrdiff_t>(text.size()), "no root element");
  // Runs after the loop, when the root count is settled and the declared entities are known.
  CheckNode(doc, declared);
}

// First element of that name below the root, in document order.
pugi::xml_node FindBelow(const pugi::xml_node& root, const char* name) {
  // The search is depth first and gives a null node if nothing matches.
  return root.find_node(
      [name](const pugi::xml_node& n) { return n.type() == pugi::node_element && std::string_view(n.name()) == name; });
}

// The folder piece before the last "/" (the last folder when the value ends
// with "/") becomes word + "2021" when it is "android" or "ios".
void RewriteResourceFolder() {
  // "res/android/" becomes "res/android2021/", and "res/ios/v1" becomes "res/ios2021/v1". Other
  // folder names stay unchanged, but a value without any '/' throws.
  std::string& r = ServerConfig::Resource;
  auto last = r.rfind('/');
  if (last == std::string::npos) throw std::runtime_error("ServerConfig: \"Resource\" holds no '/': '" + r + "'");
  // With the only '/' at position 0, last - 1 would wrap round and the search would find the same
  // '/' again.
  auto prev = last == 0 ? std::string::npos : r.rfind('/', last - 1);
  size_t start = prev == std::string::npos ? 0 : prev + 1;
  std::string_view piece(r.data() + start, last - start);
  // piece points into r and is not used after the insert, which may move the string's memory.
  if (piece == "android" || piece == "ios") r.insert(last, "2021");
}
}  // namespace

std::string ServerConfig::SeverConfigUrl() {
  // Joined without a separator, so StreamingAssetsPath has to bring its own.
  const std::string packaged = AssetDataPath::StreamingAssetsPath + "ServerConfig";
  // Comes before the channel is looked at, so the time switch wins even where a login service
  // exists.
  if (DateTicks) return packaged;
  std::string base = LoginBase(AssetDataPath::ChannelStatus);
  if (base.empty()) return packaged;
  // The ids come from the SDK, a tester or the packaged XML: encode them.
  return base + "/login/getLoginParams?plat_id=" + engine::web::PercentEncode(PlatId) +
         "&ditch_id=" + engine::web::PercentEncode(DitchId);
}

// Counts 100-nanosecond steps of local wall-clock time since 1 January of year 1. The constant
// added at the end is the 719162 days up to 1970 in those steps, so in UTC one second into 1970
// gives 621355968010000000.
std::int64_t ServerConfig::LocalTicks(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto since = at.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  // The cast rounds towards zero. For -0.3 s it gives 0, the correction makes it -1, and the
  // remaining 0.7 s becomes 7000000 steps, so sub is never negative.
  if (since < secs) secs -= seconds(1);  // floor for times before 1970
  std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff is the offset east of UTC in seconds, with daylight saving included.
  std::int64_t wall = static_cast<std::int64_t>(t) + local.tm_gmtoff;
  auto sub = duration_cast<nanoseconds>(since - secs).count() / 100;
  return wall * 10000000 + sub + 621355968000000000LL;
}

void ServerConfig::ReadAppConfig(std::string_view text) {
  // pugixml neither loads DTDs nor expands entities beyond the predefined ones.
  // Blank text is kept: element texts are taken as written, untrimmed.
  pugi::xml_document doc;
  pugi::xml_parse_result result =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  if (!result || !doc.document_element()) {
    throw std::runtime_error(std::string("AppConfig: not well-formed XML at byte ") + std::to_string(result.offset) +
                             ": " + (result ? "no root element" : result.description()));
  }
  // Runs before any field is assigned, so malformed XML leaves the earlier values in place.
  CheckWellFormed(text);
  pugi::xml_node root = doc.document_element();
  PlatId = NodeText(FindBelow(root, "plat_id"));
  DitchId = NodeText(FindBelow(root, "ditch_id"));
  // Later sources win: the build's ids replace the XML's on channel 0, and the Plat and Ditch
  // values replace both when isWWWPlatform is set.
  if (AssetDataPath::ChannelStatus == 0) {
    PlatId = AssetDataPath::SetPlatId;
    DitchId = AssetDataPath::SetDitchId;
  }
  if (AssetDataPath::isWWWPlatform) {
    PlatId = AssetDataPath::Plat;
    DitchId = AssetDataPath::Ditch;
  }
  pugi::xml_node ticksNode = FindBelow(root, "date_ticks");
  // A missing or blank date_ticks leaves DateTicks as it was.
  if (!ticksNode) return;
  std::string raw = NodeText(ticksNode);
  std::string_view ticks = TrimAscii(raw);
  if (ticks.empty()) return;
  std::int64_t until = 0;
  if (!ParseWhole(ticks, until))
    throw std::runtime_error("AppConfig: \"date_ticks\" is not a whole number: '" + raw + "'");
  // The limit is compared with this device's local time, and reaching it exactly no longer counts
  // as before it.
  if (LocalTicks() < until) DateTicks = true;  // never reset to false
}

void ServerConfig::ReadServerConfig(std::string_view text) {
  // Stored before anything is parsed, so the raw reply is available even if a key below throws.
  ServerConfigParams = std::string(text);
  ResVersion = Required(text, "ResVersion");
  ClientVersion = Required(text, "ClientVersion");
  Resource = Value(text, "Resource");
  // Here a missing Resource is an error, because the empty value holds no '/'. Other channels, or
  // RtVer 0, accept it.
  if (AssetDataPath::RtVer > 0 && AssetDataPath::ChannelStatus == 1) RewriteResourceFolder();
  Client = Value(text, "Client");
  UpdateNotice = Value(text, "UpdateNotice");
  ServerList = Value(text, "ServerList");
  ClientBiUrl = Value(text, "ClientBiUrl");
  ClientMsgUrl = Value(text, "ClientMsgUrl");
  PostWebRequestURL = Value(text, "PostWebRequestURL");
  RoleList = Value(text, "RoleList");
  std::string flags = Value(text, "flags");
  // Missing flags count as 0, so such a reply matches a build whose Flags is 0.
  Flags = (flags.empty() ? 0 : Number("flags", flags)) == AssetDataPath::Flags;
  protocol_checkbox = Required(text, "protocol_checkbox");
  std::string groupId = Value(text, "platId_group_id");
  user_protocol_url = Value(text, "user_protocol_url");
  privacy_protocol_url = Value(text, "privacy_protocol_url");
  std::string beiAnSwitch = Value(text, "bei_an_num_switch");
  // An optional number keeps its previous value when the key is missing, unlike the optional
  // texts, which become empty.
  if (!beiAnSwitch.empty()) bei_an_num_switch = Number("bei_an_num_switch", beiAnSwitch);
  bei_an_num = Value(text, "bei_an_num");
  icp_bei_an_url = Value(text, "icp_bei_an_url");
  // Required on channel 3 only; elsewhere the key is not even read.
  if (AssetDataPath::ChannelStatus == 3) recommend_role = Required(text, "recommend_role");
  if (!groupId.empty()) PlatIdGroupId = Number("platId_group_id", groupId);
  // Has to follow the reads above, which would otherwise overwrite the packaged paths.
  if (DateTicks) {
    UpdateNotice = AssetDataPath::StreamingAssetsPath + "UpdateNotice";
    ServerList = AssetDataPath::StreamingAssetsPath + "ServerList";
  }
  // The build's own versions replace the server's, so comparing the two finds no difference. The
  // reply must still contain both version keys, as they were required above.
  if (Flags) {
    ClientVersion = AssetDataPath::ClientVersion;
    ResVersion = AssetDataPath::ResVersion;
  }
}

void ServerConfig::ChangeServerInfo(const std::string& ip, int port) {
  // Bad input is logged, not thrown, and leaves both Ip and Port unchanged, so they stay a
  // matching pair.
  if (port <= 0 || ip.empty()) {
    L::LogError("Ip地址无效");
    return;
  }
  Ip = ip;
  Port = port;
}

// Hashes s followed directly by key: "ab" with key "c" gives the digest of "abc".
std::string ServerConfig::GetMD5HashFromString(std::string_view s, std::string_view key) {
  if (key.empty()) return engine::io::Md5Hex(s);  // no copy of a large text
  std::string text;
  text.reserve(s.size() + key.size());
  text.append(s).append(key);
  return engine::io::Md5Hex(std::string_view(text));
}

// Overwrites Ip without regard to its source, so it belongs before any ChangeServerInfo call. Port
// has no setting.
void ServerConfig::ApplySettings() { Ip = engine::Config::Get("server.game_ip", kDefaultGameIp); }

// Needed between tests because DateTicks and the optional numbers otherwise carry over from one
// read to the next. A new field has to be added here with its initial value.
void ServerConfig::ResetForTests() {
  Ip = kDefaultGameIp;
  Port = 5200;
  PlatId = "0";
  DitchId = "0";
  DateTicks = false;
  UpdateNotice.clear();
  ServerList.clear();
  Resource.clear();
  Client.clear();
  ClientVersion = 0;
  ResVersion = 0;
  ClientBiUrl.clear();
  ClientMsgUrl.clear();
  PostWebRequestURL.clear();
  Flags = false;
  ServerConfigParams.clear();
  protocol_checkbox = 0;
  privacy_protocol_url.clear();
  user_protocol_url.clear();
  bei_an_num_switch = 0;
  icp_bei_an_url.clear();
  bei_an_num.clear();
  RoleList.clear();
  recommend_role = 0;
  PlatIdGroupId = 0;
}

}  // namespace shell
