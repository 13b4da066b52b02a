/*
 * Checks how the launcher's path singleton derives its folders and OS value from the configured
 * platform, and how it forwards logged errors to listeners as HttpBug events. The results live in
 * static fields that GetInstance fills, so the platform must be configured first and the statics
 * reset afterwards. The log tests record what reaches a listener on SDKManager, with an optional
 * hook that throws or logs again from inside the callback.
 */
#include "shell/launch/AssetDataPath.h"

#include "engine/core/Application.h"
#include "engine/core/Config.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"
#include "shell/launch/PassCertificate.h"
#include "shell/platform/SDKManager.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <vector>

using namespace shell;
using engine::LogType;

namespace {
class AssetDataPathTest : public rttest::FreshRuntime {
 protected:
  void SetUp() override {
    engine::Application::SetPackagedPath("/opt/g/data");
    engine::Application::SetPersistentDataPath("/home/u/.g");
  }
  // operatingSystem is put back by hand beside the reset, because the ios row leaves it at 2 and a
  // static outlives the fixture.
  void TearDown() override {
    AssetDataPath::ResetForTests();
    AssetDataPath::operatingSystem = 1;
  }
};

TEST_F(AssetDataPathTest, FolderFormsFollowThePlatform) {
  struct Row {
    const char* platform;
    const char* streaming;
    const char* persistent;
    OperatingSystem os;
    int operatingSystem;
  } rows[] = {
      {"linux-editor", "file:///opt/g/data/", "file:///home/u/.g/", OperatingSystem::Editor, 1},
      {"windows-editor", "file:///opt/g/data/", "file:///home/u/.g/", OperatingSystem::Editor, 1},
      {"osx-editor", "file:///opt/g/data/", "file:///home/u/.g/", OperatingSystem::Editor, 1},
      {"windows-player", "file:///opt/g/data/", "file:///home/u/.g/", OperatingSystem::WINDOWS, 1},
      {"linux-player", "file:///opt/g/data/", "file:///home/u/.g/", OperatingSystem::WINDOWS, 1},
      {"osx-player", "file:///opt/g/data/", "file:///home/u/.g/", OperatingSystem::WINDOWS, 1},
      {"android", "/opt/g/data/", "file:///home/u/.g/", OperatingSystem::ANDROID, 1},
      {"ios", "file:///opt/g/data/", "file:///home/u/.g/", OperatingSystem::IOS, 2},
      {"webgl", "/opt/g/data/", "/home/u/.g/", OperatingSystem::WEBGL, 1},
      {"other", "/opt/g/data/", "/home/u/.g/", OperatingSystem::Editor, 1},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.platform);
    engine::Config::Set("platform", r.platform);
    // Presetting OS gives a known start: the last row expects Editor straight after the webgl row,
    // which leaves WEBGL behind.
    AssetDataPath::OS = OperatingSystem::Editor;
    AssetDataPath::GetInstance();
    EXPECT_EQ(AssetDataPath::SandPath, "/opt/g/data");
    EXPECT_EQ(AssetDataPath::StreamingAssetsPath, r.streaming);
    EXPECT_EQ(AssetDataPath::PersistentDataPath, r.persistent);
    EXPECT_EQ(AssetDataPath::OS, r.os);
    EXPECT_EQ(AssetDataPath::operatingSystem, r.operatingSystem);
    EXPECT_EQ(AssetDataPath::RtVer, 2020);
    AssetDataPath::ResetForTests();
    AssetDataPath::operatingSystem = 1;
  }
}

TEST_F(AssetDataPathTest, TheDesktopBuildIsADesktopPlayerByDefault) {
  AssetDataPath::GetInstance();
  EXPECT_EQ(AssetDataPath::OS, OperatingSystem::WINDOWS);
  EXPECT_EQ(AssetDataPath::StreamingAssetsPath.rfind("file://", 0), 0u);
  EXPECT_EQ(engine::Application::SleepTimeout(), -1);
  EXPECT_TRUE(SDKManager::HasInstance());
}

TEST_F(AssetDataPathTest, OneInstanceOnly) {
  AssetDataPath& a = AssetDataPath::GetInstance();
  EXPECT_EQ(&AssetDataPath::GetInstance(), &a);
  try {
    // The constructor itself throws while an instance exists. The check after the catch shows that
    // the failed attempt did not displace the first one.
    AssetDataPath second;
    FAIL() << "a second instance must be refused";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "单件实例错误");
  }
  EXPECT_EQ(&AssetDataPath::GetInstance(), &a);
}

