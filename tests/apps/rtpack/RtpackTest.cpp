// Runs the real rtpack on a source folder written here and reads its outputs
// back with the bundle reader.
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleNames.h"
#include "engine/assets/Manifest.h"
#include "engine/assets/Template.h"
#include "engine/core/Config.h"
#include "engine/core/World.h"
#include "engine/io/Files.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "tests/engine/assets/TestImages.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/Spawn.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace ea = engine::assets;
namespace fs = std::filesystem;

namespace {

// Runs rtpack as a child process to build, publish, diff and verify, and checks its exit status,
// its combined output and the files it leaves. The fixture writes a small source folder and a map;
// a test changes them, runs the tool, finds an output through HashedBundleName and opens it with
// the bundle reader. The exit status is 0 for success, 1 for refused input or a package that does
// not match, and 2 for a wrong command line. Runs share nothing but the disk, so a second run in a
// test meets the output of the first.
struct RunResult {
  int status;
  std::string output;
};

// The command goes through a shell-style line with 2>&1, so error text and normal output arrive in
// one string. Arguments are joined unquoted: a path with a space in it would split into two.
RunResult RunProgram(const std::string& program, const std::string& args) {
  rttest::CommandResult r = rttest::RunCommand(program + " " + args + " 2>&1");
  return {r.status, std::move(r.output)};
}

RunResult Rtpack(const std::string& args) { return RunProgram(RTPACK_PATH, args); }

void Put(const fs::path& file, std::string_view text) { engine::io::WriteFileAtomic(file, text); }

// Each test gets a fresh folder with sources for five bundles. The map is written but nothing is
// packed until the test calls Rtpack, so a test may first replace a source or the whole map.
class RtpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put(src / "Assets/Script/Lua/Launch.lua", "return 'launch'\n");
    Put(src / "Assets/Script/Lua/ui/Main.Window.lua", "return 'main'\n");
    Put(src / "Assets/Script/Config/Item.txt", "return {1, 2}\n");
    engine::io::WriteFile(src / "Art/Common.png", rttest::MakePng(8, 4));
    Put(src / "Art/Common.png.sprites", "left 0 0 4 4\nright 4 0 4 4 0 1\n");
    Put(src / "UI/Win.txt", "window");
    // A long run of one letter shrinks well, which gives the compress flag in the map something to
    // do.
    Put(src / "Sound/bgm.ogg", std::string(3000, 'o'));
    Put(map, R"(# demo map
script/lua.bytes    = Assets/Script/Lua/**/*.lua  ext=.bytes
script/config.bytes = Assets/Script/Config/*.txt  ext=.bytes
Atlas/Common.png    = Art/*.png
ui/win.prefab       = UI/Win.txt
ui/win.prefab depends atlas/common.png sound/bgm.ogg
sound/bgm.ogg       = Sound/bgm.ogg
sound/bgm.ogg flags local level=2 compress
)");
  }
  // The extra arguments come last, after a fixed version number that the tests look for again in
  // the list header and in published list names. A test that needs another output folder or
  // version builds its own command line.
  std::string Args(const std::string& extra = {}) const {
    return "--source " + src.string() + " --map " + map.string() + " --out " + out.string() + " -r 1000407 -q " + extra;
  }
  // Gives the file's bytes as they lie on disk, so a script bundle is still enciphered and other
  // bundles still have their leading bytes.
  std::vector<std::uint8_t> Read(const std::string& bundle) const {
    return engine::io::ReadFile(out / ea::HashedBundleName(bundle));
  }

  // The three paths below are built from dir, and members are initialized in the order they are
  // declared, so dir must stay first.
  rttest::TempDir dir{"rtpack"};
  fs::path src = dir.path() / "src";
  fs::path map = dir.path() / "map.txt";
  fs::path out = dir.path() / "out";
};

TEST_F(RtpackTest, BuildsBundlesManifestScriptsAndVersionList) {
  RunResult r = Rtpack(Args());
  ASSERT_EQ(r.status, 0) << r.output;

  // Every bundle file starts with the 8 leading bytes and opens at offset 8.
  auto win = ea::Bundle::OpenFile(out / ea::HashedBundleName("ui/win.prefab"), ea::kBundleFileOffset);
  EXPECT_EQ(win->AllAssetNames(), std::vector<std::string>{"UI/Win.txt"});
  EXPECT_EQ(std::dynamic_pointer_cast<ea::TextAsset>(win->LoadAsset("UI/Win.txt"))->text(), "window");
  win->Unload(true);
  auto atlas = ea::Bundle::OpenFile(out / ea::HashedBundleName("atlas/common.png"), ea::kBundleFileOffset);
  auto all = atlas->LoadAllAssets();
  // One image with a .sprites list gives three assets: the atlas, then its sprites in the order of
  // the list, left before right.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->type(), ea::AssetType::Atlas);
  EXPECT_EQ(all[2]->name(), "right");
  atlas->Unload(true);
  auto bgm = ea::Bundle::OpenFile(out / ea::HashedBundleName("sound/bgm.ogg"), ea::kBundleFileOffset);
  EXPECT_EQ(bgm->entries()[0].compression, ea::Compression::Zstd);
  // The short name, without folder or extension, is enough to find the asset. The size is that of
  // the unpacked content, 3000 bytes, although the entry is stored compressed.
  EXPECT_EQ(std::dynamic_pointer_cast<ea::TextAsset>(bgm->LoadAsset("bgm"))->bytes().size(), 3000u);
  bgm->Unload(true);

  // The manifest bundle under its fixed name, dependencies first.
  ASSERT_TRUE(fs::exists(out / "71ae0a284749df01572fc42bdf11869e.bytes"));
  auto mb = ea::Bundle::OpenFile(out / "71ae0a284749df01572fc42bdf11869e.bytes", ea::kBundleFileOffset);
  auto manifest = std::dynamic_pointer_cast<ea::Manifest>(mb->LoadAsset(ea::kManifestAssetPath));
  ASSERT_TRUE(manifest);
  // The bundles stand in the order in which the map first names them, and names are folded to
  // lower case: the map's Atlas/Common.png is atlas/common.png here.
  EXPECT_EQ(manifest->GetAllAssetBundles(),
            (std::vector<std::string>{"script/lua.bytes", "script/config.bytes", "atlas/common.png", "ui/win.prefab",
                                      "sound/bgm.ogg"}));
  EXPECT_EQ(manifest->GetAllDependencies("ui/win.prefab"),
            (std::vector<std::string>{"atlas/common.png", "sound/bgm.ogg"}));
  mb->Unload(true);

  // Script bundles decipher with the bundle key and open from memory.
  auto code = ea::Bundle::OpenMemory(ea::DecipherScriptBundle(Read("script/lua.bytes"), ea::BundleKey(), 0), "lua");
  // Asset names carry the extension from ext=.bytes instead of the source's .lua, and keep the
  // folders matched by the ** in the pattern.
  EXPECT_EQ(code->AllAssetNames(),
            (std::vector<std::string>{"Assets/Script/Lua/Launch.bytes", "Assets/Script/Lua/ui/Main.Window.bytes"}));
  EXPECT_EQ(std::dynamic_pointer_cast<ea::TextAsset>(code->LoadAsset("Assets/Script/Lua/Launch.bytes"))->text(),
            "return 'launch'\n");
  code->Unload(true);
  // The same call that opens the other bundles must throw here, which shows that a script bundle
  // is not stored in the plain layout.
  EXPECT_THROW(ea::Bundle::OpenFile(out / ea::HashedBundleName("script/config.bytes"), 8), ea::BundleError);

  // The version list names every file with its digest, size and flags.
  std::istringstream list(engine::io::ReadText(out / "2af72f100c356273d46284f6fd1dfc08.bytes"));
  std::string line;
  std::getline(list, line);
  EXPECT_EQ(line, "1000407,True");
  int lines = 0;
  bool sawBgm = false;
  while (std::getline(list, line)) {
    ++lines;
    // A line has five fields: file name, MD5 digest, size in bytes, the local flag and the level.
    // The map's "local level=2" comes out as "True,2". Digest and size are taken over the whole
    // file, leading bytes included.
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
    ASSERT_EQ(f.size(), 5u) << line;
    auto bytes = engine::io::ReadFile(out / f[0]);
    EXPECT_EQ(f[1], ea::Md5Hex(bytes)) << line;
    EXPECT_EQ(f[2], std::to_string(bytes.size())) << line;
    if (f[0] == ea::HashedBundleName("sound/bgm.ogg")) {
      sawBgm = true;
      EXPECT_EQ(f[3] + "," + f[4], "True,2");
    }
  }
  EXPECT_EQ(lines, 6);  // the manifest and five bundles
  EXPECT_TRUE(sawBgm);
}

TEST_F(RtpackTest, KeySettingAndSkinCopies) {
  RunResult r = Rtpack(Args("--skin Sk1n --set assets.bundle_key=abcdefghijklmnopqrstuvwxyz0123456"));
  ASSERT_EQ(r.status, 0) << r.output;
  auto plain = ea::DecipherScriptBundle(Read("script/lua.bytes"), "abcdefghijklmnopqrstuvwxyz0123456", 0);
  // Opening is the whole check: the bytes were deciphered with the key from the command line, not
  // with the default BundleKey().
  auto code = ea::Bundle::OpenMemory(plain, "lua");
  code->Unload(true);
  // Script bundles lie under the skin's names too, where the client fetches
  // them, but unscrambled; other bundles get copies scrambled with the skin key.
  EXPECT_EQ(engine::io::ReadFile(out / ea::HashedBundleName("Sk1nscript/lua.bytes")), Read("script/lua.bytes"));
  EXPECT_EQ(engine::io::ReadFile(out / ea::HashedBundleName("Sk1nscript/config.bytes")), Read("script/config.bytes"));
  auto skin = engine::io::ReadFile(out / ea::HashedBundleName("Sk1nui/win.prefab"));
  auto orig = Read("ui/win.prefab");
  ASSERT_EQ(skin.size(), orig.size());
  // XOR with the four key letters in turn gives back the plain file, leading bytes included. Byte
  // 5 uses "Sk1n"[1], the 'k'; the modulo 4 keeps the index off the literal's closing zero.
  for (std::size_t i = 0; i < skin.size(); ++i) ASSERT_EQ(skin[i] ^ "Sk1n"[i % 4], orig[i]) << i;
  ASSERT_TRUE(fs::exists(out / ea::HashedBundleName("Sk1nstreamingassets")));
  std::string skinList = engine::io::ReadText(out / ea::HashedBundleName("Sk1nVersion"));
  // The skin's list is stored under the skin's name, but its lines name the files by their plain
  // hashed names.
  EXPECT_NE(skinList.find(ea::HashedBundleName("ui/win.prefab") + ","), std::string::npos);
  // A sixth field of 1 marks a file that has a scrambled skin copy.
  EXPECT_NE(skinList.find(",False,0,1\n"), std::string::npos) << skinList;
  std::string lua = ea::HashedBundleName("script/lua.bytes");
  auto at = skinList.find(lua);
  ASSERT_NE(at, std::string::npos);
  // Takes the last eight characters of the script bundle's line. ",False,0" is exactly eight long,
  // so a line ending in ",False,0,1" would give "alse,0,1" and fail.
  EXPECT_EQ(skinList.substr(skinList.find('\n', at) - 8, 8), ",False,0") << "script bundles are not skin files";
}

TEST_F(RtpackTest, APlayerStartsFromASkinPackage) {
  // The script requires Config/Item, so its message appears only if the second script bundle was
  // found and deciphered too. Lua counts from 1, so item[2] of {1, 2} is 2.
  Put(src / "Assets/Script/Lua/Launch.lua",
      "local item = require 'Config/Item'\n"
      "function LaunchStart() print('skin package started, item ' .. item[2]) end\n"
      "function LaunchUpdate() end\nfunction LaunchLateUpdate() end\n"
      "TotalManager.GetInstance():OnLuaInitialization()\n");
  ASSERT_EQ(Rtpack(Args("--skin Sk1n")).status, 0);
  // The client finds the manifest and both script bundles under the skin's names only.
  for (const char* plain : {"streamingassets", "script/lua.bytes", "script/config.bytes"})
    fs::remove(out / ea::HashedBundleName(plain));
  rttest::TempDir data{"skindata"};
  RunResult r = RunProgram(RTSHELL_PATH, "--package " + out.string() + " --data " + data.path().string() +
                                             " --frames 30 --headless --set assets.skin_key=Sk1n");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("skin package started, item 2"), std::string::npos) << r.output;
}

TEST_F(RtpackTest, APlayerStopsWhenAFifoStandsInForAScriptBundle) {
  ASSERT_EQ(Rtpack(Args()).status, 0);
  const fs::path lua = out / ea::HashedBundleName("script/lua.bytes");
  fs::remove(lua);
  // Opening a FIFO for reading normally blocks until some process opens it for writing, and nobody
  // does so here.
  ASSERT_EQ(::mkfifo(lua.c_str(), 0600), 0);
  rttest::TempDir data{"fifodata"};
  // A read that waited for a writer would hold the player at its exit: the
  // time limit turns that into a failure here instead of a hung suite.
  RunResult r = RunProgram("timeout -k 5 20 " + std::string(RTSHELL_PATH),
                           "--package " + out.string() + " --data " + data.path().string() + " --frames 60 --headless");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(lua.string() + ">Cannot read file: not a regular file"), std::string::npos) << r.output;
}

TEST_F(RtpackTest, ErrorsNameTheMapLineOrTheFile) {
  struct Case {
    const char* extraMap;
    std::string expect;
  };
  // A full PNG signature with three bytes after it: the file is recognized as PNG but ends before
  // its first chunk is complete.
  engine::io::WriteFile(src / "Bad/Broken.png",
                        std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3});
  std::vector<Case> cases = {
      {"a/x = Nothing/*.txt\n", "map.txt:9: pattern Nothing/*.txt matches no file"},
      {"ui/win.prefab depends missing/b\n", "map.txt:9: bundle ui/win.prefab depends on missing/b"},
      {"sound/bgm.ogg depends ui/win.prefab\n",
       "map.txt:5: dependency cycle: ui/win.prefab -> sound/bgm.ogg -> ui/win.prefab"},
      {"x/broken.png = Bad/Broken.png\n", "map.txt:9: " + (src / "Bad/Broken.png").string() + ": bad PNG"},
      {"ui/win.prefab frobnicate x\n", "map.txt:9: unknown verb \"frobnicate\""},
      {"a/y = ../escape\n", "map.txt:9: pattern \"../escape\" leaves the source folder"},
      {"a/z = UI/Win.txt\n", "map.txt:9: UI/Win.txt is already in bundle ui/win.prefab"},
  };
  const std::string base = engine::io::ReadText(map);
  for (const auto& c : cases) {
    // Built from the saved base text, so the bad line of one case does not reach the next.
    Put(map, base + c.extraMap);
    RunResult r = Rtpack(Args());
    EXPECT_EQ(r.status, 1) << c.extraMap << r.output;
    EXPECT_NE(r.output.find(c.expect), std::string::npos) << c.extraMap << "\n" << r.output;
  }
}

TEST_F(RtpackTest, OutputNamesThatCollideAreRefusedNamingBoth) {
  struct Case {
    std::string extraMap, extraArgs, expect;
  };
  const std::string version = ea::HashedBundleName("Version");
  // Bundle names are folded to lower case before they are hashed, so VERSION and Version give one
  // file name. In the same way the skin key "ui/" before "win.prefab" spells ui/win.prefab, and
  // "VER" before "sion" spells Version.
  std::vector<Case> cases = {
      {"VERSION = Sound/bgm.ogg\n", "",
       "map.txt:3: bundle version and the version list \"Version\" would both be written to " + version},
      // The skin key joined to one bundle's name spells another bundle.
      {"win.prefab = Sound/bgm.ogg\n", "--skin ui/",
       "the skin copy of bundle win.prefab and bundle ui/win.prefab would both be written to " +
           ea::HashedBundleName("ui/win.prefab")},
      {"sion = Sound/bgm.ogg\n", "--skin VER",
       "the skin copy of bundle sion and the version list \"Version\" would both be written to " + version},
  };
  for (const auto& c : cases) {
    Put(map, "script/lua.bytes = Assets/Script/Lua/**/*.lua ext=.bytes\nui/win.prefab = UI/Win.txt\n" + c.extraMap);
    RunResult r = Rtpack(Args(c.extraArgs));
    EXPECT_EQ(r.status, 1) << c.extraMap << r.output;
    EXPECT_NE(r.output.find(c.expect), std::string::npos) << c.extraMap << "\n" << r.output;
    EXPECT_FALSE(fs::exists(out / version)) << "nothing is written";
  }
}

