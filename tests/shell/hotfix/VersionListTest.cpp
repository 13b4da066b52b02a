/*
 * Checks how version lists are read, compared and written, mostly by feeding literal texts through
 * ReadHotFixVersion and comparing the result with tables of expected values. The fixture gathers
 * error messages from the log so that a test can count them, and Entries flattens a parsed list
 * into one string. Later tests work on a real file in a temporary folder, with a simulated clock
 * and an injected full disk, and the last one prints progress into a memory stream.
 */
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "shell/hotfix/HotFixVersion.h"
#include "shell/hotfix/InstalledList.h"
#include "shell/hotfix/UpdateWindow.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace shell::hotfix;

class VersionListTest : public rttest::FreshRuntime {
 protected:
  VersionListTest() {
    engine::Log::AddHandler([this](const engine::LogMessage& m) {
      if (m.type == engine::LogType::Error) errors.push_back(m.text);
    });
  }
  std::vector<std::string> errors;
};

// Local prints as T or F but IsMaJia as 1 or 0, and each entry ends in a space, so the expected
// strings end in one too.
std::string Entries(const HotFixVersion& v) {
  std::string s;
  for (const auto& f : v.ResFileByName())
    s += std::string(f.Name) + ":" + std::string(f.MD5) + ":" + std::to_string(f.Size) + ":" + (f.Local ? "T" : "F") +
         ":" + std::to_string(f.Level) + ":" + (f.IsMaJia ? "1" : "0") + " ";
  return s;
}

TEST_F(VersionListTest, ListsReadAsWrittenAndDamageKeepsOnlyTheLinesAboveIt) {
  struct Case {
    // A view with its own length lets a row hold a NUL. The last row passes 15, the 7 bytes of its
    // header line plus 8 for the entry; a plain literal would be cut at the NUL.
    std::string_view bytes;
    int version;
    bool full;
    std::string_view entries;
    bool damaged;
  } static const cases[] = {
      {"1000407,True\nA.bytes,aa,20480,True,0\nB.bytes,bb,1048576,False,3,1\n", 1000407, true,
       "A.bytes:aa:20480:T:0:0 B.bytes:bb:1048576:F:3:1 ", false},
      {"0,False", 0, false, "", false},
      {"", 0, false, "", false},
      {"\n", 0, false, "", true},
      {"x,True\nA,aa,1\n", 0, false, "", true},
      {"5,true\nA,m1,1\nA,m2,2\n", 5, true, "A:m1:1:F:0:0 ", false},
      {"5,TRUE\nA,m,1\nB,m\nC,m,3\n", 0, false, "A:m:1:F:0:0 ", true},
      {"5,yes\nA,m,1\n", 0, false, "", true},
      {"5\nA,m,1\n", 0, false, "", true},
      {"5,True,extra\nA,m,1,True,2,0,zzz\n", 5, true, "A:m:1:T:2:0 ", false},
      {"5,True\nA,m,1,True,2,true\n", 5, true, "A:m:1:T:2:0 ", false},
      {"5,True\n\n\nA,m,1\n\n", 5, true, "A:m:1:F:0:0 ", false},
      {"5,True\r\nA,m,1\r\n", 5, true, "A:m:1:F:0:0 ", false},
      {"\xEF\xBB\xBF"
       "5,True\nA,m,1\n",
       5, true, "A:m:1:F:0:0 ", false},
      {"5,True\nA,m,2147483648\n", 0, false, "", true},
      {"5,True\nA,m, 1\n", 0, false, "", true},
      {"5,True\nA,m,1,maybe\n", 0, false, "", true},
      // Names that would leave the folder, or meet the downloader's own files.
      {"5,True\n../x,m,1\n", 0, false, "", true},
      {"5,True\nA,m,1\n/abs,m,1\n", 0, false, "A:m:1:F:0:0 ", true},
      {"5,True\na/b,m,1\n", 0, false, "", true},
      {"5,True\na\\b,m,1\n", 0, false, "", true},
      {"5,True\n..,m,1\n", 0, false, "", true},
      {"5,True\n.dl-A,m,1\n", 0, false, "", true},
      {std::string_view("5,True\na\0b,m,1\n", 15), 0, false, "", true},
  };
  for (const auto& c : cases) {
    errors.clear();
    SCOPED_TRACE(std::string(c.bytes));
    ReadResult r = ReadHotFixVersion(c.bytes, "Rt.HotFixManager");
    // Messages are queued when logged, so they must be delivered before errors is counted.
    engine::Log::DeliverQueued();
    EXPECT_EQ(r.version.ResVersion, c.version);
    EXPECT_EQ(r.version.IsResFull, c.full);
    EXPECT_EQ(Entries(r.version), c.entries);
    EXPECT_EQ(r.damaged, c.damaged);
    EXPECT_EQ(errors.size(), c.damaged ? 1u : 0u);
    // The second test keeps a missing message a plain failure instead of an access to errors[0] in
    // an empty vector.
    if (c.damaged && !errors.empty()) {
      EXPECT_TRUE(errors[0].starts_with("Rt.HotFixManager.ReadHotFixVersion.版本文件被写坏:line ")) << errors[0];
    }
  }
  EXPECT_TRUE(ReadHotFixVersion("1,True\nA,a,1,True,0,1\n", "").isMaJiaLeft);
}

