/*
 * Tests batches that load a list of bundles under one tag and report progress and completion. A
 * test writes bundle files, creates a batch from names, a tag and an asynchronous flag, calls
 * Load, then checks the batch and the manager's loader for each bundle. Synchronous batches finish
 * inside Load unless FpsNum spreads them out; the others need frames to be run. The later tests
 * unload, throw or load again at awkward moments and check that no tag or callback is left over.
 */
#include "tests/shell/assets/AssetsFixture.h"

namespace rttest {
namespace {

using shell::ABDLManager;
using shell::ABDownLoader;
using shell::DownLoader;
using shell::DownLoaderState;
using Names = std::vector<std::string>;

class BatchTest : public AssetsTest {
 protected:
  // Bundles u0..u<n-1> with files; names listed without dependencies.
  Names Bundles(int n, const std::string& prefix = "u") {
    Names out;
    for (int i = 0; i < n; ++i) {
      out.push_back(prefix + std::to_string(i));
      PutBundle(out.back());
    }
    return out;
  }
  int frame = 0;
  void CountedFrame() {
    // Counted before the frame runs, so a callback in the first frame after a reset to 0 sees 1.
    // Frame and PumpUntil do not move this counter.
    ++frame;
    Frame();
  }
};

TEST_F(BatchTest, EmptyBatchCompletesAtOnce) {
  auto batch = ABDownLoader::Create(Names{}, "s", false);
  int done = 0;
  std::vector<float> progress;
  // With nothing to load, completion still arrives inside Load, but progress is not called even
  // though Progress() reads 1.
  batch->Load([&] { ++done; }, [&](float p) { progress.push_back(p); });
  EXPECT_EQ(done, 1);
  EXPECT_EQ(batch->State(), DownLoaderState::Complete);
  EXPECT_EQ(batch->Progress(), 1.0f);
  EXPECT_TRUE(progress.empty());
}

TEST_F(BatchTest, SynchronousBatchLoadsDependenciesFirstWithProgress) {
  ea::ManifestData m;
  m.bundles = {"a", "b", "c"};
  m.deps = {{"c"}, {"c"}, {}};
  UseManifest(m);
  Bundles(0);
  PutBundle("a");
  PutBundle("b");
  PutBundle("c");
  auto batch = ABDownLoader::Create(Names{"A", "B"}, "w", false);
  // Both requested bundles need c, which appears once and ahead of them. The names given in
  // capitals come back in lower case.
  EXPECT_EQ(batch->LoadPath(), (Names{"c", "a", "b"}));
  std::vector<std::string> calls;
  // Turns the fraction back into a count of finished bundles: 1/3 becomes 1.5 and is cut to 1.
  // Adding 0.5 keeps a rounding error from losing a step.
  batch->Load([&] { calls.push_back("done"); }, [&](float p) { calls.push_back(std::to_string(int(p * 3 + 0.5))); });
  EXPECT_EQ(calls, (Names{"1", "2", "3", "done"}));
  EXPECT_EQ(batch->State(), DownLoaderState::Complete);
  // The dependency c carries the batch's tag as well, though it was not asked for by name.
  for (const char* n : {"a", "b", "c"}) EXPECT_TRUE(ABDLManager::GetInstance().DownLoader(n).HasSign("w")) << n;

  calls.clear();
  batch->Load([&] { calls.push_back("done"); }, [&](float p) { calls.push_back(std::to_string(p)); });
  EXPECT_EQ(calls, (Names{std::to_string(1.0f), "done"}));  // progress first on a complete batch

  // No other tag holds these bundles, so releasing "w" takes each of them back to None.
  batch->UnLoad();
  EXPECT_EQ(batch->State(), DownLoaderState::None);
  EXPECT_EQ(batch->Progress(), 0.0f);
  for (const char* n : {"a", "b", "c"}) {
    EXPECT_EQ(ABDLManager::GetInstance().DownLoader(n).State(), DownLoaderState::None) << n;
  }
}

TEST_F(BatchTest, FpsNumSpreadsLoadsOverFrames) {
  struct Case {
    int fpsNum;
    std::string kinds;  // U: not loaded yet, L: loaded already
    int completeFrame;  // -1: inside Load
  };
  int round = 0;
  // The first FpsNum loads start inside Load and each later frame allows as many again. With 2 and
  // five unloaded bundles that is 2, 2 and 1, so completion comes in frame 2. With 1 and "ULUL",
  // the first U and L pass inside Load and the second pair in frame 1. Zero sets no limit.
  for (const Case& c : std::vector<Case>{
           {2, "UUUUU", 2},
           {1, "LLLL", -1},
           {0, "UUUUU", -1},
           {3, "UUUUUU", 1},
           {2, "UUL", -1},  // loaded bundles cost no frame
           {1, "ULUL", 1},
       }) {
    Names names;
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      // The round number keeps names unique, since bundles from earlier cases stay loaded in the
      // same manager.
      names.push_back("r" + std::to_string(round) + "_" + std::to_string(i));
      PutBundle(names.back());
      // Loaded under a different tag, so the batch finds the bundle already complete.
      if (c.kinds[i] == 'L') ABDLManager::GetInstance().DownLoader(names.back()).Load(nullptr, false, "keep");
    }
    ++round;
    auto batch = ABDownLoader::Create(names, "w", false);
    batch->FpsNum = c.fpsNum;
    frame = 0;
    // -2 stays if completion is never called, which keeps that apart from -1 for completion inside
    // Load.
    int doneAt = -2;
    bool inLoad = true;
    batch->Load([&] { doneAt = inLoad ? -1 : frame; }, nullptr);
    inLoad = false;
    for (int i = 0; i < 10 && batch->State() != DownLoaderState::Complete; ++i) CountedFrame();
    EXPECT_EQ(doneAt, c.completeFrame) << c.fpsNum << " " << c.kinds;
  }
}

TEST_F(BatchTest, FpsNumScheduleStartsTwoLoadsPerFrame) {
  Names names = Bundles(5);
  auto batch = ABDownLoader::Create(names, "w", false);
  batch->FpsNum = 2;
  std::vector<int> loadedAt(5, -1);
  frame = 0;
  // Stores only the first frame in which each bundle is seen complete, so later calls don't
  // overwrite it.
  auto note = [&] {
    for (int i = 0; i < 5; ++i) {
      if (loadedAt[i] < 0 && ABDLManager::GetInstance().DownLoader(names[i]).State() == DownLoaderState::Complete) {
        loadedAt[i] = frame;
      }
    }
  };
  batch->Load(nullptr, nullptr);
  // Must run before any frame is counted, to credit the loads made inside Load to frame 0.
  note();
  while (batch->State() != DownLoaderState::Complete && frame < 10) {
    CountedFrame();
    note();
  }
  EXPECT_EQ(loadedAt, (std::vector<int>{0, 0, 1, 1, 2}));

  // Unloading while the frame break is pending stops everything and releases the tag.
  auto again = ABDownLoader::Create(Bundles(4, "v"), "z", false);
  // One load per frame means v0 loads inside Load and v1 waits for the next frame. The frames run
  // after UnLoad would start v1 if the pending break were still active.
  again->FpsNum = 1;
  again->Load(nullptr, nullptr);
  again->UnLoad();
  for (int i = 0; i < 3; ++i) CountedFrame();
  EXPECT_EQ(ABDLManager::GetInstance().DownLoader("v1").State(), DownLoaderState::None);
  EXPECT_FALSE(ABDLManager::GetInstance().DownLoader("v0").HasSign("z"));
  EXPECT_EQ(again->State(), DownLoaderState::None);
}

TEST_F(BatchTest, UnloadDuringAnAsyncLoadCallsNothingAndLoadsNoMore) {
  Names names = Bundles(2);
  auto batch = ABDownLoader::Create(names, "w", true);
  int done = 0;
  batch->Load([&] { ++done; }, nullptr);
  batch->UnLoad();
  auto& second = ABDLManager::GetInstance().DownLoader(names[1]);
  // The unload is not finished when UnLoad returns with a load in flight, so frames are run until
  // the state reaches None.
  ASSERT_TRUE(PumpUntil([&] { return batch->State() == DownLoaderState::None; }));
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(done, 0);
  EXPECT_EQ(second.State(), DownLoaderState::None);
  EXPECT_FALSE(ABDLManager::GetInstance().DownLoader(names[0]).HasSign("w"));

  // A Load after a pending unload keeps the batch and completes it.
  batch->Load([&] { ++done; }, nullptr);
  batch->UnLoad();
  batch->Load([&] { ++done; }, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return batch->State() == DownLoaderState::Complete; }));
  // Two Loads went in but only one completion comes out; the callback of the load that was
  // unloaded is dropped.
  EXPECT_EQ(done, 1);
}