TEST_F(RtpackTest, AFailedRunLeavesThePreviousOutputAsItWas) {
  ASSERT_EQ(Rtpack(Args()).status, 0);
  // Keys the contents by file name, so one comparison finds changed bytes as well as files that
  // came or went.
  auto snapshot = [&] {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& f : fs::directory_iterator(out)) files[f.path().filename().string()] = engine::io::ReadFile(f);
    return files;
  };
  const auto before = snapshot();
  // A new source for the first bundle, and a damaged image in the last one:
  // the run fails only after it has built most bundles.
  Put(src / "Assets/Script/Lua/Launch.lua", "return 'changed'\n");
  engine::io::WriteFile(src / "Bad/Broken.png",
                        std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3});
  Put(map, engine::io::ReadText(map) + "x/broken.png = Bad/Broken.png\n");
  RunResult r = Rtpack(Args());
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(snapshot(), before) << "no file changed, none was added (temporary files included)";
}

TEST_F(RtpackTest, LinksLeadingOutsideTheSourceAreRefusedUnlessFollowed) {
  Put(dir.path() / "secret.txt", "outside");
  fs::create_symlink(dir.path() / "secret.txt", src / "UI/Secret.txt");
  // The link is a path of its own: UI/Win.txt is already in ui/win.prefab, yet its alias may go
  // into a second bundle without being refused as a duplicate.
  fs::create_symlink(src / "UI/Win.txt", src / "UI/Alias.txt");  // stays inside: packed
  Put(map, engine::io::ReadText(map) + "ui/secret.prefab = UI/Secret.txt\nui/alias.prefab = UI/Alias.txt\n");
  RunResult r = Rtpack(Args());
  EXPECT_EQ(r.status, 1) << r.output;
  // The message gives the target fully resolved, so the expectation needs canonical() in case the
  // temporary folder itself lies behind a link.
  EXPECT_NE(r.output.find((src / "UI/Secret.txt").string() + ": a symbolic link to " +
                          fs::canonical(dir.path() / "secret.txt").string() + ", outside the source folder"),
            std::string::npos)
      << r.output;
  // The link is refused before the version list is written, even though the other bundles are
  // fine.
  EXPECT_FALSE(fs::exists(out / ea::HashedBundleName("Version")));
  r = Rtpack(Args("--follow-links"));
  ASSERT_EQ(r.status, 0) << r.output;
  for (auto [bundle, text] : {std::pair{"ui/secret.prefab", "outside"}, std::pair{"ui/alias.prefab", "window"}}) {
    auto b = ea::Bundle::OpenFile(out / ea::HashedBundleName(bundle), 8);
    EXPECT_EQ(std::dynamic_pointer_cast<ea::TextAsset>(b->LoadAsset(b->AllAssetNames().front()))->text(), text);
    b->Unload(true);
  }
}

