#include "shell/hotfix/FileFetch.h"

#include "tests/shell/hotfix/HotFixFixture.h"

#include <algorithm>
#include <optional>

namespace {

using namespace shell::hotfix;
using hftest::Content;
namespace fs = std::filesystem;

class FileFetchTest : public hftest::Fixture {
 protected:
  FetchResult Fetch(const HotFixFile& f, const std::string& resource) {
    std::optional<FetchResult> got;
    auto fetch = FileFetch::Start(data_, f, FileFetch::FileUrl(resource, f), [&](const FetchResult& r) { got = r; });
    EXPECT_TRUE(RunUntil([&] { return got.has_value(); }));
    return got.value_or(FetchResult{});
  }
  // What a process killed in the middle of f leaves behind, when it was
  // fetching it for the list entry `entry`.
  void LeavePartial(const HotFixFile& f, std::size_t bytes, const HotFixFile& entry) {
    engine::io::WriteFileAtomic(FileFetch::PartialPath(data_, entry), Content(f.Name, f.Size).substr(0, bytes));
  }
  bool Leftovers(const HotFixFile& f) { return fs::exists(FileFetch::PartialPath(data_, f)); }
};

TEST_F(FileFetchTest, AFileIsStoredOnlyWhenItsSizeAndDigestMatchTheList) {
  auto good = Serve("good.bytes", 300000);
  auto wrong = Serve("wrong.bytes", 1000);
  engine::io::WriteFileAtomic(served_ / ("wrong.bytes_" + wrong.MD5), Content("other", 1000));  // wrong bytes
  auto shorter = Serve("short.bytes", 1000);
  shorter.Size = 2000;  // the server sends fewer bytes than listed
  auto longer = Serve("long.bytes", 3000);
  longer.Size = 1000;
  HotFixFile missing{"missing.bytes", std::string(32, 'a'), 10};
  auto cut = Serve("cut.bytes", 10000);
  server_.SetFault("/res/cut.bytes_" + cut.MD5, {.cutAfter = 3000});
  // Large files are hashed away from the download thread.
  auto bigGood = Serve("big-good.bytes", (4 << 20) + 4096);
  auto bigWrong = Serve("big-wrong.bytes", (4 << 20) + 4096);
  engine::io::WriteFileAtomic(served_ / ("big-wrong.bytes_" + bigWrong.MD5), Content("other", (4 << 20) + 4096));
  engine::io::WriteFileAtomic(data_ / "wrong.bytes", std::string_view("installed before"));
  struct Case {
    HotFixFile file;
    FetchOutcome outcome;
    bool stored;
    bool partialKept;
  } const cases[] = {
      {good, FetchOutcome::Stored, true, false},
      {wrong, FetchOutcome::DigestMismatch, false, false},
      {shorter, FetchOutcome::DigestMismatch, false, false},
      {longer, FetchOutcome::DigestMismatch, false, false},
      {missing, FetchOutcome::NetworkError, false, false},  // nothing arrived, nothing is left
      {cut, FetchOutcome::NetworkError, false, true},       // kept for a range request
      {bigGood, FetchOutcome::Stored, true, false},
      {bigWrong, FetchOutcome::DigestMismatch, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.Name);
    FetchResult r = Fetch(c.file, server_.Url("/res"));
    EXPECT_EQ(r.outcome, c.outcome) << r.error;
    if (c.stored) {
      EXPECT_TRUE(ReadData(c.file.Name) == Content(c.file.Name, c.file.Size));
    }
    EXPECT_EQ(Leftovers(c.file), c.partialKept);
  }
  EXPECT_EQ(fs::file_size(FileFetch::PartialPath(data_, cut)), 3000u);
  EXPECT_EQ(ReadData("wrong.bytes"), "installed before");  // a bad download replaces nothing
  EXPECT_FALSE(HasData("short.bytes"));
  auto ex = server_.RequestsTo("/res/good.bytes_" + good.MD5);
  ASSERT_EQ(ex.size(), 1u);
  EXPECT_FALSE(ex[0].HasHeader("range"));
}

TEST_F(FileFetchTest, LargeFilesHashedTogetherAndOneCancelledMidFileEachEndRight) {
  // Above the in-thread digest size: every piece goes through the digest
  // threads, several files at once, while one transfer is cut off.
  constexpr std::size_t kSize = (6 << 20) + 123;
  std::vector<HotFixFile> files;
  for (int i = 0; i < 4; ++i) files.push_back(Serve("large" + std::to_string(i) + ".bytes", kSize));
  const HotFixFile cancelled = Serve("cancelled.bytes", kSize);
  server_.SetFault("/res/cancelled.bytes_" + cancelled.MD5, {.stallAfter = 3 << 20, .stallMs = 4000});
  std::vector<std::optional<FetchResult>> got(files.size());
  std::vector<std::shared_ptr<FileFetch>> fetches;
  for (std::size_t i = 0; i < files.size(); ++i)
    fetches.push_back(FileFetch::Start(data_, files[i], FileFetch::FileUrl(server_.Url("/res"), files[i]),
                                       [&got, i](const FetchResult& r) { got[i] = r; }));
  bool heard = false;
  auto victim = FileFetch::Start(data_, cancelled, FileFetch::FileUrl(server_.Url("/res"), cancelled),
                                 [&](const FetchResult&) { heard = true; });
  ASSERT_TRUE(RunUntil([&] { return victim->BytesNow() >= (2u << 20); }));
  victim->Abort();
  victim.reset();  // its pieces may still be queued for hashing
  ASSERT_TRUE(RunUntil([&] { return std::all_of(got.begin(), got.end(), [](auto& g) { return g.has_value(); }); },
                       std::chrono::seconds(60)));
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].Name);
    EXPECT_EQ(got[i]->outcome, FetchOutcome::Stored) << got[i]->error;
    EXPECT_TRUE(ReadData(files[i].Name) == Content(files[i].Name, kSize));
    EXPECT_FALSE(Leftovers(files[i]));
  }
  RunFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(heard);  // a cancelled fetch never answers
  EXPECT_FALSE(HasData(cancelled.Name));
  // What it left resumes, and the digest over the kept and the new bytes holds.
  server_.ClearFaults();
  FetchResult again = Fetch(cancelled, server_.Url("/res"));
  EXPECT_EQ(again.outcome, FetchOutcome::Stored) << again.error;
  EXPECT_TRUE(again.resumed);
  EXPECT_LT(again.received, kSize);
  EXPECT_TRUE(ReadData(cancelled.Name) == Content(cancelled.Name, kSize));
}

