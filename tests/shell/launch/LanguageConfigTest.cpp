/*
 * Checks the launcher's text tables and its log switch. The first lookup through L picks a table
 * from AssetDataPath::ChannelStatus and keeps it, so a test that changes the channel must reset
 * LanguageConfig before the next lookup. Marks such as $1 in the text are filled from the
 * parameter list.
 */
#include "shell/launch/LanguageConfig.h"

#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/L.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

using shell::AssetDataPath;
using shell::L;
using shell::LanguageConfig;

namespace {

class LanguageConfigTest : public ::testing::Test {
 protected:
  void TearDown() override {
    LanguageConfig::ResetForTests();
    AssetDataPath::ChannelStatus = channel_;
  }
  void Use(int channel) {
    LanguageConfig::ResetForTests();
    AssetDataPath::ChannelStatus = channel;
  }
  // Initialised when the fixture is built, before a test changes the channel, so TearDown can put
  // the old value back.
  int channel_ = AssetDataPath::ChannelStatus;
};

// Marks are replaced one number after another over the whole text. With "$2" and "x", $1 becomes
// $2 and the next step turns that into x. With "$1$1" the inserted marks stay, as the step for $1
// does not rescan its own output. Without parameters the marks remain.
TEST_F(LanguageConfigTest, ParametersReplaceTheirMarks) {
  Use(1);
  EXPECT_EQ(L::Language(12, {"3.2MB"}), "您有<color=#00781f>3.2MB</color>资源包需要更新，是否确定下载？");
  EXPECT_EQ(L::Language(19, {"488"}), "下载速度：488 KB/s");
  EXPECT_EQ(L::Language(12), "您有<color=#00781f>$1</color>资源包需要更新，是否确定下载？");
  // A parameter holding a later mark is replaced again, as the chain is defined.
  EXPECT_EQ(L::Language(19, {"$2", "x"}), "下载速度：x KB/s");
  EXPECT_EQ(L::Language(19, {"$1$1"}), "下载速度：$1$1 KB/s");
  Use(3);
  EXPECT_EQ(L::Language(19, {"5"}), "다운로드 속도： 5 KB/s");
}

TEST_F(LanguageConfigTest, TableIsChosenOnceByTheChannel) {
  struct Case {
    int channel;
    int id;
    const char* text;
  } cases[] = {
      {0, 1, "连接服务器配置..."},
      {6, 7, "本地资源文件损坏！"},
      {42, 17, "更新"},
      {2, 7, "本地資源檔損壞"},
      {2, 19, "下载速度：$1 KB/s"},
      {7, 4, "初始化遊戲世界..."},
      {7, 9, "資源更新失敗,是否繼續嘗試下載！"},
      {7, 204, "申請許可權"},
      {3, 205,
       "게임 시작은 저장 기능을 사용해야 합니다.저장 접근권한을 허용해 주세요.\n\n게임 기능은 마이크를 사용하여 음성 "
       "메시지를 보내야 합니다. ‘마이크‘ 접근권한을 허용해 주세요."},
      {5, 14, "Cập nhật tài nguyên thất bại, muốn thử lại?！"},
      {5, 10, "Bản nội địa: "},
      {14, 19, "exit game?"},
      {14, 102,
       "Login to the game failed, please close the game after entering the game from the Flash center or board game "
       "icon!"},
  };
  for (const auto& c : cases) {
    Use(c.channel);
    EXPECT_EQ(L::Language(c.id), c.text) << c.channel << "/" << c.id;
  }
  Use(3);
  EXPECT_EQ(L::Language(16), "확인");
  AssetDataPath::ChannelStatus = 5;  // the table stays the one built first
  EXPECT_EQ(L::Language(16), "확인");
}

// A missing id throws and does not fall back to another table: 102 exists for channel 14 but not
// for 1, and 206 the other way round.
TEST_F(LanguageConfigTest, MissingIdsFail) {
  Use(14);
  EXPECT_THROW(L::Language(206), std::out_of_range);
  Use(1);
  EXPECT_THROW(L::Language(102), std::out_of_range);
  EXPECT_THROW(L::Language(20), std::out_of_range);
}

TEST_F(LanguageConfigTest, EveryTableHoldsTheIdsTheLauncherAsksFor) {
  for (int channel : {1, 2, 3, 5, 7, 14}) {
    const auto& table = LanguageConfig::TableFor(channel);
    for (int id = 1; id <= 19; ++id) EXPECT_TRUE(table.count(id)) << channel << "/" << id;
    for (int id : {100, 101}) EXPECT_TRUE(table.count(id)) << channel << "/" << id;
    for (int id = 200; id <= 207; ++id) EXPECT_EQ(table.count(id), channel == 14 ? 0u : 1u) << channel << "/" << id;
    // The guard is needed because at would throw for channel 14, which has no ids 200 to 207.
    if (channel != 14) {
      EXPECT_TRUE(table.at(206).starts_with("《") && table.at(206).ends_with("》"));
      EXPECT_TRUE(table.at(207).starts_with("《") && table.at(207).ends_with("》"));
    }
  }
}

class LauncherLogTest : public rttest::FreshRuntime {};

TEST_F(LauncherLogTest, InformationOnlyWithIsLogErrorsAlways) {
  std::vector<std::pair<engine::LogType, std::string>> lines;
  int id = engine::Log::AddHandler([&](const engine::LogMessage& m) { lines.emplace_back(m.type, m.text); });
  bool saved = AssetDataPath::IsLog;
  AssetDataPath::IsLog = false;
  L::Log("quiet");
  L::LogError("e1");
  AssetDataPath::IsLog = true;
  L::Log("loud");
  AssetDataPath::IsLog = saved;
  // Lines may still be queued, so they are delivered before the handler is removed and its
  // captured vector leaves scope. quiet is dropped and loud kept although IsLog is already
  // restored, so the switch takes effect at the call.
  engine::Log::DeliverQueued();
  engine::Log::RemoveHandler(id);
  using T = engine::LogType;
  EXPECT_EQ(lines, (std::vector<std::pair<T, std::string>>{{T::Error, "e1"}, {T::Log, "loud"}}));
}

}  // namespace