TEST_F(RtpackTest, BadNumbersOnTheCommandLineAreStatusTwo) {
  for (const char* bad : {"-r 99999999999999999999", "-r -5", "-r many"}) {
    // Args() cannot be used here because it already passes a valid -r. The three values are one
    // too large for an integer type of 64 bits, one negative and one that is no number; the
    // message names the long option although the short one was given.
    RunResult r = Rtpack("--source " + src.string() + " --map " + map.string() + " --out " + out.string() + " " + bad);
    EXPECT_EQ(r.status, 2) << bad << r.output;
    EXPECT_NE(r.output.find("--res-version"), std::string::npos) << bad << r.output;
    EXPECT_NE(r.output.find("--help"), std::string::npos) << r.output;
  }
}

TEST_F(RtpackTest, TemplatesScenesAndSpritesFromTheirSources) {
  // The nested object becomes a child of Dialog, and each "end" closes the innermost open object,
  // so the second one ends the root.
  Put(src / "UI/Dialog.prefab", "object Dialog\n  layer 5\n  object Close\n    active false\n  end\nend\n");
  engine::io::WriteFile(src / "Art/Icon.jpg.png", rttest::MakePng(3, 5));
  Put(src / "Scenes/L1.txt", "scene");
  Put(map,
      "ui/dialog.prefab = UI/Dialog.prefab\n"
      "art/icon.png = Art/Icon.jpg.png type=sprite\n"
      "scene/l1.scene = Scenes/L1.txt\n"
      "scene/l1.scene flags scene\n");
  RunResult r = Rtpack(Args());
  ASSERT_EQ(r.status, 0) << r.output;
  auto dialog = ea::Bundle::OpenFile(out / ea::HashedBundleName("ui/dialog.prefab"), 8);
  auto t = std::dynamic_pointer_cast<ea::Template>(dialog->LoadAsset("Dialog"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->root().layer, 5);
  ASSERT_EQ(t->root().children.size(), 1u);
  EXPECT_FALSE(t->root().children[0].active);
  dialog->Unload(true);
  auto icon = ea::Bundle::OpenFile(out / ea::HashedBundleName("art/icon.png"), 8);
  auto sprite = std::dynamic_pointer_cast<ea::Sprite>(icon->LoadAsset("Art/Icon.jpg.png"));
  ASSERT_TRUE(sprite);
  // type=sprite turns an image without a .sprites list into a single sprite that covers it whole,
  // here 3 by 5. The asset keeps the complete source name, double extension included.
  EXPECT_EQ(sprite->rect(), engine::Rect(0, 0, 3, 5));
  icon->Unload(true);
  auto scene = ea::Bundle::OpenFile(out / ea::HashedBundleName("scene/l1.scene"), 8);
  EXPECT_TRUE(scene->IsScene());
  // A scene bundle reports itself as a scene and lists no asset names, although a source file was
  // packed into it.
  EXPECT_TRUE(scene->AllAssetNames().empty());
  scene->Unload(true);

  // A template error names the source file and its line, after the map line.
  Put(src / "UI/Dialog.prefab", "object Dialog\n  layer five\nend\n");
  r = Rtpack(Args());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("map.txt:1: " + (src / "UI/Dialog.prefab").string() + ":2: expected a number"),
            std::string::npos)
      << r.output;
}