TEST_F(BatchTest, TagReleasedBehindTheBatchCancelsItAndReleasesItsTags) {
  Names names = Bundles(3);
  auto batch = ABDownLoader::Create(names, "w", true);
  int done = 0;
  batch->Load([&] { ++done; }, nullptr);
  // Releases the tag through the manager, not the batch, so the batch has to notice by itself and
  // stop.
  ABDLManager::GetInstance().UnLoad(Names{"w"});  // the scripts drop the tag everywhere
  ASSERT_TRUE(PumpUntil([&] { return batch->State() == DownLoaderState::None; }));
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(done, 0);
  for (const auto& n : names) {
    EXPECT_FALSE(ABDLManager::GetInstance().DownLoader(n).HasSign("w")) << n;
    EXPECT_NE(ABDLManager::GetInstance().DownLoader(n).State(), DownLoaderState::Complete) << n;
  }
  // It can be loaded again.
  batch->Load([&] { ++done; }, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return done == 1; }));
}

TEST_F(BatchTest, CallbacksThatUnloadOrThrowKeepTheBatchConsistent) {
  Names names = Bundles(3);
  auto batch = ABDownLoader::Create(names, "w", false);
  int progressCalls = 0;
  batch->Load(nullptr, [&](float) {
    ++progressCalls;
    // Re-enters the batch from its own callback. The count staying at 1 shows that the other two
    // bundles were not reported afterwards.
    batch->UnLoad();  // from inside the first progress report
  });
  EXPECT_EQ(progressCalls, 1);
  EXPECT_EQ(batch->State(), DownLoaderState::None);
  for (const auto& n : names) EXPECT_FALSE(ABDLManager::GetInstance().DownLoader(n).HasSign("w")) << n;

  std::vector<std::string> calls;
  // Both callbacks throw, yet neither exception may leave Load; the text of the completion's
  // exception is found in the log.
  batch->Load([&] { throw std::runtime_error("first fails"); }, [&](float) { throw std::runtime_error("p"); });
  EXPECT_EQ(batch->State(), DownLoaderState::Complete);  // the throws did not strand it
  EXPECT_TRUE(Logged("first fails"));
  batch->UnLoad();

  // A completion that unloads and loads again starts a new pass; its callback is not called early.
  int inner = 0;
  batch->Load(
      [&] {
        // The inner batch is synchronous, so its completion has already run when the outer Load
        // returns, and inner is 1 without any frame.
        batch->UnLoad();
        batch->Load([&] { ++inner; }, nullptr);
      },
      nullptr);
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(batch->State(), DownLoaderState::Complete);
}

TEST_F(BatchTest, LongSynchronousChainsDoNotRecurse) {
  // 3000 bundles without files: each completes at once with nothing loaded.
  Names names;
  for (int i = 0; i < 3000; ++i) names.push_back("chain/b" + std::to_string(i) + ".txt");
  auto batch = ABDownLoader::Create(names, "w", false);
  int done = 0;
  batch->Load([&] { ++done; }, nullptr);
  // Missing files still count as finished, so completion comes once. Starting each bundle from the
  // previous one's completion would nest 3000 calls deep, which is what this length is meant to
  // show.
  EXPECT_EQ(done, 1);
  batch->UnLoad();
}

TEST_F(BatchTest, GetAssetLoadsThroughASynchronousBatch) {
  PutBundle("ui/win.prefab", "w");
  // No frame is run, so the asset must be ready when the call returns, with "owner" as the
  // bundle's only tag.
  auto asset = ABDLManager::GetInstance().GetAsset("ui/win.prefab", "owner");
  ASSERT_TRUE(asset);
  EXPECT_EQ(ABDLManager::GetInstance().DownLoader("ui/win.prefab").Signs(), Names{"owner"});
}

}  // namespace
}  // namespace rttest