TEST_F(AssetDataPathTest, FileNamesDefaultsAreFixedAtStart) {
  EXPECT_EQ(AssetDataPath::LoadingPng, "Loading1.png");
  EXPECT_EQ(AssetDataPath::HotFixLogoPng, "HotFixLogo.png");
  EXPECT_EQ(AssetDataPath::LoginLogoPng, "LoginLogo.png");
  EXPECT_EQ(AssetDataPath::LoginBgPng, "LoginBg.png");
  EXPECT_EQ(AssetDataPath::AppConfigFile, "AppConfig");
  // Setting the key before the instance is built must not change AppConfigFile, whose value is
  // already fixed by then.
  AssetDataPath::KeyMaJia = "skin_";
  AssetDataPath::GetInstance();
  EXPECT_EQ(AssetDataPath::AppConfigFile, "AppConfig");
  AssetDataPath::KeyMaJia = "";
}

class HandleLogTest : public AssetDataPathTest {
 protected:
  void SetUp() override {
    AssetDataPathTest::SetUp();
    AssetDataPath::GetInstance();
    // The event carries just a name, so the listener fetches the value from MsdkApi under that
    // name. The hook runs last, after both vectors have grown, so an event still counts when the
    // hook throws.
    SDKManager::GetInstance().Listen([this](const std::string& event) {
      events.push_back(event);
      values.push_back(SDKManager::GetInstance().MsdkApi->GetDic(event));
      if (onEvent) onEvent();
    });
  }
  std::vector<std::string> events, values;
  std::function<void()> onEvent;
};

// Text and stack together decide what is a repeat: E1 with S is sent once, E1 with S2 counts as
// new. The value joins them with a newline, which stays when the stack is empty, as in A.
TEST_F(HandleLogTest, EachDistinctTextOnceWarningsAndPlainLinesNever) {
  engine::Log::Error("E1", "S");
  engine::Log::Error("E1", "S");
  engine::Log::Warning("just a warning");
  engine::Log::Info("a plain line");
  engine::Log::Error("E1", "S2");
  engine::Log::Assert("A", "");
  engine::Log::Write(LogType::Exception, "X,with,commas", "at f");
  EXPECT_EQ(events, (std::vector<std::string>{"HttpBug", "HttpBug", "HttpBug", "HttpBug"}));
  EXPECT_EQ(values, (std::vector<std::string>{"E1\nS", "E1\nS2", "A\n", "X,with,commas\nat f"}));
}

TEST_F(HandleLogTest, AThrowingListenerDoesNotReachTheCodeThatLogged) {
  onEvent = [] { throw std::runtime_error("listener broke"); };
  EXPECT_NO_THROW(engine::Log::Error("E"));
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(HandleLogTest, AListenerThatLogsNewErrorsDoesNotRecurse) {
  int counter = 0;
  // The counter makes a new text each time, so duplicate filtering cannot end the chain. The three
  // steps deliver x1, x2 and x3, giving 1 + 3 = 4 events while x4 is still waiting.
  onEvent = [&] { engine::Log::Error("x" + std::to_string(++counter)); };
  engine::Log::Error("first");
  EXPECT_EQ(events.size(), 1u);  // the nested report waits for the next frame
  for (int i = 0; i < 3; ++i) world.Step(0.1);
  EXPECT_EQ(events.size(), 4u);  // one nested report per frame, no more
  EXPECT_EQ(values[1], "x1\n");
}

TEST_F(HandleLogTest, WhatItRemembersIsCapped) {
  // HandleLog is called directly with distinct texts, so 50 more than the cap go in and those 50
  // produce no event.
  for (size_t i = 0; i < AssetDataPath::kMaxReported + 50; ++i)
    AssetDataPath::GetInstance().HandleLog("E" + std::to_string(i), "", LogType::Error);
  EXPECT_EQ(events.size(), AssetDataPath::kMaxReported);
  EXPECT_LE(AssetDataPath::GetInstance().ReportedCount(), AssetDataPath::kMaxReported + 1);
}

TEST(PassCertificateTest, RejectsGarbageAndEmptyInput) {
  PassCertificate p;
  std::vector<std::uint8_t> junk = {1, 2, 3, 4};
  EXPECT_FALSE(p.ValidateCertificate({}));
  EXPECT_FALSE(p.ValidateCertificate(junk));
}
}  // namespace
