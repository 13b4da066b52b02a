/*
 * Checks how the launcher's static server settings are filled from two texts: an XML app config
 * that supplies ids and a date, and a JSON login reply that supplies versions, addresses and
 * switches. The ids from the first go into the URL from which the second is fetched, and the date
 * can turn that URL and some addresses to packaged copies. Both reads also depend on static fields
 * of AssetDataPath such as the channel, so the fixture sets those before a test and restores them
 * afterwards.
 */
#include "shell/launch/ServerConfig.h"

#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/web/WebRequest.h"
#include "shell/launch/AssetDataPath.h"
#include "tests/fixtures/http/HttpFixture.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using shell::AssetDataPath;
using shell::ServerConfig;

namespace {

// The reply that many tests start from. Slashes are escaped, numbers are quoted, platId_group_id
// is empty and UpdateNotice is absent, so reading it also covers unescaping and the results for
// empty and absent keys. Replace edits it by exact text, so its spacing and commas matter to the
// tests below.
const char* kT1 =
    R"({"ResVersion":"1000500","ClientVersion":"5","Resource":"https:\/\/cdn.example.com\/res\/android\/",)"
    R"("Client":"https:\/\/store.example.com\/app","flags":"0","protocol_checkbox":"1","platId_group_id":"",)"
    R"("bei_an_num_switch":"1","user_protocol_url":"https:\/\/a.example.com\/u.html"})";

// Changes the first match alone and returns the text as it was when from is not found, so a
// misspelt pattern would leave a test running on plain kT1. Replacing the opening brace puts extra
// keys in front of the existing ones.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class ServerConfigTest : public rttest::FreshRuntime {
 protected:
  void SetUp() override {
    ServerConfig::ResetForTests();
    AssetDataPath::ChannelStatus = 1;
    AssetDataPath::RtVer = 2020;
    // The build's flag is 1 while kT1 says 0, so by default the versions come from the reply.
    AssetDataPath::Flags = 1;
    AssetDataPath::StreamingAssetsPath = "file:///opt/g/data/";
  }
  void TearDown() override {
    ServerConfig::ResetForTests();
    AssetDataPath::ChannelStatus = saved_.channel;
    AssetDataPath::RtVer = saved_.rtVer;
    AssetDataPath::Flags = saved_.flags;
    AssetDataPath::isWWWPlatform = false;
    AssetDataPath::StreamingAssetsPath = saved_.streaming;
  }
  // The initialisers run when the fixture is constructed, before SetUp overwrites these statics,
  // and so hold the values that TearDown puts back.
  struct Saved {
    int channel = AssetDataPath::ChannelStatus;
    int rtVer = AssetDataPath::RtVer;
    int flags = AssetDataPath::Flags;
    std::string streaming = AssetDataPath::StreamingAssetsPath;
  } saved_;
};

TEST_F(ServerConfigTest, ServerConfigurationValuesAreReadInOrder) {
  ServerConfig::ReadServerConfig(kT1);
  EXPECT_EQ(ServerConfig::ServerConfigParams, kT1);
  EXPECT_EQ(ServerConfig::ResVersion, 1000500);
  EXPECT_EQ(ServerConfig::ClientVersion, 5);
  EXPECT_EQ(ServerConfig::Resource, "https://cdn.example.com/res/android2021/");
  EXPECT_EQ(ServerConfig::Client, "https://store.example.com/app");
  EXPECT_FALSE(ServerConfig::Flags);
  EXPECT_EQ(ServerConfig::protocol_checkbox, 1);
  // An empty number counts as 0 for this key, not as an error.
  EXPECT_EQ(ServerConfig::PlatIdGroupId, 0);
  EXPECT_EQ(ServerConfig::bei_an_num_switch, 1);
  EXPECT_EQ(ServerConfig::user_protocol_url, "https://a.example.com/u.html");
  EXPECT_EQ(ServerConfig::UpdateNotice, "");
}