// A sprite list's border reaches a sliced image through a packed bundle.
TEST_F(RtpackTest, ASlicedImageOfAPackedAtlasSpriteSlicesAtItsBorder) {
  engine::io::WriteFile(src / "Art/Frames.png", rttest::MakePng(8, 8));
  // The four border numbers are left, bottom, right and top, in pixels of the sprite. They are all
  // tied to different edges below, so a swapped pair would move a slice line.
  Put(src / "Art/Frames.png.sprites", "frame 0 0 8 8 border 2 1 3 2\nplain 0 0 4 4\n");
  Put(map, "atlas/frames.png = Art/Frames.png\n");
  RunResult r = Rtpack(Args());
  ASSERT_EQ(r.status, 0) << r.output;
  auto bundle = ea::Bundle::OpenFile(out / ea::HashedBundleName("atlas/frames.png"), ea::kBundleFileOffset);
  auto sprites = bundle->LoadAllAssets(ea::AssetType::Sprite);
  // The type filter leaves out the atlas itself, so two assets come back instead of three.
  ASSERT_EQ(sprites.size(), 2u);
  auto frame = std::dynamic_pointer_cast<ea::Sprite>(sprites[0]);
  ASSERT_EQ(frame->name(), "frame");
  EXPECT_EQ(frame->border(), engine::Vector4(2, 1, 3, 2));

  engine::World world;
  auto* canvasGo = world.CreateGameObject("canvas");
  canvasGo->AddComponent<engine::RectTransform>();
  canvasGo->AddComponent<engine::Canvas>()->FitToScreen({800, 600});
  auto* go = world.CreateGameObject("img", canvasGo->transform());
  auto* rt = go->AddComponent<engine::RectTransform>();
  rt->set_sizeDelta({40, 40});
  auto* img = go->AddComponent<engine::Image>();
  img->set_sprite(frame);
  img->set_type(engine::Image::Type::Sliced);
  // The mesh is read after this call, which brings it up to date with the size, sprite and type
  // set above. The later changes to the image are followed by the same call.
  engine::CanvasUpdateRegistry::PerformUpdate();
  // Nine quads: the slice lines lie the border in from each edge, and the
  // inner UVs the border in from the sprite's edges.
  ASSERT_EQ(img->mesh().currentVertCount(), 36);
  std::set<float> xs, ys, us, vs;
  for (const auto& v : img->mesh().vertices()) {
    xs.insert(v.position.x), ys.insert(v.position.y);
    us.insert(v.uv0.x), vs.insert(v.uv0.y);
  }
  // The image is 40 wide around its centre, so x runs from -20 to 20: left border 2 gives -18,
  // right border 3 gives 17. In y, bottom 1 gives -19 and top 2 gives 18.
  EXPECT_EQ(xs, (std::set<float>{-20, -18, 17, 20}));
  EXPECT_EQ(ys, (std::set<float>{-20, -19, 18, 20}));
  // The sprite fills an 8 by 8 texture: 2/8 = 0.25 and (8 - 3)/8 = 0.625 across, 1/8 = 0.125 and
  // (8 - 2)/8 = 0.75 up. These values are exact in binary floating point, so the sets can be
  // compared directly.
  EXPECT_EQ(us, (std::set<float>{0, 0.25f, 0.625f, 1}));
  EXPECT_EQ(vs, (std::set<float>{0, 0.125f, 0.75f, 1}));
  // A border set on the image wins over the sprite's.
  img->set_border({});
  engine::CanvasUpdateRegistry::PerformUpdate();
  EXPECT_EQ(img->mesh().currentVertCount(), 4);

  // A sprite listed without a border has none.
  EXPECT_EQ(std::dynamic_pointer_cast<ea::Sprite>(sprites[1])->border(), engine::Vector4(0, 0, 0, 0));
  img->set_sprite(std::dynamic_pointer_cast<ea::Sprite>(sprites[1]));
  engine::CanvasUpdateRegistry::PerformUpdate();
  EXPECT_EQ(img->mesh().currentVertCount(), 4);
  // The objects go first and the registry runs once more, so the image is gone before the bundle
  // that its sprite came from is unloaded.
  world.Destroy(canvasGo);
  engine::CanvasUpdateRegistry::PerformUpdate();
  bundle->Unload(true);
}