TEST_F(VersionListTest, ANameIsRefusedForEveryByteThatCouldLeaveTheFolderWhereverItStands) {
  // Positions in the first word, across the word boundary and in the tail.
  for (std::size_t at : {1u, 7u, 8u, 11u}) {
    for (int b = 0; b < 256; ++b) {
      // Position 0 is not tried, because a leading dot is refused there, as ".hidden" shows, while
      // a dot further in passes.
      std::string name(12, 'n');
      name[at] = static_cast<char>(b);
      // Bytes from 0x80 up are accepted, which is what lets UTF-8 names through.
      const bool refused = b < 0x20 || b == 0x7f || b == '/' || b == '\\';
      EXPECT_EQ(IsPlainFileName(name), !refused) << "byte " << b << " at " << at;
    }
  }
  EXPECT_TRUE(IsPlainFileName("名字.bytes"));
  EXPECT_FALSE(IsPlainFileName(".hidden"));
  EXPECT_FALSE(IsPlainFileName(""));
}

TEST_F(VersionListTest, ALongListFindsEveryNameKeepsTheFirstOfTwinsAndSurvivesItsTextBeingGone) {
  std::string text = "9,True\n";
  for (int i = 0; i < 5000; ++i) text += "f" + std::to_string(i) + ".bytes,m" + std::to_string(i) + ",1\n";
  // The twin has another digest, so the lookup of f17 at the end can tell which of the two was
  // kept.
  text += "f17.bytes,later,2\n";
  std::optional<HotFixVersion> copy;
  {
    std::string owned = text;
    auto read = ReadHotFixVersion(owned, "");
    owned.assign(owned.size(), 'x');  // the list keeps its own copy
    ASSERT_FALSE(read.damaged);
    EXPECT_EQ(read.version.Count(), 5000u);
    copy = read.version;  // a copy points into its own text
  }
  // Steps of 7 skip 17, which gets its own check below.
  for (int i = 0; i < 5000; i += 7) {
    const HotFixEntry* f = copy->Find("f" + std::to_string(i) + ".bytes");
    ASSERT_NE(f, nullptr) << i;
    EXPECT_EQ(f->MD5, "m" + std::to_string(i));
  }
  EXPECT_EQ(copy->Find("f17.bytes")->MD5, "m17");
  EXPECT_EQ(copy->Find("f5000.bytes"), nullptr);
}

