/*
 * Pins down how bundle names and script bundles are turned into their stored form, and how loose
 * assets are found in a package folder. The name and cipher tests compare against fixed vectors,
 * so a change that would make existing files unreadable shows up even if both directions still
 * agree. The folder tests build a small tree for each test, with a symbolic link leading out of
 * it, then load by path without extension. Sprite lists are written as text next to their image,
 * read directly, and in some tests read again through the folder loader.
 */
#include "engine/assets/BundleNames.h"
#include "engine/assets/Resources.h"
#include "engine/core/Config.h"
#include "engine/io/Files.h"
#include "tests/engine/assets/TestImages.h"
#include "tests/fixtures/TempDir.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

namespace ea = engine::assets;
namespace fs = std::filesystem;

namespace {

TEST(BundleNamesTest, HashedNamesFoldAsciiCase) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : std::vector<Case>{
           {"streamingassets", "71ae0a284749df01572fc42bdf11869e.bytes"},
           {"Version", "2af72f100c356273d46284f6fd1dfc08.bytes"},
           {"script/config.bytes", "6cfd077259a3c49aad074251076276dd.bytes"},
           {"script/lua.bytes", "a2fc31484c7b8a7ee13062cc36ae3847.bytes"},
           {"Sound/BGM.prefab", "f2395b029adfb9e43520369eff63fa71.bytes"},
           {"Skin1streamingassets", "1a8867141a43f8a1353babfa0dca4a9e.bytes"},
           {"", "d41d8cd98f00b204e9800998ecf8427e.bytes"},
       }) {
    // The case is folded before hashing, so Version and version would get the same file name. The
    // digest is followed by the .bytes ending.
    EXPECT_EQ(ea::HashedBundleName(c.in), c.out) << c.in;
  }
  // The capital letter outside ASCII keeps its own bytes. Folding it by locale or Unicode rules
  // would change the digest and the file would no longer be found.
  EXPECT_EQ(ea::LowMd5("Ä/x.prefab"), "f462d7bc88b6c4764778c17f46a34b8a");  // ASCII folding only
}

TEST(BundleNamesTest, BundleKeyIsASettingWithTheBuildDefault) {
  engine::Runtime runtime(rttest::QuietOptions(false));  // the setting goes with it
  std::string def = ea::BundleKey();
  EXPECT_EQ(def.size(), 33u);
  for (char c : def) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << c;
  // The new value is used by the very next call, with no restart or reload, and it may have
  // another length than the default.
  engine::Config::Set(ea::kBundleKeySetting, "ab");
  EXPECT_EQ(ea::BundleKey(), "ab");
}

TEST(BundleNamesTest, XorMatchesTheBytewiseRuleAtEveryLength) {
  const std::string key = "abcdefghijklmnopqrstuvwxyz0123456";
  // The key has 33 characters and 1056 is 32 * 33, so the sizes around it test the step from whole
  // key repeats to a remainder. 0 and 1 cover the smallest input.
  for (std::size_t n : {0, 1, 7, 33, 1055, 1056, 1057, 5000}) {
    std::vector<std::uint8_t> in(n);
    for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<std::uint8_t>(i * 31 + 7);
    std::vector<std::uint8_t> out(n);
    ea::XorWithKey(in, out, key, 8);
    // The last argument is where in the key to start. Byte 0 is combined with key[8], and byte 25
    // wraps round to key[0].
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], in[i] ^ key[(i + 8) % 33]) << n << " " << i;
  }
}

