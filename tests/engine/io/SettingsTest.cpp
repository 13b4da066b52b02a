#include "engine/io/Settings.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using engine::Settings;

TEST(SettingsTest, ValuesSurviveARestartAndAbsentKeysReadAsDefaults) {
  rttest::TempDir dir;
  auto file = dir / "settings" / "settings.db";
  {
    Settings s(file);
    s.SetInt("Permission", 1);
    s.SetString("UserID", "u,1");
    s.SetFloat("volume", 0.25f);
    EXPECT_EQ(s.GetInt("missing"), 0);
    EXPECT_EQ(s.GetString("missing"), "");
    EXPECT_EQ(s.GetInt("UserID", 7), 7);  // a text is not a number
  }
  Settings again(file);
  EXPECT_EQ(again.GetInt("Permission"), 1);
  EXPECT_EQ(again.GetString("UserID"), "u,1");
  EXPECT_FLOAT_EQ(again.GetFloat("volume"), 0.25f);
  again.DeleteKey("Permission");
  EXPECT_FALSE(again.HasKey("Permission"));
}

TEST(SettingsTest, ConcurrentWritersInThreadsAndAnotherProcessLoseNothing) {
  rttest::TempDir dir;
  auto file = dir / "settings.db";
  Settings s(file);
  constexpr int kPerWriter = 100;
  pid_t child = ::fork();
  if (child == 0) {
    int failures = 0;
    try {
      Settings other(file);
      for (int i = 0; i < kPerWriter; ++i) other.SetInt("p" + std::to_string(i), i);
    } catch (...) {
      failures = 1;
    }
    ::_exit(failures);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&s, t] {
      for (int i = 0; i < kPerWriter; ++i) s.SetInt("t" + std::to_string(t) + "." + std::to_string(i), i);
    });
  for (auto& th : threads) th.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Settings reader(file);
  for (int i = 0; i < kPerWriter; ++i) {
    EXPECT_EQ(reader.GetInt("p" + std::to_string(i), -1), i);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(reader.GetInt("t" + std::to_string(t) + "." + std::to_string(i), -1), i);
  }
}
