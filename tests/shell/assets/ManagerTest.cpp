/*
 * Tests ABDLManager, which turns bundle names into hashed files, knows the dependencies between
 * bundles and loads or releases a bundle together with them. Dependencies come either from
 * UseManifest, which sets them directly, or from WriteDependencies, a routine that reads the
 * manifest bundle from disk and leaves its failure text in WriteError. GetDependencies then drives
 * the other calls: GetAsset tags the dependencies, UnLoadAsset releases them, IsHotFixFile asks
 * the facade about them and ABTemporary holds them. ResetForTests gives a test a manager that has
 * read nothing yet.
 */
#include "tests/shell/assets/AssetsFixture.h"

namespace rttest {
namespace {

using shell::ABDLManager;
using shell::DownLoaderState;
using Names = std::vector<std::string>;

TEST_F(AssetsTest, SecondManagerIsRefused) {
  // The instance has to exist first, because the constructor throws only when there already is
  // one.
  ABDLManager::GetInstance();
  try {
    ABDLManager second;
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "单件实例错误");
  }
}

TEST_F(AssetsTest, GetDependenciesListsEachBundleOnceAfterItsDependencies) {
  UseManifest(SampleManifest());
  auto& m = ABDLManager::GetInstance();
  struct Case {
    Names paths;
    bool contain;
    Names expect;
  };
  // Names are lowered, and a bundle already listed is skipped. For A and B with contain set, A
  // gives c, a; B needs c too, so only b is added: c, a, b. With contain off the requested names
  // are left out and c remains. F gives a, c, f, after which D adds just b and d. Unknown names
  // such as X have no dependencies and stand for themselves.
  for (const Case& c : std::vector<Case>{
           {{"A", "B"}, true, {"c", "a", "b"}},
           {{"A", "B"}, false, {"c"}},
           {{"D", "B"}, true, {"c", "b", "d"}},
           {{"B", "D"}, true, {"c", "b", "d"}},
           {{"F", "D"}, true, {"a", "c", "f", "b", "d"}},
           {{"A", "a"}, true, {"c", "a"}},
           {{"C", "A"}, true, {"c", "a"}},
           {{"E", "E"}, true, {"e"}},
           {{}, true, {}},
           {{"A", "X", "Y", "X"}, true, {"c", "a", "x", "y"}},
       }) {
    EXPECT_EQ(m.GetDependencies(c.paths, c.contain), c.expect) << c.paths.size() << " " << c.contain;
  }
  EXPECT_FALSE(m.HasDependencyEntry("z"));
  EXPECT_EQ(m.GetDependencies({"Z"}, true), Names{"z"});
  EXPECT_TRUE(m.HasDependencyEntry("z"));  // unknown names are answered from the map from then on
  // Z has no dependencies, and contain is off, so nothing is left to list.
  EXPECT_EQ(m.GetDependencies({"Z"}, false), Names{});
}

TEST_F(AssetsTest, HashedNamesAndFullPaths) {
  // The hash names files that already exist on disk, so the expected values are spelled out: a
  // change of the scheme would leave those files unfound.
  EXPECT_EQ(ABDLManager::GetStringByMd5("streamingassets"), "71ae0a284749df01572fc42bdf11869e.bytes");
  auto& m = ABDLManager::GetInstance();
  // Both spellings must give the same object; otherwise one bundle could be opened twice, with
  // separate tag lists.
  EXPECT_EQ(&m.DownLoader("Sound/BGM.prefab"), &m.DownLoader("sound/bgm.prefab"));
  EXPECT_EQ(m.DownLoader("Sound/BGM.prefab").Md5Path(), "f2395b029adfb9e43520369eff63fa71.bytes");

  const std::string p = persistent.string(), s = sand.string();
  // The flag decides the extension: set, the original one is kept; clear, the hashed name ends in
  // bytes.
  EXPECT_EQ(ABDLManager::GetFullPathByMd5("Config.txt", true), s + "/090e0de2e62091d0accfa59f5542e02e.txt");
  EXPECT_EQ(ABDLManager::GetFullPathByMd5("Config.txt", false), s + "/090e0de2e62091d0accfa59f5542e02e.bytes");
  // As soon as the file exists in the persistent folder, that path wins over the one in sand.
  engine::io::WriteFile(persistent / "090e0de2e62091d0accfa59f5542e02e.txt", Bytes("x"));
  EXPECT_EQ(ABDLManager::GetFullPathByMd5("Config.txt", true), p + "/090e0de2e62091d0accfa59f5542e02e.txt");
  shell::AssetDataPath::KeyMaJia = "Skin1";
  EXPECT_EQ(ABDLManager::GetFullPathByMd5("Config.txt", true), p + "/090e0de2e62091d0accfa59f5542e02e.txt");
  // The extension keeps its upper case. The file exists in neither folder, so the sand path is the
  // answer, with a key set as well.
  EXPECT_EQ(ABDLManager::GetFullPathByMd5("notes.TXT", true), s + "/cce261804664359f3b621c6a86b94486.TXT");
}

TEST_F(AssetsTest, WriteDependenciesReadsThePackagedManifestOnce) {
  ea::ManifestData m = ea::ResolveDependencies({{"ui/win.prefab", {"atlas/a.png"}}, {"atlas/a.png", {}}});
  engine::io::WriteFile(sand / ABDLManager::GetStringByMd5("streamingassets"), ManifestFile(m));
  auto& mgr = ABDLManager::GetInstance();
  auto r = mgr.WriteDependencies();
  shell::AssetRoutines::Start(std::move(r));
  // No frame is pumped: without a key the routine reads the packaged manifest and finishes inside
  // Start.
  EXPECT_EQ(mgr.WriteError(), "");
  EXPECT_EQ(mgr.GetDependencies({"UI/Win.prefab"}, true), (Names{"atlas/a.png", "ui/win.prefab"}));
  // With the file gone, a second read would have to fail and fill WriteError, so an empty error
  // proves that no read took place.
  fs::remove(sand / ABDLManager::GetStringByMd5("streamingassets"));
  shell::AssetRoutines::Start(mgr.WriteDependencies());  // read once: no second open, no error
  EXPECT_EQ(mgr.WriteError(), "");
  EXPECT_TRUE(ea::Bundle::OpenBundleNames().empty());  // the manifest bundle was closed

  ABDLManager::ResetForTests();
  shell::AssetDataPath::IsAssetBundle = false;
  shell::AssetRoutines::Start(ABDLManager::GetInstance().WriteDependencies());
  // After the reset and with IsAssetBundle off no dependencies are known, so the bundle lists only
  // itself.
  EXPECT_EQ(ABDLManager::GetInstance().GetDependencies({"ui/win.prefab"}, true), Names{"ui/win.prefab"});
}

TEST_F(AssetsTest, MissingManifestIsReportedNotIgnored) {
  auto& mgr = ABDLManager::GetInstance();
  shell::AssetRoutines::Start(mgr.WriteDependencies());
  EXPECT_NE(mgr.WriteError().find(ABDLManager::GetStringByMd5("streamingassets")), std::string::npos)
      << mgr.WriteError();
  EXPECT_TRUE(Logged("Rt.ABDLManager.WriteDependencies:"));
}

TEST_F(AssetsTest, FailedSkinManifestFetchWritesNothing) {
  shell::AssetDataPath::KeyMaJia = "Skin1";
  const fs::path target = persistent / ABDLManager::GetStringByMd5("streamingassets");
  // The packaged manifest of a skin build is named by the hash of the key followed by the manifest
  // name. It is not created yet, so the first fetch fails.
  const fs::path source = sand / "1a8867141a43f8a1353babfa0dca4a9e.bytes";
  auto& mgr = ABDLManager::GetInstance();
  bool done = false;
  // The coroutine reaches done through the lambda's capture, so run has to stay alive until the
  // routine ends. It asks for the instance each time because the same lambda is started again
  // after ResetForTests.
  auto run = [&]() -> engine::Routine {
    co_await ABDLManager::GetInstance().WriteDependencies();
    done = true;
  };
  shell::AssetRoutines::Start(run());
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(mgr.WriteError().empty());
  EXPECT_TRUE(Logged("Rt.ABDLManager.WriteDependencies:" + source.string() + "\nerror="));

  // The next start tries again; a good packaged copy is unscrambled and kept.
  ABDLManager::ResetForTests();
  auto file = ManifestFile(ea::ResolveDependencies({{"a", {"b"}}, {"b", {}}}));
  auto scrambled = file;
  ea::XorWithKey(scrambled, scrambled, "Skin1", 0);
  engine::io::WriteFile(source, scrambled);
  // Left at true, the flag would end the next PumpUntil before the second run had finished.
  done = false;
  shell::AssetRoutines::Start(run());
  ASSERT_TRUE(PumpUntil([&] { return done; }));
  EXPECT_EQ(ABDLManager::GetInstance().WriteError(), "");
  EXPECT_EQ(engine::io::ReadFile(target), file);
  EXPECT_EQ(ABDLManager::GetInstance().GetDependencies({"a"}, true), (Names{"b", "a"}));
}

// In each row the installed copy is bad and the packaged one good. The manager must read the
// packaged one without reporting an error, log the cause, and enter the installed file for repair.
// The third row does the same with a key set, where the packaged copy has another name and is
// scrambled.
TEST_F(AssetsTest, ADamagedInstalledManifestFallsBackToThePackagedOne) {
  const std::string name = ABDLManager::GetStringByMd5("streamingassets");
  const auto good = ManifestFile(ea::ResolveDependencies({{"a", {"b"}}, {"b", {}}}));
  auto damaged = good;
  damaged[damaged.size() - 2] ^= 0x40;  // inside the manifest payload: a checksum mismatch
  struct Case {
    const char* what;
    std::string skin;
    std::vector<std::uint8_t> installed;
    const char* cause;
  };
  for (const Case& c : std::vector<Case>{{"bad payload", "", damaged, "checksum mismatch"},
                                         {"cut short", "", {good.begin(), good.begin() + 20}, "truncated"},
                                         {"bad payload, skin build", "Skin1", damaged, "checksum mismatch"}}) {
    ABDLManager::ResetForTests();
    // The repair list lives in the settings and not in the manager, so the reset above does not
    // empty it, and the name from the row before would still be there.
    engine::io::Settings::Default().SetString("RepairMD5", "");
    logs.clear();
    shell::AssetDataPath::KeyMaJia = c.skin;
    auto packaged = good;
    if (!c.skin.empty()) ea::XorWithKey(packaged, packaged, c.skin, 0);
    engine::io::WriteFile(sand / ABDLManager::GetStringByMd5(c.skin + "streamingassets"), packaged);
    // The installed copy is stored plain and under the name without the key, even in the skin row.
    engine::io::WriteFile(persistent / name, c.installed);
    bool done = false;
    auto run = [&]() -> engine::Routine {
      co_await ABDLManager::GetInstance().WriteDependencies();
      done = true;
    };
    shell::AssetRoutines::Start(run());
    ASSERT_TRUE(PumpUntil([&] { return done; })) << c.what;
    auto& mgr = ABDLManager::GetInstance();
    EXPECT_EQ(mgr.WriteError(), "") << c.what;
    EXPECT_EQ(mgr.GetDependencies({"a"}, true), (Names{"b", "a"})) << c.what;
    EXPECT_TRUE(Logged("the installed copy is damaged: reading the packaged one")) << c.what;
    EXPECT_TRUE(Logged(c.cause)) << c.what;
    EXPECT_EQ(Repair(), name) << c.what;
    // The damaged file stays where the repair deletes it and downloads it again.
    EXPECT_EQ(engine::io::ReadFile(persistent / name), c.installed) << c.what;
    EXPECT_TRUE(ea::Bundle::OpenBundleNames().empty()) << c.what;
  }
}

TEST_F(AssetsTest, GetAssetTagsAndUnLoadAsset) {
  UseManifest(SampleManifest());
  PutBundle("a.prefab");
  PutBundle("c");
  ea::ManifestData m;
  m.bundles = {"a.prefab", "c"};
  // Entries of deps line up with entries of bundles by index, so a.prefab depends on c, and c on
  // nothing. This manifest replaces the sample one.
  m.deps = {{"c"}, {}};
  UseManifest(m);
  auto& mgr = ABDLManager::GetInstance();
  auto asset = mgr.GetAsset("A.prefab", "");
  ASSERT_TRUE(asset);
  EXPECT_EQ(mgr.DownLoader("a.prefab").Signs(), Names{"A.prefab"});  // the path is the tag
  EXPECT_EQ(mgr.DownLoader("c").Signs(), Names{"A.prefab"});
  // The bundle is already loaded, so the new tag goes on it alone; its dependency c keeps just the
  // tag from the first load.
  mgr.GetAsset("a.prefab", "w2");
  EXPECT_EQ(mgr.DownLoader("a.prefab").Signs(), (Names{"A.prefab", "w2"}));
  EXPECT_EQ(mgr.DownLoader("c").Signs(), Names{"A.prefab"});
  mgr.GetAsset("a.prefab", "");  // a loaded bundle gains no tag
  EXPECT_EQ(mgr.DownLoader("a.prefab").Signs().size(), 2u);

  // At this point a.prefab holds A.prefab and w2, and c holds only A.prefab. Once both tags are
  // released neither bundle has one left, so both unload.
  mgr.UnLoadAsset("a.prefab", "A.prefab");
  mgr.UnLoadAsset("a.prefab", "w2");
  EXPECT_EQ(mgr.DownLoader("a.prefab").State(), DownLoaderState::None);
  EXPECT_EQ(mgr.DownLoader("c").State(), DownLoaderState::None);
  EXPECT_FALSE(asset->Alive());

  // On a bundle never loaded the single form changes nothing; the list form still releases.
  mgr.DownLoader("c").AddSign("w");
  mgr.UnLoadAsset("a.prefab", "w");
  EXPECT_EQ(mgr.DownLoader("c").Signs(), Names{"w"});
  mgr.UnLoadAsset(Names{"a.prefab"}, "w");
  EXPECT_TRUE(mgr.DownLoader("c").Signs().empty());
}

TEST_F(AssetsTest, PlayWhileDownloadingQuestionsGoThroughTheFacade) {
  UseManifest(SampleManifest());
  auto facade = std::make_shared<ScriptedFacade>();
  facade->pending = {ABDLManager::GetStringByMd5("c")};
  shell::HotFixFacade::Install(facade);
  auto& mgr = ABDLManager::GetInstance();
  // Only c is pending. A is reported because it depends on c, while E does not need it.
  EXPECT_TRUE(mgr.IsHotFixFile("A"));
  EXPECT_FALSE(mgr.IsHotFixFile("E"));
  mgr.OnSequenceHoxFixFile({"a", "b"}, true);
  const std::string c = ABDLManager::GetStringByMd5("c");
  // Both a and b depend on c, so the facade is handed c once for each of them.
  EXPECT_EQ(facade->sequenced, (Names{c + ":1", c + ":1"}));  // repeats are kept
  shell::HotFixFacade::Install(nullptr);
  EXPECT_FALSE(mgr.IsHotFixFile("A"));  // the default: nothing pending
}

TEST_F(AssetsTest, TemporaryHoldsATagOnBundlesAndDependencies) {
  UseManifest(SampleManifest());
  auto& mgr = ABDLManager::GetInstance();
  shell::ABTemporary t("T");
  t.Temporary({"a"});
  EXPECT_EQ(t.List(), (Names{"c", "a"}));
  EXPECT_TRUE(mgr.DownLoader("c").HasSign("T"));
  // A new call replaces the held set: c is needed again and keeps the tag, a loses it, and b gains
  // it.
  t.Temporary({"b"});
  EXPECT_EQ(t.List(), (Names{"c", "b"}));
  EXPECT_FALSE(mgr.DownLoader("a").HasSign("T"));
  EXPECT_EQ(mgr.DownLoader("b").State(), DownLoaderState::None);  // holding loads nothing
  t.Destroy();
  EXPECT_TRUE(t.List().empty());
  EXPECT_FALSE(mgr.DownLoader("c").HasSign("T"));
}

}  // namespace
}  // namespace rttest