TEST(BundleNamesTest, ScriptBundleCipherVectors) {
  const std::string key = "abcdefghijklmnopqrstuvwxyz0123456";
  std::vector<std::uint8_t> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The first 8 bytes are dropped, and the key is indexed by position counted with them. The one
  // byte left is 9 ^ key[8], which is 0x09 ^ 0x69 = 0x60.
  EXPECT_EQ(ea::DecipherScriptBundle(nine, key, 0), std::vector<std::uint8_t>{0x60});
  std::vector<std::uint8_t> ret = {0, 0, 0, 0, 0, 0, 0, 0, 0x1b, 0x0f, 0x1f, 0x19, 0x1f, 0x00, 0x4f, 0x41, 0x7b};
  auto plain = ea::DecipherScriptBundle(ret, key, 0);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "return 1\n");
  std::vector<std::uint8_t> skinned = {0x53, 0x6b, 0x31, 0x6e};
  skinned.insert(skinned.end(), ret.begin(), ret.end());
  // The 4 extra bytes in front are skipped before anything else, and key positions count from
  // after them. That is why the same stored bytes give the same text as above.
  plain = ea::DecipherScriptBundle(skinned, key, 4);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "return 1\n");
  EXPECT_TRUE(ea::DecipherScriptBundle(std::vector<std::uint8_t>(8), key, 0).empty());
  // 13 bytes less 5 skipped and 8 dropped leave nothing. Input too short for either step gives an
  // empty result, not an error, and the sizes must not wrap below zero.
  EXPECT_TRUE(ea::DecipherScriptBundle(std::vector<std::uint8_t>(13), key, 5).empty());
  EXPECT_TRUE(ea::DecipherScriptBundle({}, key, 5).empty());
  // Deciphering in place gives the same bytes (sizes past the pieces it
  // works in, and uneven ones).
  for (std::size_t n : {0, 8, 9, 13, 100, 5000, 8 + 8448, 8 + 8448 * 3 + 77, 100003}) {
    for (std::size_t skip : {0, 4, 5}) {
      std::vector<std::uint8_t> file(n);
      for (std::size_t i = 0; i < n; ++i) file[i] = static_cast<std::uint8_t>(i * 7);
      EXPECT_EQ(ea::DecipherScriptBundleInPlace(file, key, skip), ea::DecipherScriptBundle(file, key, skip)) << n;
    }
  }
  // Enciphering is the inverse, with the leading bytes in front.
  std::vector<std::uint8_t> text = {'r', 'e', 't', 'u', 'r', 'n', ' ', '1', '\n'};
  EXPECT_EQ(ea::DecipherScriptBundle(ea::EncipherScriptBundle(text, key), key, 0), text);
  auto stored = ea::EncipherScriptBundle(text, key);
  // Compared from byte 8 on, because the leading bytes are dropped when reading and their content
  // is not fixed by this test.
  EXPECT_EQ(std::vector<std::uint8_t>(ret.begin() + 8, ret.end()),
            std::vector<std::uint8_t>(stored.begin() + 8, stored.end()));
}

// Builds a fresh tree for each test. The two temporary folders are separate, and the link inside
// the package points at the outside one.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "CSWindow" / "Prefabs");
    engine::io::WriteFile(root / "CSWindow" / "Prefabs" / "Notice.txt", std::vector<std::uint8_t>{'h', 'i'});
    fs::create_directories(root / "Icons");
    engine::io::WriteFile(root / "Icons" / "Star.png", rttest::MakePng(4, 4));
    engine::io::WriteFileAtomic(root / "Icons" / "Star.png.sprites",
                                std::string_view("left 0 0 2 4\nright 2 0 2 4 0 0\n"));
    engine::io::WriteFile(root / "Icons" / "Moon.png", rttest::MakePng(2, 2));
    engine::io::WriteFile(outside.path() / "secret.txt", std::vector<std::uint8_t>{'s'});
    fs::create_symlink(outside.path(), root / "link");
  }
  rttest::TempDir dir{"resources"};
  rttest::TempDir outside{"outside"};
  // Must stay declared after dir, since members are initialised in order and this one uses its
  // path.
  fs::path root = dir.path() / "pkg";
};

