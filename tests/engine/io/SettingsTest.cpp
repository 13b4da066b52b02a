/*
 * Tests the settings store through its file: values written by one Settings object are read back
 * by another, so the result cannot come from memory alone. The tests cover a restart, writers in
 * several threads and a second process, and a damaged file. The last case also follows the logged
 * error through a runtime's log handler.
 */
#include "engine/io/Settings.h"

#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/io/Files.h"
#include "tests/fixtures/TempDir.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <thread>

using engine::io::Settings;

TEST(SettingsTest, ValuesSurviveARestartAndAbsentKeysReadAsDefaults) {
  rttest::TempDir dir;
  // The inner settings folder does not exist yet, so opening the store has to create it.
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
  // Forked before the threads start: a child has only the thread that called fork, and a lock held
  // by another thread at that moment would stay locked in it for good.
  pid_t child = ::fork();
  if (child == 0) {
    int failures = 0;
    try {
      // The child opens a store of its own instead of using the inherited s, so this is a real
      // second connection to the file.
      Settings other(file);
      for (int i = 0; i < kPerWriter; ++i) other.SetInt("p" + std::to_string(i), i);
    } catch (...) {
      // No exception may leave this block, or the child would go on running the parent's tests.
      // The failure travels back as the exit status, and _exit skips the inherited cleanup.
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
    // The default is -1 because 0 is a stored value: with the usual default a lost "p0" would look
    // right.
    EXPECT_EQ(reader.GetInt("p" + std::to_string(i), -1), i);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(reader.GetInt("t" + std::to_string(t) + "." + std::to_string(i), -1), i);
  }
}

// A damaged store would stop every start: it is moved aside, the error is
// logged and the store starts empty. The first open's handle is closed on
// the way (LeakSanitizer checks it).
TEST(SettingsTest, ADamagedStoreIsMovedAsideAndTheStoreStartsEmpty) {
  struct Row {
    const char* what;
    std::function<void(const std::filesystem::path&)> damage;
  } rows[] = {
      {"not a database",
       [](const std::filesystem::path& f) { engine::io::WriteFileAtomic(f, std::string(8192, 'x')); }},
      {"a malformed page",
       [](const std::filesystem::path& f) {
         {
           Settings s(f);
           // 2000 values of 100 characters make at least 200000 bytes, far beyond the 12288 that
           // the damage below needs.
           for (int i = 0; i < 2000; ++i) s.SetString("key" + std::to_string(i), std::string(100, 'v'));
         }
         auto bytes = engine::io::ReadFile(f);
         ASSERT_GT(bytes.size(), 3 * 4096u);
         // Overwrites bytes 4112 to 12287 and leaves the first 4096 alone, so the start of the
         // file still looks valid and the damage lies deeper.
         for (std::size_t i = 4096 + 16; i < 3 * 4096; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
         engine::io::WriteFileAtomic(f, bytes);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    rttest::TempDir dir;
    auto file = dir / "settings" / "settings.db";
    std::filesystem::create_directories(file.parent_path());
    row.damage(file);
    // Taken before the store is opened, to compare with the file that was moved aside.
    auto damaged = engine::io::ReadFile(file);
    std::vector<std::string> errors;
    engine::Runtime runtime(rttest::QuietOptions(false));  // its log and handler go before errors
    engine::Log::AddHandler([&](const engine::LogMessage& m) {
      if (m.type == engine::LogType::Error) errors.push_back(m.text);
    });
    {
      Settings s(file);
      // The second row did store key1, so its absence shows that nothing was carried over from the
      // damaged file.
      EXPECT_FALSE(s.HasKey("key1"));
      s.SetInt("Permission", 1);
      EXPECT_EQ(s.GetInt("Permission"), 1);
    }
    // Queued lines are delivered here, before errors is examined.
    engine::Log::DeliverQueued();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("stored settings are damaged"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("settings.db.damaged"), std::string::npos) << errors[0];
    auto aside = file;
    aside += ".damaged";
    EXPECT_EQ(engine::io::ReadFile(aside), damaged);
    EXPECT_EQ(Settings(file).GetInt("Permission"), 1);  // the new store is a good one
  }
}