TEST_F(VersionListTest, OnlyASoundServerListOfTheAskedVersionMayBeActedOn) {
  struct Case {
    std::string_view bytes;
    int expected;
    std::string_view problemStart;  // "" none
  } static const cases[] = {
      {"7,True\nA,a,1\n", 7, ""},
      {"", 7, "the server's list is empty"},
      {"<html>error</html>", 7, "the server's list is damaged: line 1"},
      {"7,True\nA,a,1\n../evil,b,2\n", 7, "the server's list is damaged: line 3"},
      {"6,True\nA,a,1\n", 7, "the server's list has version 6, not 7"},
  };
  for (const auto& c : cases) {
    auto r = ReadHotFixVersion(c.bytes, "");
    std::string p = ServerListProblem(r, c.bytes.size(), c.expected);
    // Any string starts with an empty one, so the sound row needs an exact comparison.
    if (c.problemStart.empty())
      EXPECT_EQ(p, "");
    else
      EXPECT_TRUE(p.starts_with(c.problemStart)) << c.bytes << " -> " << p;
  }
}

TEST_F(VersionListTest, ComparingKeepsMatchingDigestsAndSortsTheRestByFlag) {
  // B changes its digest and C is gone from the server, so both are obsolete, while B, D and E
  // must be fetched. With playAndDown set, B alone blocks, being the one marked True; D and E move
  // to the background.
  auto installed = ReadHotFixVersion("1,True\nA,a,1\nB,b,1\nC,c,1\n", "").version;
  auto server = ReadHotFixVersion("2,True\nA,a,1\nB,b2,1,True,0\nD,d,1,False,3\nE,E,1\n", "").version;
  auto names = [](const auto& list) {
    std::string s;
    for (const auto& f : list) {
      // Some of the lists hold pointers and others may hold values; the branch that does not fit
      // the element type is discarded at compile time.
      if constexpr (std::is_pointer_v<std::decay_t<decltype(f)>>)
        s += f->Name;
      else
        s += f.Name;
    }
    return s;
  };
  struct Case {
    bool playAndDown;
    std::string_view blocking, background;
  } static const cases[] = {{false, "BDE", ""}, {true, "B", "DE"}};
  for (const auto& c : cases) {
    Comparison cmp = CompareVersions(installed, server, c.playAndDown);
    EXPECT_EQ(names(cmp.stays), "A");
    EXPECT_EQ(names(cmp.obsolete), "BC");
    EXPECT_EQ(names(cmp.blocking), c.blocking);
    EXPECT_EQ(names(cmp.background), c.background);
  }
  // Digests compare exactly: "A" is not "a".
  auto upper = ReadHotFixVersion("2,True\nA,A,1\n", "").version;
  EXPECT_EQ(CompareVersions(installed, upper, false).blocking.size(), 1u);
}

TEST_F(VersionListTest, TheIncrementalListTextHasStaysWithFlagsAndStoredFilesWithThreeFields) {
  std::string text = ListHeader(1000500, false);
  AppendStayLine(text, HotFixFile{"A", "a", 20480, true, 0, false});
  AppendStayLine(text, HotFixFile{"B", "b", 1048576, false, 3, true});
  EXPECT_EQ(text, "1000500,False\nA,a,20480,True,0\nB,b,1048576,False,3,1\n");
  // The flags set here are dropped on writing, so C reads back below with the defaults F, 0 and 0.
  AppendStoredLine(text, {"C", "c", 300, true, 4, true});
  EXPECT_EQ(text, "1000500,False\nA,a,20480,True,0\nB,b,1048576,False,3,1\nC,c,300\n");
  auto back = ReadHotFixVersion(text, "");
  EXPECT_FALSE(back.damaged);
  EXPECT_EQ(Entries(back.version), "A:a:20480:T:0:0 B:b:1048576:F:3:1 C:c:300:F:0:0 ");
}