TEST_F(ResourcesTest, LoadsByPathWithoutExtensionIgnoringCase) {
  ea::Resources res(root);
  auto text = std::dynamic_pointer_cast<ea::TextAsset>(res.Load("cswindow/prefabs/notice"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "hi");
  EXPECT_EQ(res.Load("cswindow/prefabs/missing"), nullptr);
  auto star = res.LoadAll("icons/star");
  ASSERT_EQ(star.size(), 3u);  // the atlas, then its sprites
  EXPECT_EQ(star[0]->type(), ea::AssetType::Atlas);
  EXPECT_EQ(star[2]->name(), "right");
  auto folder = res.LoadAll("icons");
  // The .sprites list is not an asset of its own; it only turns Star from a plain texture into an
  // atlas.
  EXPECT_EQ(folder.size(), 4u);  // Moon, then Star and its two sprites
  EXPECT_EQ(folder[0]->name(), "Moon");
}

TEST_F(ResourcesTest, NothingOutsideThePackageFolderLoads) {
  ea::Resources res(root);
  // The file behind the link does exist, so null there means refused, not absent. The path that
  // climbs out and comes back would end at the real Moon image and is refused all the same.
  for (const char* p : {"../outside/secret", "/etc/passwd", "link/secret", "icons/../../pkg/icons/moon", ""}) {
    EXPECT_EQ(res.Load(p), nullptr) << p;
    EXPECT_TRUE(res.LoadAll(p).empty()) << p;
  }
}

TEST_F(ResourcesTest, SpriteListNamesPivotAndBorderOptionally) {
  engine::io::WriteFileAtomic(root / "Icons" / "Star.png.sprites",
                              std::string_view("plain 0 0 4 4\n"
                                               "pivoted 0 0 4 4 0 1\n"
                                               "framed 0 0 4 4 border 1 2 1 0.5  # a sliced frame\n"
                                               "both 0 0 4 4 1 0 border 1 1 1 1\n"));
  // The numbers after the rect are optional: two give the pivot, and the word border announces
  // four more. The pivot defaults to the centre, the border to zero, and text after # is ignored.
  auto list = ea::ReadSpriteList(root / "Icons" / "Star.png.sprites");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].pivot, engine::Vector2(0.5f, 0.5f));
  EXPECT_EQ(list[0].border, engine::Vector4(0, 0, 0, 0));
  EXPECT_EQ(list[1].pivot, engine::Vector2(0, 1));
  EXPECT_EQ(list[2].pivot, engine::Vector2(0.5f, 0.5f));
  EXPECT_EQ(list[2].border, engine::Vector4(1, 2, 1, 0.5f));
  EXPECT_EQ(list[3].pivot, engine::Vector2(1, 0));
  EXPECT_EQ(list[3].border, engine::Vector4(1, 1, 1, 1));
  // Loaded from the folder, the sprite keeps its border.
  auto star = ea::Resources(root).LoadAll("icons/star");
  ASSERT_EQ(star.size(), 5u);
  // Index 3 is the third sprite, framed, because the atlas itself takes index 0.
  EXPECT_EQ(std::dynamic_pointer_cast<ea::Sprite>(star[3])->border(), engine::Vector4(1, 2, 1, 0.5f));
}

TEST_F(ResourcesTest, SpriteListErrorsNameFileAndLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"bad 0 0\n", "expected"},
      {"p 0 0 1 1 0.5\n", "pivot needs two numbers"},
      {"b 0 0 1 1 border 1 1 1\n", "border needs four numbers"},
      {"b 0 0 1 1 0 0 border 1 1 1 1 more\n", "unexpected more"},
      {"b 0 0 1 1 left\n", "unexpected left"},
  };
  for (auto [line, why] : cases) {
    // A good line goes first, so the reported line number must be 2. A reader that always said 1,
    // or counted from 0, would fail.
    engine::io::WriteFileAtomic(root / "Icons" / "Star.png.sprites", "ok 0 0 1 1\n" + std::string(line));
    try {
      ea::ReadSpriteList(root / "Icons" / "Star.png.sprites");
      ADD_FAILURE() << line;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("Star.png.sprites:2: ") + why), std::string::npos) << e.what();
    }
  }
}

}  // namespace
