/*
 * Drives DownLoader, the loader that ABDLManager hands out for a bundle name, through loading,
 * waiting callbacks, tags and release. A typical test puts a bundle file in place or scripts a
 * facade, fetches the loader, calls Load with a callback, an async flag and a tag, and pumps
 * frames until the state or a counter changes. The state goes from None, through Running for an
 * asynchronous load, to Complete, and falls back to None when the last tag is released. Results
 * are read from the state, the tag list, the captured log, the repair list and the set of open
 * bundles.
 */
#include "tests/shell/assets/AssetsFixture.h"

#include "engine/core/GameObject.h"

#include <sys/stat.h>

namespace rttest {
namespace {

using shell::ABDLManager;
using shell::DownLoader;
using shell::DownLoaderState;
using Names = std::vector<std::string>;

// The flags follow from the name alone, so nothing is loaded here. The scene extension outranks
// the folder: sound/a.scene is a level, while sound/bgm.ogg is a main-asset kind. The two dynamic
// atlas folders are load-all and synchronous, atlasasync is load-all only, and a cswindow name
// keeps the main-asset rule although it is not a bundle.
TEST_F(AssetsTest, KindRulesFollowTheName) {
  struct Case {
    const char* name;
    bool level, synchro, loadAll, mainAsset, bundle;
  };
  for (const Case& c : std::vector<Case>{
           {"scene/l1.scene", true, false, false, false, true},
           {"sound/a.scene", true, false, false, false, true},
           {"newatlas/dynamic/icons.png", false, true, true, false, true},
           {"atlas/dynamic/x.png", false, true, true, false, true},
           {"atlasasync/x.png", false, false, true, false, true},
           {"ui/win.prefab", false, false, false, true, true},
           {"anim/run.anim", false, false, false, true, true},
           {"sound/bgm.ogg", false, false, false, true, true},
           {"textures/a.png", false, false, false, false, true},
           {"cswindow/prefabs/hotfixview.prefab", false, false, false, true, false},
       }) {
    DownLoader d(c.name);
    EXPECT_EQ(d.IsLevel(), c.level) << c.name;
    EXPECT_EQ(d.IsSynchro(), c.synchro) << c.name;
    EXPECT_EQ(d.IsLoadAll(), c.loadAll) << c.name;
    EXPECT_EQ(d.IsLoadMainAsset(), c.mainAsset) << c.name;
    EXPECT_EQ(d.IsBundle(), c.bundle) << c.name;
  }
}

TEST_F(AssetsTest, SynchronousLoadTagsAndUnload) {
  PutBundle("ui/win.prefab", "window");
  DownLoader& d = ABDLManager::GetInstance().DownLoader("ui/win.prefab");
  int c1 = 0, c2 = 0;
  d.Load([&](DownLoader&) { ++c1; }, false, "A");
  EXPECT_EQ(c1, 1);  // before Load returned
  EXPECT_EQ(d.State(), DownLoaderState::Complete);
  auto main = d.MainAsset();
  ASSERT_TRUE(main);
  EXPECT_EQ(std::dynamic_pointer_cast<ea::TextAsset>(main)->text(), "window");
  // The bundle is already Complete, so even a request with the async flag is answered inside Load:
  // c2 is 1 with no frame pumped.
  d.Load([&](DownLoader&) { ++c2; }, true, "B");
  EXPECT_EQ(c2, 1);
  EXPECT_EQ(d.Signs(), (Names{"A", "B"}));
  // Tags act as the reference count. With A and B held, releasing A leaves the bundle open, and
  // releasing B empties the list, closes the bundle and returns the state to None.
  d.UnLoad("A");
  EXPECT_EQ(d.State(), DownLoaderState::Complete);
  d.UnLoad("B");
  EXPECT_EQ(d.State(), DownLoaderState::None);
  EXPECT_FALSE(main->Alive());  // a kept handle reads as destroyed
  EXPECT_TRUE(Logged("UnLoad: ui/win.prefab"));
  EXPECT_TRUE(ea::Bundle::OpenBundleNames().empty());
}

TEST_F(AssetsTest, ReleasingTheLastTagDuringAnAsyncLoadDropsTheResult) {
  PutBundle("ui/win.prefab");
  DownLoader& d = ABDLManager::GetInstance().DownLoader("ui/win.prefab");
  int called = 0;
  d.Load([&](DownLoader&) { ++called; }, true, "A");
  EXPECT_EQ(d.State(), DownLoaderState::Running);
  d.UnLoad("A");
  ASSERT_TRUE(PumpUntil([&] { return d.State() == DownLoaderState::None; }));
  // Three more frames after the state is None give a late callback the chance to show up in the
  // counter.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(called, 0);
  EXPECT_TRUE(ea::Bundle::OpenBundleNames().empty());  // the opened bundle was closed again
  // The abandoned loader must be usable again under the same tag. The waiter of the first load
  // must not come back with it: the counter has to reach 1, and a leftover callback would make it
  // 2.
  d.Load([&](DownLoader&) { ++called; }, true, "A");
  ASSERT_TRUE(PumpUntil([&] { return called == 1; }));
  EXPECT_TRUE(d.MainAsset());
}

TEST_F(AssetsTest, AsyncWaitersAreCalledInOrderByOneCompletion) {
  PutBundle("ui/win.prefab");
  DownLoader& d = ABDLManager::GetInstance().DownLoader("ui/win.prefab");
  std::vector<std::string> calls;
  d.Load([&](DownLoader&) { calls.push_back("c1"); }, true, "A");
  d.Load([&](DownLoader&) { calls.push_back("c2"); }, true, "A");
  d.UnLoad("A");                                                   // the last tag leaves while loading ...
  d.Load([&](DownLoader&) { calls.push_back("c3"); }, true, "B");  // ... and another arrives
  // Releasing A dropped c1 and c2 together with the tag. The load itself went on for B, so its
  // completion calls c3 alone.
  ASSERT_TRUE(PumpUntil([&] { return d.State() == DownLoaderState::Complete; }));
  EXPECT_EQ(calls, Names{"c3"});
  EXPECT_EQ(d.Signs(), Names{"B"});
  d.UnLoad("B");

  // The bundle was released above, so this is a fresh load. No tag leaves during it, so both
  // waiters survive and run in the order they were added.
  calls.clear();
  d.Load([&](DownLoader&) { calls.push_back("c1"); }, true, "A");
  d.Load([&](DownLoader&) { calls.push_back("c2"); }, true, "A");
  ASSERT_TRUE(PumpUntil([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls, (Names{"c1", "c2"}));
}

// Three waiters share one completion. The first throws, which is logged and must not stop the
// others. The second empties and reloads the loader from inside its own callback. The third must
// still be called, exactly once.
TEST_F(AssetsTest, CallbacksThatThrowOrReloadDoNotBreakTheWalk) {
  PutBundle("ui/win.prefab");
  DownLoader& d = ABDLManager::GetInstance().DownLoader("ui/win.prefab");
  std::vector<std::string> calls;
  d.Load([&](DownLoader&) { throw std::runtime_error("boom"); }, true, "A");
  d.Load(
      [&](DownLoader& self) {
        calls.push_back("reload");
        // Releasing both tags here unloads the bundle while its waiters are still being called.
        // The synchronous Load under C then completes within this callback, which is why "inner"
        // comes before "last".
        self.UnLoad("A");
        self.UnLoad("B");
        self.Load([&](DownLoader&) { calls.push_back("inner"); }, false, "C");
      },
      true, "B");
  d.Load([&](DownLoader&) { calls.push_back("last"); }, true, "B");
  ASSERT_TRUE(PumpUntil([&] { return calls.size() >= 3; }));
  EXPECT_EQ(calls, (Names{"reload", "inner", "last"}));
  EXPECT_TRUE(Logged("boom"));
  EXPECT_EQ(d.State(), DownLoaderState::Complete);
  // A and B were released inside the callback, and the waiters called after that do not bring
  // their tags back.
  EXPECT_EQ(d.Signs(), Names{"C"});
  // A later completion calls none of them again.
  d.UnLoad("C");
  calls.clear();
  d.Load(nullptr, false, "D");
  EXPECT_TRUE(calls.empty());
}

// No file exists for this name, so opening it fails. A failed load still ends in Complete and
// still calls its callback; the caller sees the failure as a null main asset. The hashed file name
// goes into the repair list.
TEST_F(AssetsTest, DamagedBundlesAreRecordedForRepairOnce) {
  DownLoader& d = ABDLManager::GetInstance().DownLoader("sound/bgm.ogg");
  int called = 0;
  d.Load([&](DownLoader&) { ++called; }, false, "A");
  EXPECT_EQ(called, 1);
  EXPECT_EQ(d.State(), DownLoaderState::Complete);
  EXPECT_EQ(d.MainAsset(), nullptr);
  const std::string name = ABDLManager::GetStringByMd5("sound/bgm.ogg");
  EXPECT_EQ(Repair(), name);
  EXPECT_TRUE(Logged("Rt.DownLoader.Completes.E:sound/bgm.ogg,Mj=False"));
  EXPECT_TRUE(Logged(name));  // the open error names the file
  d.UnLoad("A");
  // The second attempt fails in the same way, and the list must still hold the name a single time.
  d.Load(nullptr, false, "A");
  EXPECT_EQ(Repair(), name);  // not twice

  // A truncated file is damage too; the log names the file and the offset.
  auto file = ManifestFile({});
  // Twenty bytes leave 20 - 8 = 12 for the header that starts at byte 8 and needs 24, which gives
  // the numbers in the message checked below.
  file.resize(20);
  engine::io::WriteFile(sand / ABDLManager::GetStringByMd5("sound/cut.ogg"), file);
  ABDLManager::GetInstance().DownLoader("sound/cut.ogg").Load(nullptr, false, "A");
  // The repair list is one string, with names joined by commas in the order in which they failed.
  EXPECT_EQ(Repair(), name + "," + ABDLManager::GetStringByMd5("sound/cut.ogg"));
  EXPECT_TRUE(Logged("truncated header (12 bytes, need 24) at byte 8"));
}

// Covers two failures that say nothing about the state of an installed file: a skin file whose
// packaged source is absent, and a pending file whose download reports an error. Both must
// complete the load and leave the repair list empty.
TEST_F(AssetsTest, SkinAndNetworkFailuresAreNotRecordedAsDamage) {
  auto facade = std::make_shared<ScriptedFacade>();
  facade->skin = {ABDLManager::GetStringByMd5("sound/skin.ogg")};
  facade->pending = {ABDLManager::GetStringByMd5("sound/late.ogg")};
  shell::HotFixFacade::Install(facade);
  shell::AssetDataPath::KeyMaJia = "Sk1n";
  auto& mgr = ABDLManager::GetInstance();

  DownLoader& skin = mgr.DownLoader("sound/skin.ogg");
  int called = 0;
  skin.Load([&](DownLoader&) { ++called; }, false, "A");  // skin files always load asynchronously
  ASSERT_TRUE(PumpUntil([&] { return called == 1; }));
  EXPECT_TRUE(Logged("Rt.DownLoader.Completes.E:sound/skin.ogg,Mj=True"));
  EXPECT_TRUE(Logged("Rt.DownLoader.AsyncDownLoader:"));
  EXPECT_FALSE(fs::exists(persistent / ABDLManager::GetStringByMd5("sound/skin.ogg")));  // nothing half-written

  DownLoader& late = mgr.DownLoader("sound/late.ogg");
  late.Load([&](DownLoader&) { ++called; }, false, "A");
  EXPECT_EQ(late.State(), DownLoaderState::Running);
  // The loader is parked on the facade: one waiter is registered there, and the state stays
  // Running until an event is delivered.
  ASSERT_EQ(facade->waiting.size(), 1u);
  // Delivering the event finishes the load within this call, so the counter goes from 1 to 2 with
  // no frame pumped.
  facade->waiting[0](shell::HotFixEvent::Error);
  EXPECT_EQ(called, 2);
  EXPECT_EQ(Repair(), "");
}

TEST_F(AssetsTest, SkinCopyIsUnscrambledOnceIntoThePersistentFolder) {
  auto facade = std::make_shared<ScriptedFacade>();
  facade->skin = {ABDLManager::GetStringByMd5("ui/win.prefab")};
  shell::HotFixFacade::Install(facade);
  shell::AssetDataPath::KeyMaJia = "Sk1n";
  ea::BundleWriter w("ui/win.prefab");
  w.Add("Assets/UI/Win.txt", ea::AssetType::Text, Bytes("skinned"));
  auto plain = ea::MakeBundleFile(w.Build());
  auto scrambled = plain;
  // XOR with the same key undoes itself, so the loader can get the plain bytes back from this
  // copy.
  ea::XorWithKey(scrambled, scrambled, "Sk1n", 0);
  // The packaged skin file is named by the hash of the key followed by the bundle name. The
  // unscrambled copy checked at the end is stored under the hash of the bundle name alone.
  engine::io::WriteFile(sand / ABDLManager::GetStringByMd5("Sk1nui/win.prefab"), scrambled);

  DownLoader& d = ABDLManager::GetInstance().DownLoader("ui/win.prefab");
  d.Load(nullptr, false, "A");
  // Load was called with the async flag off, but a skin file still needs frames to arrive.
  ASSERT_TRUE(PumpUntil([&] { return d.State() == DownLoaderState::Complete; }));
  EXPECT_EQ(std::dynamic_pointer_cast<ea::TextAsset>(d.MainAsset())->text(), "skinned");
  EXPECT_EQ(engine::io::ReadFile(persistent / ABDLManager::GetStringByMd5("ui/win.prefab")), plain);
}

TEST_F(AssetsTest, AsyncLoadsRunOnTheHostObject) {
  struct Host : engine::Behaviour {
    const char* TypeName() const override { return "TotalManager"; }
  };
  auto* host = engine::GameObject::Create("TotalManager")->AddComponent<Host>();
  // The host has to be found before the load starts, because that is when the routine gets its
  // owner.
  ASSERT_EQ(shell::AssetRoutines::Host(), host);
  PutBundle("ui/win.prefab");
  DownLoader& d = ABDLManager::GetInstance().DownLoader("ui/win.prefab");
  int called = 0;
  d.Load([&](DownLoader&) { ++called; }, true, "A");
  EXPECT_EQ(d.State(), DownLoaderState::Running);
  // The load is one of the host's routines: stopping them stops it.
  host->StopAllRoutines();
  // Ten frames are time enough for a load that had escaped the host to finish and raise the
  // counter.
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(called, 0);
  EXPECT_EQ(engine::GameObject::Find("AssetRoutines"), nullptr) << "no object of its own";
  // Without a host the load still runs, in the world itself.
  world.DestroyImmediate(host->gameObject());
  EXPECT_EQ(shell::AssetRoutines::Host(), nullptr);
  // Uses another bundle because the first loader was stopped halfway and never called its
  // callback.
  DownLoader& other = ABDLManager::GetInstance().DownLoader("ui/other.prefab");
  PutBundle("ui/other.prefab");
  other.Load([&](DownLoader&) { ++called; }, true, "A");
  ASSERT_TRUE(PumpUntil([&] { return called == 1; }));
}

// A missing file is logged for both kinds, but with Error severity only where the name selects a
// main asset: ui/gone.prefab does, textures/gone.png does not. The async flag must make no
// difference, so each kind is tried both ways.
TEST_F(AssetsTest, OpenFailuresAreErrorsOnlyForMainAssetKinds) {
  std::vector<std::string> errors;
  int id = engine::Log::AddHandler([&](const engine::LogMessage& m) {
    if (m.type == engine::LogType::Error) errors.push_back(m.text);
  });
  struct Case {
    const char* bundle;
    bool async, error;
  };
  for (const Case& c : std::vector<Case>{{"textures/gone.png", false, false},
                                         {"textures/gone2.png", true, false},
                                         {"ui/gone.prefab", false, true},
                                         {"ui/gone2.prefab", true, true}}) {
    // Clears what the row before left, so that its errors are not counted for this bundle.
    errors.clear();
    DownLoader& d = ABDLManager::GetInstance().DownLoader(c.bundle);
    d.Load(nullptr, c.async, "A");
    ASSERT_TRUE(PumpUntil([&] { return d.State() == DownLoaderState::Complete; })) << c.bundle;
    const std::string file = ABDLManager::GetStringByMd5(c.bundle);
    // One and the same message has to carry both the hashed file name and the cause; two messages
    // with half each do not count.
    bool named = std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
      return e.find(file) != std::string::npos && e.find("cannot open") != std::string::npos;
    });
    EXPECT_EQ(named, c.error) << c.bundle;
    if (!c.error) {
      // The streamed text is evaluated only when the check fails, so front() is reached only with
      // a non-empty vector.
      EXPECT_TRUE(errors.empty()) << c.bundle << ": " << errors.front();
    }
    EXPECT_TRUE(Logged(file)) << "still a diagnostic line: " << c.bundle;
  }
  // The handler refers to the local errors vector and must not outlive it.
  engine::Log::RemoveHandler(id);
}

// Opening a FIFO for reading normally waits for a writer. None ever comes here, so a loader that
// opened it in the plain way would hang the test instead of failing it.
TEST_F(AssetsTest, AFifoInPlaceOfABundleIsRefusedWithoutBlocking) {
  // In both folders, and for the synchronous and the asynchronous load.
  for (const auto& [folder, async] : {std::pair{persistent, false}, std::pair{sand, true}}) {
    // Without a reset the second pass would get the loader that the first one left Complete, and
    // nothing would be opened.
    ABDLManager::ResetForTests();
    const std::string name = ABDLManager::GetStringByMd5("ui/fifo.prefab");
    // Takes away the FIFO of the first pass, so that the second pass meets the one in sand.
    // Removing a file that does not exist is not an error.
    fs::remove(persistent / name);
    ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0);
    DownLoader& d = ABDLManager::GetInstance().DownLoader("ui/fifo.prefab");
    d.Load(nullptr, async, "A");
    ASSERT_TRUE(PumpUntil([&] { return d.State() == DownLoaderState::Complete; })) << folder;
    EXPECT_EQ(d.MainAsset(), nullptr);
    EXPECT_TRUE(Logged((folder / name).string() + ": not a regular file")) << folder;
  }
}

// Tags can be held without a load. The two forms of UnLoad differ there: the single form removes a
// tag even in state None.
TEST_F(AssetsTest, ReleasingTags) {
  DownLoader& d = ABDLManager::GetInstance().DownLoader("textures/a.png");
  d.AddSign("A");
  d.UnLoad(Names{"A"});
  EXPECT_EQ(d.Signs(), Names{"A"});  // the list form does nothing in state None
  d.UnLoad("A");
  EXPECT_TRUE(d.Signs().empty());

  PutBundle("textures/b.png");
  DownLoader& b = ABDLManager::GetInstance().DownLoader("textures/b.png");
  b.Load(nullptr, false, "win_a");
  b.AddSign("x");
  // The prefix protects win_a, while x matches nothing and is dropped. One tag is left, so the
  // bundle stays loaded.
  b.UnLoadUnnecessary({}, "win_");
  EXPECT_EQ(b.Signs(), Names{"win_a"});
  EXPECT_EQ(b.State(), DownLoaderState::Complete);
  b.AddSign("x");
  b.UnLoadUnnecessary({}, "");
  EXPECT_EQ(b.Signs().size(), 2u);  // every tag begins with ""
  // Neither win_a nor x equals y or begins with z, so both are dropped, and losing the last tag
  // unloads the bundle just as UnLoad does.
  b.UnLoadUnnecessary({"y"}, "z");
  EXPECT_EQ(b.State(), DownLoaderState::None);
}

TEST_F(AssetsTest, LoadAllBundlesAnswerByNameAndType) {
  ea::BundleWriter w("atlasasync/icons.png");
  w.Add("Assets/a.txt", ea::AssetType::Text, Bytes("1"));
  w.Add("Assets/b.txt", ea::AssetType::Text, Bytes("2"));
  w.Add("Assets/x/a.txt", ea::AssetType::Text, Bytes("3"));
  engine::io::WriteFile(sand / ABDLManager::GetStringByMd5("atlasasync/icons.png"), ea::MakeBundleFile(w.Build()));
  DownLoader& d = ABDLManager::GetInstance().DownLoader("atlasasync/icons.png");
  d.Load(nullptr, false, "A");
  EXPECT_EQ(std::dynamic_pointer_cast<ea::TextAsset>(d.AssetByName("a"))->text(), "1");  // the first "a"
  EXPECT_EQ(d.GetAssetsByType(ea::AssetType::Text).size(), 3u);
  EXPECT_TRUE(d.GetAssetsByType(ea::AssetType::Texture).empty());

  PutBundle("ui/win.prefab");
  DownLoader& win = ABDLManager::GetInstance().DownLoader("ui/win.prefab");
  win.Load(nullptr, false, "A");
  EXPECT_EQ(win.AssetByName("ui/win.prefab"), nullptr);  // only load-all bundles answer
  // The lookup by type has no such limit: a main-asset bundle answers with its one text asset.
  EXPECT_EQ(win.GetAssetsByType(ea::AssetType::Text).size(), 1u);
}

// A cswindow name is served from the Resources folder instead of a bundle. The lower-case request
// with the prefab extension has to find the mixed-case path with the txt extension, and no repair
// entry may appear.
TEST_F(AssetsTest, BuiltInResourcesServeCsNames) {
  fs::create_directories(sand / "Resources/CSWindow/Prefabs");
  engine::io::WriteFileAtomic(sand / "Resources/CSWindow/Prefabs/HotFixView.txt", std::string_view("view"));
  DownLoader& d = ABDLManager::GetInstance().DownLoader("cswindow/prefabs/hotfixview.prefab");
  d.Load(nullptr, false, "A");
  ASSERT_TRUE(d.MainAsset());
  EXPECT_EQ(std::dynamic_pointer_cast<ea::TextAsset>(d.MainAsset())->text(), "view");
  EXPECT_EQ(Repair(), "");
}

}  // namespace
}  // namespace rttest
