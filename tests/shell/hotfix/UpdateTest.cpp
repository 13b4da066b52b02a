/*
 * Runs the update from its parts up to a whole game start, against a local server with faults and
 * a simulated full disk. The first tests drive HotFixWork, the blocking download; the next drive
 * HotFixPlayAndDown, which fetches files while the game runs; the last go through HotFixManager
 * and ResourcesRepair, which choose what to fetch from the lists. Each test prepares installed,
 * packaged and served files, runs frames until a phase or callback is reached, and then compares
 * the disk, the list, the window and the requests. The rule behind most checks is that the
 * installed list names a file only once its right bytes are stored.
 */
#include "engine/assets/BundleNames.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/Manifest.h"
#include "engine/core/Application.h"
#include "engine/core/Config.h"
#include "engine/core/GameObject.h"
#include "lua/bind/Context.h"
#include "lua/engine/Engine.h"
#include "shell/assets/ABDLManager.h"
#include "shell/assets/GameUtils.h"
#include "shell/host/TotalManager.h"
#include "shell/hotfix/HotFixManager.h"
#include "shell/hotfix/HotFixPlayAndDown.h"
#include "shell/hotfix/HotFixWork.h"
#include "shell/hotfix/ResourcesRepair.h"
#include "shell/launch/L.h"
#include "tests/shell/hotfix/HotFixFixture.h"

#include <set>

