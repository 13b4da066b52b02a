/*
 * Checks which addresses may be opened, and that the desktop opener passes an accepted one to
 * xdg-open as plain data. The tests share process-wide state, namely the installed opener and
 * PATH. The first test therefore removes its opener, because the second needs the default one, and
 * the others put PATH back.
 */
#include "engine/platform/OpenURL.h"

#include "engine/io/Files.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace engine::platform;

namespace {

TEST(OpenURLTest, OnlyWebAddressesAreOpened) {
  std::vector<std::string> opened;
  // The lambda refers to a local vector, so it must be uninstalled before this test returns.
  SetUrlOpener([&](const std::string& url) { opened.push_back(url); });
  // The scheme matches in either case, but a host must follow it, and a leading space or a line
  // break refuses the whole address.
  struct Row {
    const char* url;
    bool opens;
  } rows[] = {
      {"https://example.com/a?b=c", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://Example.com", true},
      {"https://", false},
      {"http:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"--help", false},
      {"example.com", false},
      {"", false},
      {" https://example.com", false},
      {"http://a\nb", false},
      {"https://a.b/c\r\nHost: x", false},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ(IsWebAddress(r.url), r.opens);
    if (r.opens) {
      EXPECT_NO_THROW(OpenURL(r.url));
    } else {
      try {
        OpenURL(r.url);
        ADD_FAILURE() << "opened";
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  "OpenURL: only http and https addresses are opened; refused \"" + std::string(r.url) + "\"");
      }
    }
  }
  EXPECT_EQ(opened.size(), 3u);
  SetUrlOpener(nullptr);
}

// The desktop opener, with an xdg-open of our own on PATH that writes down
// the arguments it was given: the address arrives as one argument, its shell
// characters untouched and unrun.
TEST(OpenURLTest, TheDesktopStartsXdgOpenWithoutAShell) {
  rttest::TempDir dir;
  auto script = dir / "xdg-open";
  // The script writes to args.tmp and then renames it, so the polling loop below can't see a
  // half-written args file.
  engine::io::WriteFileAtomic(script,
                              "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args.tmp\"\n"
                              "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
  ::chmod(script.c_str(), 0755);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);

  const std::string url = "https://example.com/?q=$(touch pwned);rm -rf x|y&z `id`";
  OpenURL(url);
  auto args = dir / "args";
  // The script runs in its own process and may finish after OpenURL returns, so wait up to 500 ×
  // 10 ms, or 5 seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(args); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(std::filesystem::exists(args));
  // The first line is the argument count: 1 shows that the spaces in the address did not split it.
  EXPECT_EQ(engine::io::ReadText(args), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(OpenURLTest, AMissingOpenerIsAnError) {
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // PATH holds only this empty directory, so no xdg-open can be found.
  rttest::TempDir empty;
  ::setenv("PATH", empty.path().c_str(), 1);
  EXPECT_THROW(SpawnXdgOpen("https://example.com"), std::runtime_error);
  ::setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