TEST_F(FileFetchTest, AKilledDownloadResumesWithARangeOnlyForTheSameEntry) {
  hftest::Nginx nginx(dir_ / "served");
  ASSERT_TRUE(nginx.Running());
  auto f = Serve("big.bytes", 1 << 20);
  HotFixFile older = f, otherSize = f;
  older.MD5 = std::string(32, 'b');
  otherSize.Size = 2 << 20;
  struct Case {
    const char* what;
    HotFixFile partialFor;
    bool resumed;
    std::uint64_t received;
  } const cases[] = {
      {"same entry", f, true, (1u << 20) - 400000},
      {"an older version's partial file", older, false, 1u << 20},
      {"a partial file for another size", otherSize, false, 1u << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(data_ / f.Name);
    LeavePartial(f, 400000, c.partialFor);
    FetchResult r = Fetch(f, nginx.Url("/res"));
    EXPECT_EQ(r.outcome, FetchOutcome::Stored) << r.error;
    EXPECT_EQ(r.resumed, c.resumed);
    EXPECT_EQ(r.received, c.received);
    EXPECT_TRUE(ReadData(f.Name) == Content(f.Name, f.Size));
    EXPECT_FALSE(Leftovers(f));
  }
  // Every byte arrived before the kill: the partial file is checked and
  // stored with no request at all (nothing listens at this address).
  fs::remove(data_ / f.Name);
  LeavePartial(f, f.Size, f);
  FetchResult whole = Fetch(f, "http://127.0.0.1:1/res");
  EXPECT_EQ(whole.outcome, FetchOutcome::Stored) << whole.error;
  EXPECT_EQ(whole.received, 0u);
  EXPECT_TRUE(ReadData(f.Name) == Content(f.Name, f.Size));
  EXPECT_FALSE(Leftovers(f));
  // A partial file whose bytes are not the file's: the result does not
  // verify, nothing is stored, and the next try starts over and succeeds.
  fs::remove(data_ / f.Name);
  engine::io::WriteFileAtomic(FileFetch::PartialPath(data_, f), std::string(1000, 'x'));
  EXPECT_EQ(Fetch(f, nginx.Url("/res")).outcome, FetchOutcome::DigestMismatch);
  EXPECT_FALSE(HasData(f.Name));
  FetchResult again = Fetch(f, nginx.Url("/res"));
  EXPECT_EQ(again.outcome, FetchOutcome::Stored);
  EXPECT_FALSE(again.resumed);
}

TEST_F(FileFetchTest, AServerThatIgnoresTheRangeStillGivesTheRightFile) {
  auto f = Serve("plain.bytes", 200000);
  LeavePartial(f, 50000, f);
  FetchResult r = Fetch(f, server_.Url("/res"));
  // Either the range is honoured or the answer starts over; never spliced.
  if (r.outcome == FetchOutcome::Stored) {
    EXPECT_TRUE(ReadData(f.Name) == Content(f.Name, f.Size));
  } else {
    EXPECT_EQ(r.outcome, FetchOutcome::DigestMismatch);
    EXPECT_FALSE(HasData(f.Name));
    EXPECT_EQ(Fetch(f, server_.Url("/res")).outcome, FetchOutcome::Stored);
    EXPECT_TRUE(ReadData(f.Name) == Content(f.Name, f.Size));
  }
  EXPECT_EQ(server_.RequestsTo("/res/plain.bytes_" + f.MD5)[0].Header("range"), "bytes=50000-");
}

TEST_F(FileFetchTest, AFileAlreadyInPlaceIsAdoptedAndAFullDiskLosesNothing) {
  auto f = Serve("here.bytes", 5000);
  engine::io::WriteFileAtomic(data_ / f.Name, Content(f.Name, f.Size));
  FetchResult r = Fetch(f, server_.Url("/res"));
  EXPECT_EQ(r.outcome, FetchOutcome::Stored);
  EXPECT_TRUE(r.adopted);
  EXPECT_TRUE(server_.RequestsTo("/res/here.bytes_" + f.MD5).empty());

  auto g = Serve("full.bytes", 400000);
  engine::io::WriteFileAtomic(data_ / g.Name, std::string_view("the installed copy"));
  engine::io::InjectDiskFullAfter(100000);
  FetchResult full = Fetch(g, server_.Url("/res"));
  engine::io::InjectDiskFullAfter(-1);
  EXPECT_EQ(full.outcome, FetchOutcome::DiskFull) << full.error;
  EXPECT_EQ(ReadData(g.Name), "the installed copy");
}

}  // namespace