std::string Text(const fs::path& file) { return engine::io::ReadText(file); }

// An old and a new build published into one tree, the difference between
// them and the check of folders against their lists.
TEST_F(RtpackTest, PublishesTwoBuildsAndDiffsAndVerifiesThem) {
  const fs::path oldPkg = out, newPkg = dir.path() / "new", tree = dir.path() / "tree";
  ASSERT_EQ(Rtpack(Args()).status, 0);
  // This is the one source that differs between the two builds. The checks below rely on the other
  // bundles coming out byte for byte the same from the second run.
  Put(src / "Sound/bgm.ogg", std::string(5000, 'n'));
  RunResult r =
      Rtpack("--source " + src.string() + " --map " + map.string() + " --out " + newPkg.string() + " -r 1000500 -q");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const fs::path& pkg : {oldPkg, newPkg}) {
    r = Rtpack("publish -q " + pkg.string() + " " + tree.string());
    ASSERT_EQ(r.status, 0) << r.output;
  }
  const std::string list = ea::HashedBundleName("Version");
  EXPECT_EQ(Text(tree / (list + "_1000407")), Text(oldPkg / list));
  EXPECT_EQ(Text(tree / (list + "_1000500")), Text(newPkg / list));
  // Every listed file of either build under <name>_<md5>, byte for byte.
  for (const fs::path& pkg : {oldPkg, newPkg}) {
    std::istringstream lines(Text(pkg / list));
    std::string line;
    // Skips the header, which holds the version and a flag, not a file.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
      const std::string name = line.substr(0, line.find(','));
      // An MD5 digest is 32 hex digits and starts right after the comma that ends the name.
      const std::string md5 = line.substr(name.size() + 1, 32);
      EXPECT_EQ(engine::io::ReadFile(tree / (name + "_" + md5)), engine::io::ReadFile(pkg / name)) << name;
    }
  }
  r = Rtpack("verify --served " + tree.string() + " " + tree.string());
  EXPECT_EQ(r.status, 0) << r.output;

  // Only the changed sound moves; a served tree gives its newest list.
  const std::string bgm = ea::HashedBundleName("sound/bgm.ogg");
  // The old side may be a package folder or a single list file inside the published tree; both
  // must give the same difference.
  for (const std::string& from : {oldPkg.string(), (tree / (list + "_1000407")).string()}) {
    r = Rtpack("diff " + from + " " + tree.string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.substr(0, r.output.find('\n') + 1),
              "+ " + bgm + " " + std::to_string(fs::file_size(newPkg / bgm)) + "\n")
        << r.output;
    // The total equals the size of the sound alone, so the manifest bundle must not have changed
    // either, although the version number did.
    EXPECT_NE(r.output.find("files to download, " + std::to_string(fs::file_size(newPkg / bgm)) + " bytes"),
              std::string::npos)
        << r.output;
  }

  // The old package against the new list fails on exactly the sound.
  const std::string win = ea::HashedBundleName("ui/win.prefab");
  // Each case damages its own copy of the new package, which is then checked against the list
  // inside that copy.
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> spoil;
    std::string expect;  // the line for the spoiled file
  } cases[] = {
      {"intact", [](const fs::path&) {}, ""},
      {"missing", [&](const fs::path& d) { fs::remove(d / win); }, win + ": missing"},
      {"cut", [&](const fs::path& d) { fs::resize_file(d / win, 3); }, win + ": 3 bytes, listed"},
      {"flipped",
       [&](const fs::path& d) {
         auto bytes = engine::io::ReadFile(d / win);
         bytes[bytes.size() / 2] ^= 1;
         engine::io::WriteFile(d / win, bytes);
       },
       win + ": md5 "},
  };
  for (const auto& c : cases) {
    const fs::path copy = dir.path() / ("verify-" + c.name);
    fs::copy(newPkg, copy);
    c.spoil(copy);
    r = Rtpack("verify " + copy.string() + " " + (copy / list).string());
    EXPECT_EQ(r.status, c.expect.empty() ? 0 : 1) << c.name << "\n" << r.output;
    if (!c.expect.empty()) {
      // Position 0 means that the complaint opens the output, with no other file reported before
      // it.
      EXPECT_EQ(r.output.find(c.expect), 0u) << c.name << "\n" << r.output;
    }
  }
  // The second argument is a folder here, and the list inside it is used.
  r = Rtpack("verify " + oldPkg.string() + " " + newPkg.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(bgm + ": "), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(win), std::string::npos) << r.output;
}