TEST_F(ServerConfigTest, FlagsMatchingTheBuildKeepTheBuildsVersions) {
  // The flag is now 1 on both sides, so the reply's 5 and 1000500 give way to the build's own
  // versions.
  ServerConfig::ReadServerConfig(Replace(kT1, R"("flags":"0")", R"("flags":"1")"));
  EXPECT_TRUE(ServerConfig::Flags);
  EXPECT_EQ(ServerConfig::ClientVersion, AssetDataPath::ClientVersion);
  EXPECT_EQ(ServerConfig::ResVersion, AssetDataPath::ResVersion);

  ServerConfig::ResetForTests();
  AssetDataPath::Flags = 0;
  ServerConfig::ReadServerConfig(Replace(kT1, R"("flags":"0",)", ""));
  EXPECT_TRUE(ServerConfig::Flags);  // absent counts as 0
}

TEST_F(ServerConfigTest, ResourceFolderRewriteTouchesOnlyTheTestedFolder) {
  // On channel 1 a final android or ios folder gets 2021 appended. The same letters in a host name
  // or an earlier folder stay; so does a last name without a closing slash or with a capital
  // letter. Channel 2 is left alone.
  struct Case {
    int channel;
    const char* resource;
    const char* expected;
  } cases[] = {
      {1, R"(https:\/\/cdn.example.com\/res\/android\/)", "https://cdn.example.com/res/android2021/"},
      {1, "https://cdn.example.com/ios/", "https://cdn.example.com/ios2021/"},
      {1, "https://android.example.com/android/", "https://android.example.com/android2021/"},
      {1, "https://studios.example.com/ios/", "https://studios.example.com/ios2021/"},
      {1, "https://cdn.x.com/android/res/android/", "https://cdn.x.com/android/res/android2021/"},
      {1, "https://cdn/x/android", "https://cdn/x/android"},
      {1, "https://cdn/Android/", "https://cdn/Android/"},
      {2, "https://cdn.example.com/res/android/", "https://cdn.example.com/res/android/"},
  };
  for (const auto& c : cases) {
    AssetDataPath::ChannelStatus = c.channel;
    ServerConfig::ReadServerConfig(Replace(kT1, R"(https:\/\/cdn.example.com\/res\/android\/)", c.resource));
    EXPECT_EQ(ServerConfig::Resource, c.expected) << c.resource;
  }
}