TEST_F(VersionListTest, SizesReadAsTheLauncherShowsThem) {
  // The unit is chosen before rounding, so 1048575 shows as 1024KB, not 1MB. Ties in KB and MB go
  // to the even digit (1152 is 1.125KB, shown as 1.12) and trailing zeros are dropped; GB keeps
  // two decimals and shows 1.125 as 1.13.
  struct Case {
    double size;
    const char* text;
  } cases[] = {
      {0, "0B"},
      {-5, "0B"},
      {1023, "1023B"},
      {1023.5, "1023.5B"},
      {1024, "1KB"},
      {1029, "1KB"},
      {1152, "1.12KB"},
      {1408, "1.38KB"},
      {1536, "1.5KB"},
      {10240, "10KB"},
      {1048575, "1024KB"},
      {1048576, "1MB"},
      {1179648, "1.12MB"},
      {1572864, "1.5MB"},
      {16777217, "16MB"},
      {1073741823, "1024MB"},
      {1073741824, "1.00GB"},
      {1207959552, "1.13GB"},
      {3221225472.0, "3.00GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetSizeString(c.size), c.text) << c.size;
}

TEST_F(VersionListTest, TheInstalledListIsReplacedWholeAndCoalescedWithinThreeTimesTheFinalList) {
  rttest::TempDir dir("rt-list");
  const auto file = dir / "list.bytes";
  engine::io::WriteFileAtomic(file, std::string_view("9,True\nOLD,o,1\n"));
  struct Case {
    int stepMs;  // clock advance per stored file
  } cases[] = {{0}, {100}, {1000}};
  for (const auto& c : cases) {
    auto now = std::chrono::steady_clock::now();
    InstalledList list(file, ListHeader(10, false));
    list.clock = [&] { return now; };
    // Constructing the list already replaces the old file with the bare header.
    EXPECT_EQ(engine::io::ReadText(file), "10,False\n");
    for (int i = 0; i < 20000; ++i) {
      now += std::chrono::milliseconds(c.stepMs);
      std::string line;
      AppendStoredLine(line, {std::to_string(i) + "0123456789abcdef0123456789abcdef.bytes",
                              "0123456789abcdef0123456789abcdef", 65536});
      list.Append(line);
      // Whatever is on disk is a whole list, never a torn one.
      if (i % 5000 == 0) {
        EXPECT_FALSE(ReadHotFixVersion(engine::io::ReadText(file), "").damaged);
      }
    }
    list.Flush();
    EXPECT_EQ(engine::io::ReadText(file), list.Text());
    // The final text is about 1.6 MB. Rewriting it whole on each of 20,000 appends would write
    // roughly 16 GB, so appends have to be gathered between writes.
    EXPECT_LE(list.BytesWritten(), 3 * list.Text().size()) << c.stepMs;
    if (c.stepMs >= 1000) {
      EXPECT_GT(list.Writes(), 5);  // a slow update is recorded as it goes
    }
  }
  // A full disk leaves the list on disk as it was.
  InstalledList list(file, ListHeader(11, false));
  // Injected after construction, since the constructor itself writes the header.
  engine::io::InjectDiskFullAfter(0);
  // With no interval to wait out, the append tries to write at once and meets the full disk.
  list.interval = std::chrono::milliseconds(0);
  EXPECT_THROW(list.Append("X,x,1\n"), engine::io::DiskFullError);
  engine::io::InjectDiskFullAfter(-1);
  EXPECT_EQ(engine::io::ReadText(file), "11,False\n");
  // The line whose write failed is still held in memory, so a later flush records it.
  list.Flush();
  EXPECT_EQ(engine::io::ReadText(file), "11,False\nX,x,1\n");
}

}  // namespace

namespace {

TEST(HeadlessWindowTest, ProgressPrintsAtMostOnceASecondAndTheLastLineOnce) {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  {
    shell::hotfix::HeadlessUpdateWindow w(out);
    // The total of 3 * 1536 is 4608 bytes, or 4.5KB.
    shell::hotfix::UpdateProgress p{0, 3, 0, 3 * 1536, 1536, 3};
    for (int i = 0; i < 50; ++i) w.ReportProgress(p);  // the same second
    // The finished state prints although the second may not be over; reporting it again adds
    // nothing.
    p.filesDone = 3;
    p.bytesDone = 3 * 1536;
    p.secondsLeft = 0;
    w.ReportProgress(p);
    w.ReportProgress(p);
  }
  // Closing the stream brings buf and len up to date, so it comes before they are read; the buffer
  // then belongs to the caller and is released with free.
  std::fclose(out);
  std::string text(buf, len);
  std::free(buf);
  EXPECT_EQ(text, "0/3 files, 0B/4.5KB, 1.5KB/s, 3s left\n3/3 files, 4.5KB/4.5KB, 1.5KB/s, 0s left\n");
}

}  // namespace