TEST_F(RtpackTest, PublishAndVerifyRefuseListsTheyCannotTrust) {
  ASSERT_EQ(Rtpack(Args()).status, 0);
  const std::string list = ea::HashedBundleName("Version");
  const fs::path tree = dir.path() / "tree";
  // A package whose file no longer matches its list is not published at all.
  const std::string bgm = ea::HashedBundleName("sound/bgm.ogg");
  auto bytes = engine::io::ReadFile(out / bgm);
  // Flipping the lowest bit of the last byte leaves the size as listed, so the refusal has to come
  // from the digest.
  bytes.back() ^= 1;
  engine::io::WriteFile(out / bgm, bytes);
  RunResult r = Rtpack("publish " + out.string() + " " + tree.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find((out / bgm).string() + ": md5 "), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(tree / (list + "_1000407")));

  struct Case {
    std::string text, message;
  } cases[] = {
      {"5,True\n../x,0123456789abcdef0123456789abcdef,1\n", "line 2: '../x' is not a plain file name"},
      {"5,True\na/b,0123456789abcdef0123456789abcdef,1\n", "'a/b' is not a plain file name"},
      {"5,maybe\n", "line 1: the header"},
      {"5,True\na,m\n", "line 2: a file line wants name, md5 and size"},
      {"5,True\na,m,-1\n", "size '-1'"},
      {"", "line 1: the header"},
  };
  for (const auto& c : cases) {
    Put(dir.path() / "bad.list", c.text);
    r = Rtpack("verify " + out.string() + " " + (dir.path() / "bad.list").string());
    EXPECT_EQ(r.status, 1) << c.text;
    // The message matters more than the status: a list that was accepted but named an absent file
    // would end with 1 as well.
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.text << "\n" << r.output;
  }
  // A missing second argument is a usage error, hence 2 and not 1.
  r = Rtpack("verify " + out.string());
  EXPECT_EQ(r.status, 2) << r.output;
}

// Needs no sources or map, so it does without the fixture.
TEST(RtpackHelpTest, HelpDocumentsTheMap) {
  RunResult r = Rtpack("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* s : {"--source", "--map", "--skin", "depends", "flags", "assets.bundle_key", "Version"}) {
    EXPECT_NE(r.output.find(s), std::string::npos) << s;
  }
}

}  // namespace