namespace {

using namespace shell::hotfix;
using hftest::Content;
namespace fs = std::filesystem;
using shell::AssetDataPath;
using shell::L;
using shell::ServerConfig;
using shell::TotalManager;

class UpdateTest : public hftest::Fixture {
 protected:
  // The false makes the header say the list is not complete, which is how an update in progress
  // looks on disk.
  std::shared_ptr<InstalledList> NewList(int version = 2) {
    return std::make_shared<InstalledList>(data_ / "list.bytes", ListHeader(version, false));
  }
  // The callback writes through done, so the flag must outlive the returned object; tests declare
  // it first. The list is kept in list_ as well, so that a test can flush it and read back what
  // was recorded.
  std::unique_ptr<HotFixWork> Work(std::vector<HotFixFile> queue, bool* done) {
    HotFixWork::Options o;
    o.folder = data_;
    o.resource = server_.Url("/res");
    o.list = list_ = NewList();
    o.queue = std::move(queue);
    o.completes = [done] { *done = true; };
    return std::make_unique<HotFixWork>(std::move(o));
  }
  std::shared_ptr<InstalledList> list_;
};

// Twelve files against a limit of seven leave five waiting for a slot. A maximum of exactly 7,
// seen by the work and by the server alike, shows that the limit is both reached and kept.
TEST_F(UpdateTest, SevenFilesTravelAtOnceAndCompletionComesAfterTheLastStore) {
  std::vector<HotFixFile> queue;
  for (int i = 0; i < 12; ++i) queue.push_back(Serve("f" + std::to_string(i) + ".bytes", 20000));
  server_.SetFault("*", {.holdUntilActive = 7, .holdMs = 2000});
  bool done = false;
  auto work = Work(queue, &done);
  EXPECT_TRUE(RunUntil([&] { return work->InFlight() == 7; }));
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(work->MaxInFlightSeen(), 7);
  EXPECT_EQ(server_.MaxConcurrent(), 7);
  EXPECT_EQ(work->FilesStored(), 12);
  // The records are written out before the file is read back from disk. All twelve must be there,
  // and the progress must add up to 12 * 20000 = 240000 bytes.
  list_->Flush();
  auto read = ReadHotFixVersion(ReadData("list.bytes"), "");
  EXPECT_EQ(read.version.Count(), 12u);
  for (const auto& f : queue) EXPECT_TRUE(ReadData(f.Name) == Content(f.Name, f.Size)) << f.Name;
  EXPECT_EQ(window_->LastProgress().filesDone, 12);
  EXPECT_EQ(window_->LastProgress().bytesDone, 12u * 20000u);
}

TEST_F(UpdateTest, AFailureAsksOnceAndLaterCompletionsNeitherHideTheQuestionNorStartFiles) {
  std::vector<HotFixFile> queue;
  for (int i = 0; i < 10; ++i) queue.push_back(Serve("q" + std::to_string(i) + ".bytes", 1000));
  // Two files fail (one missing, one with wrong bytes) before the answer.
  fs::remove(served_ / ("q1.bytes_" + queue[1].MD5));
  // Same size as the real q2.bytes but other bytes, under the real file's versioned name, so the
  // length gives no hint and only the MD5 can tell.
  engine::io::WriteFileAtomic(served_ / ("q2.bytes_" + queue[2].MD5), Content("zz", 1000));
  server_.SetFault("/res/q1.bytes_" + queue[1].MD5, {.delayMs = 0});
  bool done = false;
  auto work = Work(queue, &done);
  // Waiting for the question alone would be too early: transfers that were already running still
  // end after it is asked. With none in flight, both failures are in and the counts taken below
  // can no longer move.
  ASSERT_TRUE(RunUntil([&] { return work->GetPhase() == HotFixWork::Phase::Question && work->InFlight() == 0; }));
  EXPECT_EQ(window_->Panel(), "TwoKeyPanel");
  EXPECT_EQ(window_->Question(), L::Language(14));
  const auto started = work->Started().size();
  const auto requests = server_.Requests().size();
  RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(work->Started().size(), started);  // nothing starts while asking
  EXPECT_EQ(server_.Requests().size(), requests);
  EXPECT_EQ(window_->Panel(), "TwoKeyPanel");
  EXPECT_FALSE(done);
  // Put the right files up, then say yes: both failures go again, in order.
  Serve("q1.bytes", 1000);
  Serve("q2.bytes", 1000);
  ASSERT_TRUE(window_->Answer(true));
  ASSERT_TRUE(RunUntil([&] { return done; }));
  auto order = work->Started();
  // Ten first starts plus two retries. If eight files had started when the question came, entries
  // 8 and 9 must be q1 and q2, and the two files not yet started fill 10 and 11.
  ASSERT_EQ(order.size(), 12u);
  // The failed files go first, before the rest of the queue.
  std::set<std::string> retried{order[started], order[started + 1]};
  // Compared as a set, so either of the two failed files may go first.
  EXPECT_EQ(retried, (std::set<std::string>{"q1.bytes", "q2.bytes"}));
  EXPECT_EQ(work->FilesStored(), 10);
  EXPECT_LE(work->MaxInFlightSeen(), HotFixWork::kMaxInFlight);
}

// The pause doubles with each failure in a row and is capped at 30 seconds: the fifth gives 16,
// the sixth would give 32 and becomes 30. The case of 40 failures checks that the doubling stays
// at the cap for large counts too. The second half runs a real work with one file that is missing
// from the server.
TEST_F(UpdateTest, AutomaticRetriesBackOffAndNeverExceedSevenInFlight) {
  struct Case {
    int failures;
    double seconds;
  } const cases[] = {{1, 1}, {2, 2}, {3, 4}, {5, 16}, {6, 30}, {40, 30}};
  for (const auto& c : cases) EXPECT_EQ(HotFixWork::BackOffSeconds(c.failures), c.seconds) << c.failures;

  // With this flag set a failure is retried by itself after a pause; the player is never asked,
  // which the search for ShowTipsTwoKey below confirms.
  AssetDataPath::IsHotfixNow = true;
  std::vector<HotFixFile> queue;
  for (int i = 0; i < 9; ++i) queue.push_back(Serve("a" + std::to_string(i) + ".bytes", 500));
  fs::remove(served_ / ("a0.bytes_" + queue[0].MD5));  // always missing
  bool done = false;
  auto work = Work(queue, &done);
  double now = 0;
  // The work reads this clock instead of real time, so a pause ends only when the test moves now
  // forward. Tick must then run in each frame for the work to notice that the pause is over.
  work->clock = [&] { return now; };
  tick = [&] { work->Tick(); };
  RunUntil([&] { return work->FilesStored() == 8; });
  for (int i = 0; i < 5; ++i) {
    // 40 is more than the longest pause of 30, so one step is enough however many failures have
    // been counted.
    now += 40;  // each pause has passed
    RunFor(std::chrono::milliseconds(100));
  }
  EXPECT_LE(work->MaxInFlightSeen(), HotFixWork::kMaxInFlight);
  EXPECT_FALSE(done);
  EXPECT_TRUE(window_->Calls().end() == std::find_if(window_->Calls().begin(), window_->Calls().end(),
                                                     [](const auto& c) { return c.op == "ShowTipsTwoKey"; }));
  // One first try and one for each of the five steps make 6 requests. The bounds of 3 and 7 leave
  // some room for timing but would catch a retry in each frame.
  auto tries = server_.RequestsTo("/res/a0.bytes_" + queue[0].MD5).size();
  EXPECT_GE(tries, 3u);
  EXPECT_LE(tries, 7u);  // one per pause, not a storm
  // The missing file comes back under the same path, and the next retry completes the work without
  // any answer from the player.
  Serve("a0.bytes", 500);
  now += 40;
  ASSERT_TRUE(RunUntil([&] { return done; }));
}

// Two writes can fail, the list's and the file's own. Both must stop the work with a message that
// names the trouble, and not with text 8, which the test for a full disk expects.
TEST_F(UpdateTest, AWriteFailureOtherThanAFullDiskShowsTheFileAndTheError) {
  struct Case {
    const char* what;
    bool listFails;  // else storing the file fails
    const char* shown;
  } const cases[] = {
      {"the installed list cannot be replaced", true, "list.bytes"},
      {"a downloaded file cannot be stored", false, "cannot store"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty folder, since the blocking folder of the case before would
    // make this one fail in the wrong place.
    fs::remove_all(data_);
    fs::create_directories(data_);
    HotFixFile f = Serve("w.bytes", 1000);
    bool done = false;
    auto work = Work({f}, &done);
    // A folder with something in it where a file must go: the rename fails.
    const fs::path blocker = data_ / (c.listFails ? "list.bytes" : "w.bytes");
    fs::remove(blocker);
    // A file cannot be renamed onto a folder. Unlike read-only permissions, this also holds when
    // the tests run as root. It is put in place before the first frame runs.
    fs::create_directories(blocker / "inside");
    ASSERT_TRUE(RunUntil([&] { return work->GetPhase() == HotFixWork::Phase::Stopped; }, std::chrono::seconds(3)));
    EXPECT_EQ(window_->Panel(), "OneKeyPanel");
    EXPECT_NE(window_->Question(), L::Language(8));
    EXPECT_NE(window_->Question().find(c.shown), std::string::npos) << window_->Question();
    EXPECT_FALSE(done);
    window_->Answer(true);
    EXPECT_TRUE(RunUntil([] { return engine::Application::QuitRequested(); }, std::chrono::seconds(2)));
    // The quit request belongs to the whole process; left set, it would let the next case pass
    // without quitting.
    engine::Application::ResetQuit();
  }
}

// A start must clear the working files of earlier runs without touching anything else. Only a
// partial whose name and MD5 both match a queued file is worth keeping, since its bytes can be
// continued.
TEST_F(UpdateTest, LeftoverWorkingFilesAreSweptWhenAnUpdateStarts) {
  HotFixFile f = Serve("q.bytes", 200000);
  const std::string content = Content(f.Name, f.Size);
  // What kills and older lists leave behind; a queued file's partial stays.
  HotFixFile older = f;
  // The same name with another MD5 stands for a partial of a different version, whose bytes must
  // not be joined to this one.
  older.MD5 = std::string(32, 'c');
  for (const std::string& name : {std::string(".dl-gone.bytes"), std::string(".dl-q.bytes"),
                                  std::string(".dl-q.bytes.info"), FileFetch::PartialName(older),
                                  FileFetch::PartialName(f) + ".tmp-12-0-345", std::string("list.bytes.tmp-12-1-678")})
    engine::io::WriteFileAtomic(data_ / name, std::string_view("left"));
  engine::io::WriteFileAtomic(data_ / "other.bytes", std::string_view("not ours"));
  // The first 100000 of 200000 bytes, and correct ones, so continuing from there gives the right
  // MD5 at the end.
  engine::io::WriteFileAtomic(FileFetch::PartialPath(data_, f), content.substr(0, 100000));
  bool done = false;
  auto work = Work({f}, &done);
  ASSERT_TRUE(RunUntil([&] { return done; }, std::chrono::seconds(3)));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(data_)) left.insert(e.path().filename().string());
  // The partial is gone too, because it has become q.bytes. The file that no update wrote stays.
  EXPECT_EQ(left, (std::set<std::string>{"list.bytes", "other.bytes", "q.bytes"}));
  EXPECT_TRUE(ReadData("q.bytes") == content);
  // The queued partial was continued, not fetched again from the start.
  auto ex = server_.RequestsTo("/res/q.bytes_" + f.MD5);
  ASSERT_EQ(ex.size(), 1u);
  // A single request with a range header means that only the rest was asked for; the content check
  // above shows that the two halves were joined correctly.
  EXPECT_TRUE(ex[0].HasHeader("range"));
}

TEST_F(UpdateTest, AFullDiskStopsWithItsMessageAndKeepsWhatWasInstalled) {
  std::vector<HotFixFile> queue;
  for (int i = 0; i < 5; ++i) queue.push_back(Serve("d" + std::to_string(i) + ".bytes", 300000));
  // Larger than all the disk has left: it can never be complete, whatever
  // order the transfers run in.
  queue.push_back(Serve("d5.bytes", 600000));
  // Written before the limit is set, so it does not count against it. This is the installed copy
  // that a failed download must leave alone.
  engine::io::WriteFileAtomic(data_ / "d5.bytes", std::string_view("old d5"));
  bool done = false;
  // The limit is set before the work exists, so everything the work writes counts against the
  // 500000 bytes. The six files need 2100000 in all.
  engine::io::InjectDiskFullAfter(500000);
  auto work = Work(queue, &done);
  ASSERT_TRUE(RunUntil([&] { return work->GetPhase() == HotFixWork::Phase::Stopped; }, std::chrono::seconds(3)))
      << int(work->GetPhase()) << " stored " << work->FilesStored() << " in flight " << work->InFlight() << " "
      << window_->Panel() << " " << window_->Question();
  // Space is available again from here on, yet the work has to stay stopped: the frames below must
  // neither change the panel nor finish the update.
  engine::io::InjectDiskFullAfter(-1);
  EXPECT_EQ(window_->Panel(), "OneKeyPanel");
  EXPECT_EQ(window_->Question(), L::Language(8));
  RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(window_->Panel(), "OneKeyPanel");  // nothing sweeps it away
  EXPECT_FALSE(done);
  EXPECT_EQ(ReadData("d5.bytes"), "old d5");
  // The list names exactly the files that are stored and right.
  auto read = ReadHotFixVersion(ReadData("list.bytes"), "");
  for (const auto& f : read.version.ResFileByName())
    EXPECT_TRUE(ReadData(std::string(f.Name)) == Content(std::string(f.Name), f.Size));
  // Stopping alone does not quit; that waits until the player has answered the panel.
  EXPECT_FALSE(engine::Application::QuitRequested());
  window_->Answer(true);
  EXPECT_TRUE(RunUntil([] { return engine::Application::QuitRequested(); }, std::chrono::seconds(2)));
  engine::Application::ResetQuit();
}

class PlayAndDownTest : public UpdateTest {
 protected:
  // The callbacks count instead of setting a flag, so a second call would show up as 2. Both
  // counters must outlive the returned object.
  std::unique_ptr<HotFixPlayAndDown> Make(std::vector<HotFixFile> queue, int* completes, int* allStored) {
    HotFixPlayAndDown::Options o;
    o.folder = data_;
    o.resource = server_.Url("/res");
    o.list = list_ = NewList();
    o.queue = std::move(queue);
    o.completes = [completes] { ++*completes; };
    o.allStored = [allStored] { ++*allStored; };
    return std::make_unique<HotFixPlayAndDown>(std::move(o));
  }
  // The sizes are chosen so that a total shows which files it includes: 300 can only be a and b,
  // 100 only a, and 150 only a and d.
  std::vector<HotFixFile> Files() {
    return {Serve("a", 100, 0), Serve("b", 200, 1), Serve("c", 400, 5),
            Serve("d", 50, 7),  Serve("e", 10, 9),  Serve("f", 20, 6)};
  }
};

// The order shows which list each level adds. Level 1 takes the requested e, level 2 adds the
// silenced c, level 3 adds a of level 0 followed by the sequenced d, and level 4 adds b of level
// 1. File f is on none of these lists and stays pending until somebody asks for it.
TEST_F(PlayAndDownTest, EachLevelTakesItsListsInOrderAndStopsOnlyWhenNothingItAllowsIsLeft) {
  struct Case {
    int level;
    std::string order;
  } const cases[] = {{0, ""}, {1, "e"}, {2, "ec"}, {3, "ecad"}, {4, "ecadb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    // Files stored by the case before are removed, so each level starts with nothing installed.
    for (auto& e : fs::directory_iterator(data_)) fs::remove(e.path());
    int completes = 0, all = 0;
    auto pd = Make(Files(), &completes, &all);
    EXPECT_EQ(pd->TotalSize(), 300);
    EXPECT_EQ(pd->Equence2TotalSize(), 100);
    pd->SilenceHoxFixFile("c");
    pd->SequenceHoxFixFile("d");
    pd->SequenceHoxFixFile("nosuch");  // ignored
    int heard = 0;
    pd->LoadHoxFixFile("e", [&](HotFixEvent evt, const std::vector<std::uint8_t>*) {
      EXPECT_EQ(evt, HotFixEvent::Complete);
      ++heard;
    });
    pd->StartPlayAndDown(c.level);
    RunUntil([&] { return !pd->IsPlayAndDown(); });
    std::string order;
    for (auto& n : pd->Started()) order += n;
    // Level 0 fetches nothing, but the request started by LoadHoxFixFile ran
    // before the level was set.
    EXPECT_EQ(order, c.level == 0 ? "e" : c.order);
    // Only level 4 empties the whole set, so lower levels stop without reporting completion.
    EXPECT_EQ(completes, c.level == 4 ? 1 : 0);
    if (c.level == 4) {
      // Size still covers just a and b, 100 + 200. The second total has grown from 100 to 150, as
      // SequenceHoxFixFile put the 50 bytes of d behind a.
      EXPECT_EQ(pd->Size(), 300);
      EXPECT_EQ(pd->Equence2Size(), 150);
      // Pending files of other levels are still served after the set is done.
      EXPECT_EQ(all, 0);  // "f" is pending: the list is not the server's yet
      pd->LoadHoxFixFile("f", nullptr);
      EXPECT_TRUE(RunUntil([&] { return !pd->IsHotFixFile("f"); }));
      // With f stored nothing is pending any more, and only now is the callback for the whole list
      // made.
      EXPECT_EQ(all, 1);
    }
  }
}

// Goes through the ways a request can end: an unknown name, success with two waiters, a file
// missing on the server, and wrong bytes. StartPlayAndDown is not called here, so the requests
// alone drive the downloads.
TEST_F(PlayAndDownTest, WaitersAlwaysHearHowTheirFileEnded) {
  int completes = 0, all = 0;
  auto files = Files();
  fs::remove(served_ / ("c_" + files[2].MD5));
  engine::io::WriteFileAtomic(served_ / ("d_" + files[3].MD5), Content("x", 50));  // wrong bytes
  auto pd = Make(files, &completes, &all);
  std::vector<std::string> events;
  int codes = 0;
  pd->LuaPlayAndDownEvent([&](int code) { codes = code; });
  auto waiter = [&](std::string tag) {
    // The tag is captured by value because it is a parameter of the outer lambda and is gone once
    // that returns.
    return [&events, tag](HotFixEvent evt, const std::vector<std::uint8_t>*) {
      events.push_back(tag + (evt == HotFixEvent::Complete ? "+" : "-"));
      // Thrown after the event is noted. The second waiter on the same file must still be called,
      // which the e2+ below shows.
      if (tag == "e1") throw std::runtime_error("a script error");
    };
  };
  pd->LoadHoxFixFile("nosuch", waiter("n"));
  EXPECT_TRUE(events.empty());  // answered later, not inside the call
  pd->LoadHoxFixFile("e", waiter("e1"));
  pd->LoadHoxFixFile("e", waiter("e2"));
  ASSERT_TRUE(RunUntil([&] { return events.size() == 3; }));
  EXPECT_EQ(events, (std::vector<std::string>{"n-", "e1+", "e2+"}));
  pd->LoadHoxFixFile("c", waiter("c"));  // missing on the server
  ASSERT_TRUE(RunUntil([&] { return events.size() == 4; }));
  EXPECT_EQ(events.back(), "c-");
  // The failure of c also reaches the script's event callback, with code 2.
  EXPECT_EQ(codes, 2);
  EXPECT_TRUE(pd->IsHotFixFile("c"));  // still pending, tried again first
  Serve("c", 400, 5);
  pd->LoadHoxFixFile("d", waiter("d"));  // wrong bytes: not stored, done for this run
  ASSERT_TRUE(RunUntil([&] { return events.size() >= 5 && !pd->IsPlayAndDown(); }));
  auto started = pd->Started();
  // Asking for d starts c again first, since its failed download left it pending. The two last
  // starts are therefore c and d, although only d was requested.
  EXPECT_EQ(std::vector<std::string>(started.end() - 2, started.end()), (std::vector<std::string>{"c", "d"}));
  EXPECT_TRUE(HasData("c"));
  EXPECT_EQ(events.back(), "d-");
  // Wrong bytes are handled differently from a missing file: d leaves the pending files although
  // nothing was stored, and HadMismatch keeps note of it.
  EXPECT_FALSE(pd->IsHotFixFile("d"));
  EXPECT_FALSE(HasData("d"));
  EXPECT_TRUE(pd->HadMismatch());
  list_->Flush();
  // The line break and comma around the name match only a record of d itself, not another name
  // that ends in d.
  EXPECT_EQ(ReadData("list.bytes").find("\nd,"), std::string::npos);
}

// Adds the version list, stored under the hashed name of "Version", and replaces the game's launch
// with a counter. That hook is static and captures this, so the destructor has to clear it.
class ManagerTest : public UpdateTest {
 protected:
  ManagerTest() {
    versionName_ = engine::assets::HashedBundleName("Version");
    HotFixManager::LaunchGame = [this] { ++launches_; };
    AssetDataPath::ClientVersion = 1;
    ServerConfig::ClientVersion = 1;
  }
  ~ManagerTest() override { HotFixManager::LaunchGame = nullptr; }
  // Lists are served under their version number, not an MD5: version 6 is found at the hashed name
  // followed by _6.
  void ServeList(int version, const std::string& text) {
    engine::io::WriteFileAtomic(served_ / (versionName_ + "_" + std::to_string(version)), text);
  }
  // Writes one record, for example "A.bytes,<md5>,1000,False,0". The last two fields come from the
  // arguments, and the entry's own flag and level are not used.
  static std::string Line(const HotFixFile& f, bool local = false, int level = 0) {
    return f.Name + "," + f.MD5 + "," + std::to_string(f.Size) + (local ? ",True," : ",False,") +
           std::to_string(level) + "\n";
  }
  // Getting the instance is all it takes to begin: these tests make no further start call and just
  // run frames.
  HotFixManager& StartManager() {
    auto& m = HotFixManager::GetInstance();
    return m;
  }
  std::string versionName_;
  int launches_ = 0;
};

// Covers each way a file can differ between two lists. A has the same MD5 in both and is not
// requested, B has changed and is replaced, C is new, and OLD is no longer named by the server and
// is deleted. At the end the installed list equals the server's text byte for byte.
TEST_F(ManagerTest, AnUpdateInstallsTheChangedFilesAndThenTheServersListVerbatim) {
  auto a = Serve("A.bytes", 1000), b = Serve("B.bytes", 2000), c = Serve("C.bytes", 300);
  engine::io::WriteFileAtomic(data_ / "A.bytes", Content("A.bytes", 1000));
  engine::io::WriteFileAtomic(data_ / "B.bytes", std::string_view("old B"));
  engine::io::WriteFileAtomic(data_ / "OLD.bytes", std::string_view("obsolete"));
  engine::io::WriteFileAtomic(data_ / versionName_, "5,True\n" + Line(a) + "B.bytes,oldmd5,5\nOLD.bytes,x,8\n");
  engine::io::WriteFileAtomic(packaged_ / versionName_, std::string_view("5,True\n"));
  const std::string serverList = "6,True\n" + Line(a) + Line(b, true) + Line(c, true);
  ServerConfig::ResVersion = 6;
  ServeList(6, serverList);
  StartManager();
  ASSERT_TRUE(RunUntil([&] { return launches_ == 1; }));
  EXPECT_EQ(ReadData(versionName_), serverList);
  EXPECT_TRUE(ReadData("B.bytes") == Content("B.bytes", 2000));
  EXPECT_FALSE(HasData("OLD.bytes"));
  EXPECT_TRUE(server_.RequestsTo("/res/A.bytes_" + a.MD5).empty());
  EXPECT_EQ(window_->Calls().front().text, L::Language(3));
  EXPECT_EQ(window_->Calls().back().text, L::Language(4));
}

// Each answer arrives with success but cannot serve as list 6. The manager must then show text 6
// and leave the installed list and files as they were.
TEST_F(ManagerTest, AServerListThatCannotBeTrustedChangesNothingInstalled) {
  auto a = Serve("A.bytes", 1000);
  const std::string installed = "5,True\n" + Line(a) + "K.bytes,k,4\n";
  struct Case {
    const char* what;
    std::string body;
  } const cases[] = {
      {"an error page with 200", "<html>oops</html>"},
      {"an empty answer", ""},
      {"a name leaving the folder", "6,True\n../../escape,m,1\n"},
      {"another version", "7,True\n" + Line(a)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine::io::WriteFileAtomic(data_ / versionName_, installed);
    // No answer below names K.bytes, so a list accepted by mistake would delete it, as happens to
    // OLD.bytes in the test above.
    engine::io::WriteFileAtomic(data_ / "K.bytes", std::string_view("keep"));
    engine::io::WriteFileAtomic(packaged_ / versionName_, std::string_view("1,True\n"));
    ServerConfig::ResVersion = 6;
    ServeList(6, c.body);
    auto& m = StartManager();
    ASSERT_TRUE(RunUntil([&] { return window_->Panel() == "OneKeyPanel"; }));
    EXPECT_EQ(window_->Question(), L::Language(6));
    EXPECT_EQ(ReadData(versionName_), installed);
    EXPECT_EQ(ReadData("K.bytes"), "keep");
    EXPECT_EQ(launches_, 0);
    // The next case needs a new manager, and the old panel must be gone, or the wait for
    // OneKeyPanel would end on this case's message.
    world.DestroyImmediate(m.gameObject());
    window_->ShowBubbleTips("");
  }
}

// The three levels split the files: A and B belong to the background set that level 4 fetches,
// while Z is fetched only on request. The game is launched with all three still to come.
TEST_F(ManagerTest, PlayWhileDownloadingLeavesTheListIncompleteUntilEveryFileIsIn) {
  AssetDataPath::HotFixPlayAndDown = true;
  auto a = Serve("A.bytes", 100), b = Serve("B.bytes", 100), z = Serve("Z.bytes", 100);
  engine::io::WriteFileAtomic(packaged_ / versionName_, std::string_view("1,True\n"));
  const std::string serverList = "6,True\n" + Line(a, false, 0) + Line(b, false, 1) + Line(z, false, 3);
  ServerConfig::ResVersion = 6;
  ServeList(6, serverList);
  auto& m = StartManager();
  ASSERT_TRUE(RunUntil([&] { return launches_ == 1; }));  // launched before any file
  ASSERT_NE(m.PlayAndDown(), nullptr);
  m.StartPlayAndDown(4);
  ASSERT_TRUE(RunUntil([&] { return !m.PlayAndDown()->IsHotFixFile("B.bytes"); }));
  RunFor(std::chrono::milliseconds(50));
  // The background set is in, Z is not: the installed list still says so.
  m.List()->Flush();
  // The header carries the server's version but False, so a start after an interruption can tell
  // that files are still due.
  EXPECT_TRUE(ReadData(versionName_).starts_with("6,False\n"));
  // The bundle code asks through its facade.
  EXPECT_TRUE(shell::HotFixFacade::Get().IsPending("Z.bytes"));
  std::optional<shell::HotFixEvent> got;
  shell::HotFixFacade::Get().LoadHoxFixFile("Z.bytes", [&](shell::HotFixEvent e) { got = e; });
  ASSERT_TRUE(RunUntil([&] { return got.has_value(); }));
  EXPECT_EQ(*got, shell::HotFixEvent::Complete);
  // Z was the last pending file, so the server's own text, with True in its header, has replaced
  // the list.
  EXPECT_EQ(ReadData(versionName_), serverList);
}

// The setting RepairMD5 holds the names to fetch again, separated by commas. Names may leave it
// only after their files are stored, so that a repair which was cut short is taken up again at the
// next run.
TEST_F(ManagerTest, RepairKeepsItsRecordUntilTheFilesAreStoredAndNeverListsMissingOnes) {
  auto a = Serve("A.bytes", 1000), b = Serve("B.bytes", 1000), c = Serve("C.bytes", 10);
  const std::string list = "6,True\n" + Line(a) + Line(b) + Line(c);
  engine::io::WriteFileAtomic(data_ / versionName_, list);
  for (auto* f : {&a, &b, &c}) engine::io::WriteFileAtomic(data_ / f->Name, std::string_view("damaged"));
  ServerConfig::ResVersion = 6;
  ServerConfig::Resource = server_.Url("/res");
  ServeList(6, list);
  auto& settings = engine::io::Settings::Default();
  auto& repair = ResourcesRepair::GetInstance();
  std::vector<std::string> calls;
  repair.onEnd = [&] { calls.push_back("end"); };
  repair.onError = [&] { calls.push_back("error"); };
  repair.onNotResources = [&] { calls.push_back("none"); };
  repair.onSchedule = [&](int n) { calls.push_back("schedule" + std::to_string(n)); };
  repair.onSchedule1 = [&](int n) { calls.push_back("one" + std::to_string(n)); };

  repair.OnStart();
  EXPECT_EQ(calls, std::vector<std::string>{"none"});

  // B cannot be fetched: the repair reports it, the record stays, and the
  // installed list does not claim B.
  fs::remove(served_ / ("B.bytes_" + b.MD5));
  // Holds an empty entry, a duplicate and a path that leaves the folder. All three are dropped
  // when the list is read, which leaves A and B.
  settings.SetString("RepairMD5", "A.bytes,,A.bytes,B.bytes,../x");
  calls.clear();
  repair.OnStart();
  EXPECT_EQ(repair.RepairMD5List(), (std::vector<std::string>{"A.bytes", "B.bytes"}));
  ASSERT_TRUE(RunUntil([&] { return !repair.Running(); }));
  // Two files are announced, A is stored and reported, and B fails. The error comes instead of the
  // end, not in addition to it.
  EXPECT_EQ(calls, (std::vector<std::string>{"schedule2", "one1", "error"}));
  EXPECT_EQ(settings.GetString("RepairMD5"), "A.bytes,,A.bytes,B.bytes,../x");
  auto read = ReadHotFixVersion(ReadData(versionName_), "");
  EXPECT_FALSE(read.version.IsResFull);
  EXPECT_NE(read.version.Find("A.bytes"), nullptr);
  // B lost its record because its bytes are known to be bad, and the header says the list is not
  // complete. C keeps its record, as it was not part of the repair.
  EXPECT_EQ(read.version.Find("B.bytes"), nullptr);
  EXPECT_NE(read.version.Find("C.bytes"), nullptr);
  EXPECT_TRUE(ReadData("A.bytes") == Content("A.bytes", 1000));

  // Next time it works; a name recorded meanwhile stays in the record.
  Serve("B.bytes", 1000);
  calls.clear();
  repair.OnStart();
  // Written after OnStart has taken its names. At the end only those names may be removed from the
  // setting; clearing it as a whole would lose C.bytes.
  settings.SetString("RepairMD5", settings.GetString("RepairMD5") + ",C.bytes");
  ASSERT_TRUE(RunUntil([&] { return !repair.Running(); }));
  EXPECT_EQ(calls, (std::vector<std::string>{"schedule2", "one1", "one1", "end"}));
  EXPECT_EQ(settings.GetString("RepairMD5"), "C.bytes");
  EXPECT_TRUE(ReadData("B.bytes") == Content("B.bytes", 1000));
  // The callbacks refer to locals of this test, so the shared instance must not keep them once it
  // returns.
  ResourcesRepair::ResetForTests();
}

// The repair and the background download record files in the same installed list at the same time.
// If either wrote back an older copy, records made by the other would vanish, so at the end all 3
// + 2 + 20 files must be listed and have the right bytes.
TEST_F(ManagerTest, ARepairDuringPlayWhileDownloadingAndTheDownloadKeepEveryRecord) {
  AssetDataPath::HotFixPlayAndDown = true;
  std::vector<HotFixFile> stays, repaired, background;
  for (int i = 0; i < 3; ++i) stays.push_back(Serve("S" + std::to_string(i), 1000));
  for (int i = 0; i < 2; ++i) repaired.push_back(Serve("R" + std::to_string(i), 200000));
  for (int i = 0; i < 20; ++i) background.push_back(Serve("B" + std::to_string(i), 2000));
  std::string installed = "5,True\n", served = "6,True\n";
  for (const auto& f : stays) {
    engine::io::WriteFileAtomic(data_ / f.Name, Content(f.Name, f.Size));
    installed += Line(f);
  }
  // Damaged on disk but with the same record in both lists, so comparing the lists finds nothing
  // to do and only the repair fetches them.
  for (const auto& f : repaired) {
    engine::io::WriteFileAtomic(data_ / f.Name, std::string_view("damaged"));
    installed += Line(f);
  }
  // "5,True\n" is 7 characters long, so this appends the records without the old header.
  served += installed.substr(7);
  for (const auto& f : background) served += Line(f, false, 0);
  engine::io::WriteFileAtomic(data_ / versionName_, installed);
  engine::io::WriteFileAtomic(packaged_ / versionName_, std::string_view("1,True\n"));
  ServerConfig::ResVersion = 6;
  ServeList(6, served);
  // The repair's files come slowly, so background records land in between.
  for (const auto& f : repaired) server_.SetFault("/res/" + f.Name + "_" + f.MD5, {.bytesPerSecond = 400000});
  // At 400000 bytes per second each repaired file takes about half a second. The 20 background
  // files wait 20 ms each, about 0.4 s one after another, so the two jobs overlap.
  server_.SetFault("/res/B*", {.delayMs = 20});
  auto& m = StartManager();
  ASSERT_TRUE(RunUntil([&] { return launches_ == 1 && m.PlayAndDown(); }));
  engine::io::Settings::Default().SetString("RepairMD5", "R0,R1");
  auto& repair = ResourcesRepair::GetInstance();
  bool ended = false;
  repair.onEnd = [&] { ended = true; };
  repair.OnStart();
  m.StartPlayAndDown(4);
  // Either job may finish first; the list is judged only when both have.
  ASSERT_TRUE(RunUntil([&] { return ended && m.PlayAndDown()->IsComplete(); }, std::chrono::seconds(20)));
  EXPECT_GT(m.PlayAndDown()->Started().size(), 0u);
  m.List()->Flush();
  auto read = ReadHotFixVersion(ReadData(versionName_), "");
  ASSERT_FALSE(read.damaged);
  for (const auto* group : {&stays, &repaired, &background})
    for (const auto& f : *group) {
      SCOPED_TRACE(f.Name);
      EXPECT_NE(read.version.Find(f.Name), nullptr);
      EXPECT_TRUE(ReadData(f.Name) == Content(f.Name, f.Size));
    }
  EXPECT_EQ(engine::io::Settings::Default().GetString("RepairMD5"), "");
  ResourcesRepair::ResetForTests();
}

// Follows damage through two starts. The first cannot load an installed bundle, falls back to the
// packaged copy and records the name; the second fetches that file again before the game runs. Old
// and new builds differ in their content, so the test can tell which copy of each bundle was
// really loaded.
TEST_F(ManagerTest, ADamagedDependencyListOrScriptBundleIsFetchedAgainAtTheNextStartAndTheGameLoadsIt) {
  namespace ea = engine::assets;
  const std::string key = "abcdefghijklmnopqrstuvwxyz0123456";
  engine::Config::Set(ea::kBundleKeySetting, key);
  engine::Application::SetPersistentDataPath(data_);
  engine::Application::SetPackagedPath(packaged_);
  AssetDataPath::SandPath = packaged_.string();
  AssetDataPath::IsAssetBundle = true;
  AssetDataPath::IsScriptBundle = true;
  // Builds a code bundle whose only script sets a global to the given word, which game reads back
  // after the start.
  auto scripts = [&](const std::string& which) {
    ea::BundleWriter code(ea::kCodeScriptBundle);
    code.Add("Assets/Script/Lua/Launch.bytes", ea::AssetType::Text, [&] {
      std::string src = "launched_with = '" + which + "'";
      return std::vector<std::uint8_t>(src.begin(), src.end());
    }());
    return ea::EncipherScriptBundle(code.Build(), key);
  };
  auto configs = [&] { return ea::EncipherScriptBundle(ea::BundleWriter(ea::kConfigScriptBundle).Build(), key); };
  // The word becomes part of a bundle name, so a dependency entry for new/thing exists only when
  // the new list was loaded.
  auto manifest = [&](const std::string& which) {
    ea::ManifestData m;
    m.bundles = {which + "/thing"};
    m.deps = {{}};
    ea::BundleWriter w(ea::kManifestBundleName);
    w.Add(ea::kManifestAssetPath, ea::AssetType::Manifest, ea::EncodeManifestPayload(m));
    return ea::MakeBundleFile(w.Build());
  };
  const std::string luaName = ea::HashedBundleName(ea::kCodeScriptBundle);
  const std::string configName = ea::HashedBundleName(ea::kConfigScriptBundle);
  const std::string manifestName = ea::HashedBundleName(ea::kManifestBundleName);
  // Which game a start ran: its scripts and its dependency list.
  auto game = [] {
    TotalManager* host = TotalManager::Live();
    lua_State* L = host->LuaEnv().L();
    lua_getglobal(L, "launched_with");  // modules run in the globals
    std::string scripts = lua_isstring(L, -1) ? lua_tostring(L, -1) : "none";
    lua_pop(L, 1);
    return scripts + "+" + (shell::ABDLManager::GetInstance().HasDependencyEntry("new/thing") ? "new" : "old");
  };
  struct Case {
    const char* what;
    std::string damaged;
  } const cases[] = {{"the code script bundle", luaName}, {"the dependency list", manifestName}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_);
    fs::create_directories(data_);
    server_.ClearRequests();
    // The settings file lies beside data_, not in it, so emptying the folder does not clear the
    // repair record of the case before.
    engine::io::Settings::Default().DeleteKey("RepairMD5");
    // Packaged: the old game. Installed and on the server: the new one.
    std::string list = "6,True\n";
    for (auto& [name, bytes] : std::vector<std::pair<std::string, std::vector<std::uint8_t>>>{
             {luaName, scripts("new")}, {configName, configs()}, {manifestName, manifest("new")}}) {
      std::string text(bytes.begin(), bytes.end());
      HotFixFile f{name, engine::io::Md5Hex(text), static_cast<std::int32_t>(text.size())};
      engine::io::WriteFileAtomic(served_ / (name + "_" + f.MD5), text);
      // Only the installed copy is spoiled. The list keeps the right MD5 and the server the right
      // bytes, so the damage shows only when the bundle is loaded.
      engine::io::WriteFileAtomic(data_ / name, c.damaged == name ? std::string("RTPK0 damaged") : text);
      list += Line(f, true);
    }
    engine::io::WriteFile(packaged_ / luaName, scripts("old"));
    engine::io::WriteFile(packaged_ / configName, configs());
    engine::io::WriteFile(packaged_ / manifestName, manifest("old"));
    engine::io::WriteFileAtomic(packaged_ / versionName_, std::string_view("1,True\n"));
    engine::io::WriteFileAtomic(data_ / versionName_, list);
    ServeList(6, list);
    ServerConfig::ResVersion = 6;
    // Replaces the fixture's counter: here the launch creates the real host, which loads the
    // bundles and runs the script.
    HotFixManager::LaunchGame = [] { TotalManager::GetInstance(); };
    // The host hands itself to the scripts: its class must be known to Lua.
    TotalManager::RegisterSurface = [](lua::bind::Context& lua) {
      lua::engine::Register(lua);
      lua.Global().Class<TotalManager, engine::Behaviour>("TotalManager");
    };
    // Plays one complete start and returns what ran, such as "old+new" for old scripts with the
    // new dependency list. A start error is returned in its place, so a failed comparison prints
    // the reason.
    auto start = [&] {
      // Bundles and dependency data kept in memory from an earlier start would hide what is on
      // disk now.
      shell::ABDLManager::ResetForTests();
      shell::GameUtils::UnLoadABBytes();
      window_->ShowBubbleTips("");
      HotFixManager::GetInstance();
      EXPECT_TRUE(RunUntil([] {
        return TotalManager::Live() && TotalManager::Live()->StartStage() >= TotalManager::Stage::LaunchReturned;
      }));
      std::string ran = TotalManager::Live()->StartError().empty() ? game() : TotalManager::Live()->StartError();
      // Both objects are removed, so the next call creates them anew as a fresh process would.
      world.DestroyImmediate(HotFixManager::GetInstance().gameObject());
      world.DestroyImmediate(TotalManager::Live()->gameObject());
      return ran;
    };
    // This start finds the damage, records it and plays the packaged copy.
    EXPECT_EQ(start(), c.damaged == luaName ? "old+new" : "new+old");
    EXPECT_EQ(engine::io::Settings::Default().GetString("RepairMD5"), c.damaged);
    EXPECT_TRUE(Fetched().empty());  // the list is complete: no server contact
    // The next one fetches it again, checked, before the game starts.
    EXPECT_EQ(start(), "new+new");
    // Exactly two requests, in this order: the server's list, then the damaged file under its MD5.
    // The undamaged bundles are not fetched again. Requests were cleared at the top of the case,
    // so none from the case before are counted.
    EXPECT_EQ(Fetched(), (std::vector<std::string>{versionName_ + "_6",
                                                   c.damaged + "_" + engine::io::Md5Hex(ReadData(c.damaged))}));
    EXPECT_EQ(engine::io::Settings::Default().GetString("RepairMD5"), "");
    EXPECT_EQ(ReadData(versionName_), list);
    bool progress = false;
    // Compared by its beginning only, since the progress text may go on after these words.
    for (const auto& call : window_->Calls()) progress |= call.text.starts_with(L::Language(13));
    EXPECT_TRUE(progress);  // the update's texts
  }
  // This hook is static as well and would stay set for later tests; the one for the launch is
  // cleared by the fixture.
  TotalManager::RegisterSurface = nullptr;
}

}  // namespace
