/*
 * Tests the file helpers on real temporary folders: atomic replacement, error reports, name
 * containment, digests, and the refusal of links and special files. Two injection hooks, one for a
 * full disk and one for the temporary suffix, let the tests force cases that are hard to reach
 * otherwise. Both hooks outlast the call that sets them, so small guard objects reset them when a
 * test ends.
 */
#include "engine/io/Digest.h"
#include "engine/io/Files.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace engine::io;

namespace {
std::vector<std::uint8_t> Bytes(size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

struct NoInjection {
  // Runs on every way out of the test, including an early return from a failed assertion, so an
  // injected limit cannot reach later writes.
  ~NoInjection() { InjectDiskFullAfter(-1); }
};
}  // namespace

TEST(FilesTest, AtomicReplaceKeepsTheOldFileWholeWhenTheDiskFillsPartWay) {
  rttest::TempDir dir;
  NoInjection reset;
  auto file = dir / "versions.txt";
  WriteFileAtomic(file, Bytes(1000, 'a'));
  // The limit lies between nothing and the 4000 bytes of the next write, so the failure comes part
  // way through the new content.
  InjectDiskFullAfter(500);
  try {
    WriteFileAtomic(file, Bytes(4000, 'b'));
    FAIL() << "a full disk must be reported";
  } catch (const DiskFullError& e) {
    EXPECT_EQ(e.path(), file);
    EXPECT_NE(std::string(e.what()).find("disk full"), std::string::npos);
  }
  InjectDiskFullAfter(-1);
  EXPECT_EQ(ReadFile(file), Bytes(1000, 'a'));
  EXPECT_EQ(ListFiles(dir.path()).size(), 1u) << "the temporary file must be gone";
  WriteFileAtomic(file, Bytes(10, 'c'));
  EXPECT_EQ(ReadFile(file), Bytes(10, 'c'));
}

TEST(FilesTest, AtomicReplaceOnARealFullFilesystem) {
  rttest::TempDir dir;
  auto mnt = dir / "small";
  std::filesystem::create_directory(mnt);
  // The uid is tested first, so mount is not even tried without root rights.
  if (::geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  struct Unmount {
    std::string p;
    // Declared after dir and so destroyed before it: the mount is gone by the time the temporary
    // folder is cleaned up.
    ~Unmount() { ::umount(p.c_str()); }
  } unmount{mnt.string()};
  auto file = mnt / "list";
  WriteFileAtomic(file, Bytes(20000, 'a'));
  // Either file would fit in 64k (65536 bytes) alone, but 20000 + 60000 = 80000 does not. The
  // write fails because the old file stays in place until the new one is complete.
  EXPECT_THROW(WriteFileAtomic(file, Bytes(60000, 'b')), DiskFullError);
  EXPECT_EQ(ReadFile(file), Bytes(20000, 'a'));
  EXPECT_EQ(ListFiles(mnt).size(), 1u);
}

TEST(FilesTest, ErrorsNameTheFile) {
  rttest::TempDir dir;
  try {
    ReadFile(dir / "missing.bytes");
    FAIL();
  } catch (const IoError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.bytes"), std::string::npos);
  }
}

TEST(FilesTest, OutsideNamesStayInsideTheirFolder) {
  struct Row {
    // A ".." part is refused even where the path would stay inside, as in "a/..". Names that
    // merely begin with dots, such as "..hidden" and "...", are ordinary.
    const char* name;
    bool ok;
  } rows[] = {
      {"ui/main.bytes", true}, {"a.bytes", true}, {"a/./b", true},        {"..", false}, {"../x", false},
      {"a/../../x", false},    {"a/..", false},   {"/etc/passwd", false}, {"", false},   {"a/b/..", false},
      {"..hidden", true},      {"dir/...", true},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(IsContainedName(r.name), r.ok);
    if (r.ok) {
      auto p = ContainedPath("/data", r.name);
      // The slash at the end of the prefix matters: without it "/database" would pass as being
      // inside "/data".
      EXPECT_EQ(p.string().rfind("/data/", 0), 0u);
    } else {
      EXPECT_THROW(ContainedPath("/data", r.name), UnsafePathError);
    }
  }
  // The explicit length of 3 keeps the zero byte in the view. System calls would end the name
  // there and open "a" instead.
  EXPECT_FALSE(IsContainedName(std::string_view("a\0b", 3)));
}

TEST(FilesTest, DigestsMatchKnownValues) {
  EXPECT_EQ(Md5Hex(std::string_view("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex(std::string_view("streamingassets")), Md5Hex(std::string("streamingassets")));
  EXPECT_EQ(Sha256Hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  rttest::TempDir dir;
  WriteFileAtomic(dir / "f", std::string_view("The quick brown fox jumps over the lazy dog"));
  EXPECT_EQ(Md5HexOfFile(dir / "f"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(FilesTest, APlantedLinkAtTheTemporaryNameIsNeverWrittenThrough) {
  rttest::TempDir dir;
  struct Reset {
    ~Reset() { InjectTempSuffix({}); }
  } reset;
  auto outside = dir / "outside.txt";
  WriteFileAtomic(outside, std::string_view("keep"));
  auto target = dir / "out" / "version.bytes";
  std::filesystem::create_directories(target.parent_path());
  auto planted = target;
  // Appends to the file name itself, giving version.bytes.tmp-planted beside the target; the /
  // operator would have made a subfolder path.
  planted += ".tmp-planted";
  std::filesystem::create_symlink(outside, planted);
  // Makes the writer's temporary name collide with the planted link. The write must still succeed
  // without following that link or replacing it.
  InjectTempSuffix(".tmp-planted");
  WriteFileAtomic(target, std::string_view("new list"));
  EXPECT_EQ(ReadText(outside), "keep");
  EXPECT_EQ(ReadText(target), "new list");
  EXPECT_TRUE(std::filesystem::is_symlink(planted)) << "the planted name is left alone";
  EXPECT_FALSE(std::filesystem::is_symlink(target));
}

TEST(FilesTest, AFifoOrAFolderIsRefusedWithoutBlocking) {
  rttest::TempDir dir;
  auto fifo = dir / "fifo.bytes";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.bytes");
  for (const auto& path : {fifo, dir / "folder.bytes"}) {
    // A blocking open would wait for a writer: the watchdog plays one so a
    // regression fails here instead of hanging the suite.
    auto read = std::async(std::launch::async, [&] {
      try {
        ReadFile(path);
        return std::string("read");
      } catch (const IoError& e) {
        // The text is handed back through the future, so the comparison happens on the test's own
        // thread.
        return std::string(e.what());
      }
    });
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Opening the write end releases a reader stuck in its open. With O_NONBLOCK this call fails
      // at once when nobody is reading, hence the test of w before closing it.
      int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      read.wait();
      if (w >= 0) ::close(w);
      FAIL() << "ReadFile blocked on " << path;
    }
    EXPECT_EQ(read.get(), path.string() + ": not a regular file");
  }
}