TEST_F(ServerConfigTest, BadValuesFailNamingTheKeyAndKeepEarlierFields) {
  // Keys are matched as text, not parsed as JSON: a space after the colon or an unquoted number
  // makes ResVersion count as missing. A leading plus, trailing letters or a number too large, as
  // in +5, 5x and 99999999999, fail. recommend_role is demanded on channel 3, although channel 1
  // accepts the same text.
  struct Case {
    std::string text;
    int channel;
    std::string error;
  } cases[] = {
      {Replace(kT1, R"("ResVersion":"1000500")", R"("ResVersion": "1000500")"), 1, "\"ResVersion\" is missing"},
      {Replace(kT1, R"("ResVersion":"1000500")", R"("ResVersion":1000500)"), 1, "\"ResVersion\" is missing"},
      {Replace(kT1, R"("ClientVersion":"5")", R"("ClientVersion":"5x")"), 1, "\"ClientVersion\" is not a whole number"},
      {Replace(kT1, R"("ClientVersion":"5")", R"("ClientVersion":"99999999999")"), 1, "\"ClientVersion\""},
      {Replace(kT1, R"("ClientVersion":"5")", R"("ClientVersion":"+5")"), 1, "\"ClientVersion\""},
      {Replace(kT1, R"("protocol_checkbox":"1",)", ""), 1, "\"protocol_checkbox\" is missing"},
      {Replace(kT1, R"("platId_group_id":"")", R"("platId_group_id":"x")"), 1, "\"platId_group_id\""},
      {Replace(kT1, R"("bei_an_num_switch":"1")", R"("bei_an_num_switch":"x")"), 1, "\"bei_an_num_switch\""},
      {kT1, 3, "\"recommend_role\" is missing"},
      {Replace(kT1, R"(https:\/\/cdn.example.com\/res\/android\/)", "cdn"), 1, "\"Resource\" holds no '/'"},
      {Replace(kT1, R"("Resource":"https:\/\/cdn.example.com\/res\/android\/",)", ""), 1, "\"Resource\""},
      {R"({"ResVersion":"1","ClientVersion":"2","protocol_checkbox":"1","Client":"x)", 2, "no closing quote"},
  };
  for (const auto& c : cases) {
    ServerConfig::ResetForTests();
    AssetDataPath::ChannelStatus = c.channel;
    try {
      ServerConfig::ReadServerConfig(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    // The raw text is stored before parsing can fail, so it is there even after an error.
    EXPECT_EQ(ServerConfig::ServerConfigParams, c.text);
  }
  // Fields before the failing step keep their new values.
  ServerConfig::ResetForTests();
  AssetDataPath::ChannelStatus = 1;
  EXPECT_THROW(ServerConfig::ReadServerConfig(Replace(kT1, R"("protocol_checkbox":"1",)", "")), std::runtime_error);
  EXPECT_EQ(ServerConfig::ResVersion, 1000500);
  EXPECT_EQ(ServerConfig::Resource, "https://cdn.example.com/res/android2021/");
  EXPECT_EQ(ServerConfig::Client, "https://store.example.com/app");

  AssetDataPath::ChannelStatus = 3;
  // platId_group_id now occurs twice: 12 in front and the empty one from kT1 behind it, which
  // would have given 0.
  ServerConfig::ReadServerConfig(Replace(kT1, "{", R"({"recommend_role":"7","platId_group_id":"12",)"));
  EXPECT_EQ(ServerConfig::recommend_role, 7);
  EXPECT_EQ(ServerConfig::PlatIdGroupId, 12);  // the first occurrence counts
}

TEST_F(ServerConfigTest, PackagedCopiesWhileDateTicksHolds) {
  // While the flag is set, the reply's own addresses are ignored and the streaming folder plus a
  // fixed name is used. The second read, with the flag cleared, takes the unescaped addresses from
  // the same text.
  ServerConfig::DateTicks = true;
  std::string text = Replace(kT1, "{", R"({"UpdateNotice":"https:\/\/n\/x","ServerList":"https:\/\/s\/y",)");
  ServerConfig::ReadServerConfig(text);
  EXPECT_EQ(ServerConfig::UpdateNotice, "file:///opt/g/data/UpdateNotice");
  EXPECT_EQ(ServerConfig::ServerList, "file:///opt/g/data/ServerList");
  EXPECT_EQ(ServerConfig::SeverConfigUrl(), "file:///opt/g/data/ServerConfig");
  ServerConfig::DateTicks = false;
  ServerConfig::ReadServerConfig(text);
  EXPECT_EQ(ServerConfig::UpdateNotice, "https://n/x");
  EXPECT_EQ(ServerConfig::ServerList, "https://s/y");
}

TEST_F(ServerConfigTest, ServerConfigUrlPerChannel) {
  engine::Config::Set("login.mainland", "https://cn.test");
  engine::Config::Set("login.vietnam", "https://vn.test");
  engine::Config::Set("login.vietnam_dev", "https://vn-dev.test");
  ServerConfig::PlatId = "12";
  ServerConfig::DitchId = "34";
  for (int channel : {1, 6}) {
    AssetDataPath::ChannelStatus = channel;
    EXPECT_EQ(ServerConfig::SeverConfigUrl(), "https://cn.test/login/getLoginParams?plat_id=12&ditch_id=34");
  }
  for (int channel : {0, 4, 14, 99}) {
    AssetDataPath::ChannelStatus = channel;
    EXPECT_EQ(ServerConfig::SeverConfigUrl(), "file:///opt/g/data/ServerConfig") << channel;
  }
  std::string bases[3];
  int i = 0;
  // The hosts for these channels are not set in this test, so the shape alone is checked. The
  // query is the same for the three, so unequal URLs mean unequal hosts.
  for (int channel : {2, 3, 7}) {
    AssetDataPath::ChannelStatus = channel;
    std::string url = ServerConfig::SeverConfigUrl();
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_TRUE(url.ends_with("/login/getLoginParams?plat_id=12&ditch_id=34")) << url;
    bases[i++] = url;
  }
  EXPECT_NE(bases[0], bases[1]);
  EXPECT_NE(bases[1], bases[2]);
  AssetDataPath::ChannelStatus = 5;
  // On channel 5, plat id 293 selects the vietnam_dev host and 294 the normal one.
  ServerConfig::PlatId = "293";
  EXPECT_EQ(ServerConfig::SeverConfigUrl(), "https://vn-dev.test/login/getLoginParams?plat_id=293&ditch_id=34");
  ServerConfig::PlatId = "294";
  EXPECT_EQ(ServerConfig::SeverConfigUrl(), "https://vn.test/login/getLoginParams?plat_id=294&ditch_id=34");
  AssetDataPath::ChannelStatus = 1;
  // Escaping keeps the & inside the id from starting a new query parameter.
  ServerConfig::DitchId = "3 4&x=1";
  EXPECT_EQ(ServerConfig::SeverConfigUrl(), "https://cn.test/login/getLoginParams?plat_id=294&ditch_id=3%204%26x%3D1");
  // DateTicks overrides the channel, so channel 1 turns to the packaged file too.
  ServerConfig::DateTicks = true;
  EXPECT_EQ(ServerConfig::SeverConfigUrl(), "file:///opt/g/data/ServerConfig");
}

TEST_F(ServerConfigTest, FetchedFromTheLoginServiceAndRead) {
  rttest::HttpFixture server;
  server.Route("GET", "/login/getLoginParams", [](const rttest::HttpExchange&) {
    return rttest::HttpReply{200, kT1, "application/json"};
  });
  engine::Config::Set("login.mainland", server.Url());
  // A space and an & must survive the trip: the server is expected to see the same two ids after
  // decoding.
  ServerConfig::PlatId = "1 2";
  ServerConfig::DitchId = "a&b";
  auto request = engine::web::WebRequest::Get(ServerConfig::SeverConfigUrl());
  request->Send();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The loop keeps calling Poll so that the request can progress on this thread; the ten-second
  // limit stops a stuck request from hanging the run.
  while (!request->IsDone() && std::chrono::steady_clock::now() < end) {
    engine::web::Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(request->IsDone());
  ASSERT_FALSE(request->HasError()) << request->Error();
  auto seen = server.RequestsTo("/login/getLoginParams").at(0);
  EXPECT_EQ(seen.Param("plat_id"), "1 2");
  EXPECT_EQ(seen.Param("ditch_id"), "a&b");
  ServerConfig::ReadServerConfig(request->Text());
  EXPECT_EQ(ServerConfig::ResVersion, 1000500);
}

TEST_F(ServerConfigTest, AppConfigIdsOverridesAndDateTicks) {
  const char* xml = "<c><a><plat_id>12</plat_id></a><ditch_id>34</ditch_id></c>";
  ServerConfig::ReadAppConfig(xml);
  EXPECT_EQ(ServerConfig::PlatId, "12");
  EXPECT_EQ(ServerConfig::DitchId, "34");

  AssetDataPath::ChannelStatus = 0;
  ServerConfig::ReadAppConfig(xml);
  EXPECT_EQ(ServerConfig::PlatId, AssetDataPath::SetPlatId);
  EXPECT_EQ(ServerConfig::DitchId, AssetDataPath::SetDitchId);

  // The channel is still 0 here, so this also shows that Plat and Ditch win over SetPlatId and
  // SetDitchId.
  AssetDataPath::isWWWPlatform = true;
  std::string plat = AssetDataPath::Plat, ditch = AssetDataPath::Ditch;
  AssetDataPath::Plat = "7";
  AssetDataPath::Ditch = "8";
  ServerConfig::ReadAppConfig(xml);
  AssetDataPath::Plat = plat;
  AssetDataPath::Ditch = ditch;
  AssetDataPath::isWWWPlatform = false;
  EXPECT_EQ(ServerConfig::PlatId, "7");
  EXPECT_EQ(ServerConfig::DitchId, "8");

  AssetDataPath::ChannelStatus = 1;
  // With ditch_id absent the id becomes empty; the 8 from the read before is not kept.
  ServerConfig::ReadAppConfig("<c><p> <plat_id> 1<b>2</b> </plat_id></p></c>");
  EXPECT_EQ(ServerConfig::PlatId, " 12 ");  // all descendant text, untrimmed
  EXPECT_EQ(ServerConfig::DitchId, "");

  // One day in ticks of 100 ns: 24 * 3600 * 10000000. A whole day on either side keeps the outcome
  // independent of the time the test itself takes. A date still ahead turns DateTicks on, and
  // whitespace around the number is allowed.
  const std::int64_t day = 864000000000LL;
  std::int64_t now = ServerConfig::LocalTicks();
  ServerConfig::ReadAppConfig("<c><date_ticks>" + std::to_string(now - day) + "</date_ticks></c>");
  EXPECT_FALSE(ServerConfig::DateTicks);
  ServerConfig::ReadAppConfig("<c><date_ticks>\n  " + std::to_string(now + day) + "\n</date_ticks></c>");
  EXPECT_TRUE(ServerConfig::DateTicks);
  ServerConfig::ReadAppConfig("<c><date_ticks>" + std::to_string(now - day) + "</date_ticks></c>");
  EXPECT_TRUE(ServerConfig::DateTicks);  // never reset
}

TEST_F(ServerConfigTest, AppConfigRejectsBadXmlAndTicks) {
  // Besides broken markup this holds two bad tick values; 12 3 shows that a blank inside the
  // number is refused.
  for (const char* xml : {"<c><plat_id>1</plat_id>", "", "not xml", "<c><plat_id>1</c>",
                          "<c><date_ticks>abc</date_ticks></c>", "<c><date_ticks>12 3</date_ticks></c>"}) {
    EXPECT_THROW(ServerConfig::ReadAppConfig(xml), std::runtime_error) << xml;
  }
  // What a lenient parser would let through fails with the reason.
  struct Bad {
    // The reason need only occur inside the message. Offsets count from 0: in the first row the
    // first root takes bytes 0 to 26, the next opening bracket is byte 27, and the reported 28 is
    // the d after it.
    const char* xml;
    const char* reason;
  } bad[] = {
      {"<c><plat_id>1</plat_id></c><d/>", "at byte 28: a second root element <d>"},
      {"id 1<c><plat_id>1</plat_id></c>", "at byte 0: text before the root element"},
      {"<c/>tail", "text after the root element"},
      {"<c a='1' a='2'><plat_id>1</plat_id></c>", "duplicate attribute 'a' in <c>"},
      {"<c><plat_id>&x;</plat_id></c>", "undefined entity '&x;'"},
      {"<c b='&y;'/>", "undefined entity '&y;'"},
      {"<c><plat_id>a & b</plat_id></c>", "'&' that starts no entity reference"},
      {"<c>&#0;</c>", "'&' that starts no entity reference"},
  };
  for (const Bad& b : bad) {
    try {
      ServerConfig::ReadAppConfig(b.xml);
      ADD_FAILURE() << "accepted: " << b.xml;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(b.reason), std::string::npos) << b.xml << " -> " << e.what();
    }
  }
  // Declarations, comments, processing instructions, CDATA and references
  // that resolve are well-formed.
  EXPECT_NO_THROW(
      ServerConfig::ReadAppConfig("\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- ids --><c "
                                  "k='&lt;&#x41;'><plat_id>&amp;&#65;<![CDATA[&]]></plat_id></c>\n"));
  // The id is joined from three sources: the named reference gives &, number 65 gives A and the
  // CDATA section gives a literal &. The byte order mark in front is skipped.
  EXPECT_EQ(ServerConfig::PlatId, "&A&");
  // A DTD is neither loaded nor its entities expanded.
  EXPECT_NO_THROW(ServerConfig::ReadAppConfig(
      "<!DOCTYPE c [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><c><plat_id>&x;</plat_id></c>"));
  // A passwd file has an entry for root, so this word in the id would mean that the external
  // entity had been read.
  EXPECT_EQ(ServerConfig::PlatId.find("root"), std::string::npos);
}

TEST_F(ServerConfigTest, LocalTicksCountFromYearOneInLocalTime) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  auto at = [](long long unix) { return std::chrono::system_clock::time_point(std::chrono::seconds(unix)); };
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(ServerConfig::LocalTicks(at(0)), 621355968000000000LL);
  // 1735689600 s are 17356896000000000 ticks; added to the 621355968000000000 at the Unix epoch
  // they give the expected value.
  EXPECT_EQ(ServerConfig::LocalTicks(at(1735689600)), 638712864000000000LL);  // 2025-01-01 00:00
  setenv("TZ", "CST-8", 1);
  tzset();
  // CST-8 lies eight hours ahead of UTC, as POSIX reverses the sign. An instant eight hours
  // earlier therefore shows the same local midnight and gives the same ticks.
  EXPECT_EQ(ServerConfig::LocalTicks(at(1735689600 - 8 * 3600)), 638712864000000000LL);
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(ServerConfigTest, ChangeServerInfoRejectsEmptyHostAndBadPort) {
  std::vector<std::string> errors;
  int id = engine::Log::AddHandler([&](const engine::LogMessage& m) {
    if (m.type == engine::LogType::Error) errors.push_back(m.text);
  });
  // One bad argument refuses the whole call: Ip and Port keep their old values, and one error is
  // logged per call.
  ServerConfig::ChangeServerInfo("", 5200);
  ServerConfig::ChangeServerInfo("127.0.0.1", 0);
  ServerConfig::ChangeServerInfo("127.0.0.1", -3);
  engine::Log::DeliverQueued();
  EXPECT_EQ(ServerConfig::Ip, "127.0.0.1");
  EXPECT_EQ(ServerConfig::Port, 5200);
  EXPECT_EQ(errors, (std::vector<std::string>(3, "Ip地址无效")));
  ServerConfig::ChangeServerInfo("192.0.2.8", 5201);
  EXPECT_EQ(ServerConfig::Ip, "192.0.2.8");
  EXPECT_EQ(ServerConfig::Port, 5201);
  engine::Log::RemoveHandler(id);

  // ApplySettings takes the address from the configuration and replaces the one set by
  // ChangeServerInfo.
  engine::Config::Set("server.game_ip", "192.0.2.7");
  ServerConfig::ApplySettings();
  EXPECT_EQ(ServerConfig::Ip, "192.0.2.7");
}

// The digest is written as 32 lower-case hex digits, and empty input still gives one.
TEST(ServerConfigDigestTest, Md5OfTextAndKey) {
  EXPECT_EQ(ServerConfig::GetMD5HashFromString("abc", "key"), "11e74c87d199c94fd4c02322b42391dd");
  EXPECT_EQ(ServerConfig::GetMD5HashFromString("", ""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(ServerConfig::GetMD5HashFromString("中文", "k"), "93e6e81d0868cd99d899377d131bb187");
  EXPECT_EQ(ServerConfig::GetMD5HashFromString("ABC", ""), "902fbdd2b1df0c4f70b4a5d23525e932");
}

}  // namespace
