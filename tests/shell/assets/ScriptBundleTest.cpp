/*
 * Tests how GameUtils finds, deciphers and reads script modules. PutScripts writes the enciphered
 * config and code bundles into a folder, RunLoad awaits LoadABBytes, and Read or Error then asks
 * for a module by name. GameUtils keeps the open pair in static state, so a load stays in effect
 * until UnLoadABBytes or the next load. With IsScriptBundle off, the same calls work on plain
 * files below a root folder.
 */
#include "tests/shell/assets/AssetsFixture.h"

#include <sys/stat.h>

namespace rttest {
namespace {

using shell::ABDLManager;
using shell::GameUtils;
using Names = std::vector<std::string>;

const std::string kKey = "abcdefghijklmnopqrstuvwxyz0123456";

class ScriptBundleTest : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    // PutScripts enciphers with this same key, and it has to be set before LoadABBytes deciphers
    // anything.
    engine::Config::Set(ea::kBundleKeySetting, kKey);
  }
  // The launch text marks the copy, so a test can tell from the module alone whether the packaged
  // or the installed bundle was opened. Item exists in both bundles, under Config in one and
  // config in the other, to show which one a name reaches.
  void PutScripts(const fs::path& folder, const std::string& launch) {
    ea::BundleWriter config(ea::kConfigScriptBundle);
    config.Add("Assets/Script/Config/Item.bytes", ea::AssetType::Text, Bytes("return {1}"));
    ea::BundleWriter code(ea::kCodeScriptBundle);
    code.Add("Assets/Script/Lua/Launch.bytes", ea::AssetType::Text, Bytes(launch));
    code.Add("Assets/Script/Lua/config/Item.bytes", ea::AssetType::Text, Bytes("lower"));
    code.Add("Assets/Script/Lua/ui/Main.Window.bytes", ea::AssetType::Text, Bytes("window"));
    engine::io::WriteFile(folder / ABDLManager::GetStringByMd5(ea::kConfigScriptBundle),
                          ea::EncipherScriptBundle(config.Build(), kKey));
    engine::io::WriteFile(folder / ABDLManager::GetStringByMd5(ea::kCodeScriptBundle),
                          ea::EncipherScriptBundle(code.Build(), kKey));
  }
  void RunLoad() {
    // Tests call RunLoad more than once, so the flag of the run before must be cleared.
    done = false;
    auto run = [this]() -> engine::Routine {
      co_await GameUtils::LoadABBytes();
      done = true;
    };
    shell::AssetRoutines::Start(run());
    ASSERT_TRUE(PumpUntil([&] { return done; }));
  }
  static std::string Read(const std::string& module) {
    auto b = GameUtils::ReadAllBytesByBundle(module);
    return {b.begin(), b.end()};
  }
  static std::string Error(const std::string& module) {
    try {
      GameUtils::ReadAllBytesByBundle(module);
    } catch (const std::exception& e) {
      return e.what();
    }
    // A module that is found gives this text, so a comparison with an expected message fails
    // readably.
    return "no error";
  }
  bool done = false;
};

TEST_F(ScriptBundleTest, DecryptionVectors) {
  std::vector<std::uint8_t> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The first eight bytes are dropped and the key is applied from its index 8: 0x09 XOR 0x69, the
  // letter i, is 0x60.
  EXPECT_EQ(GameUtils::ABDecryption(nine, false), std::vector<std::uint8_t>{0x60});
  std::vector<std::uint8_t> skinned = {0x53, 0x6b, 0x31, 0x6e, 0,    0,    0,    0,    0,    0,   0,
                                       0,    0x1b, 0x0f, 0x1f, 0x19, 0x1f, 0x00, 0x4f, 0x41, 0x7b};
  shell::AssetDataPath::KeyMaJia = "Sk1n";
  // With the flag set, twelve bytes are dropped, but the key still starts at index 8: 0x1b XOR
  // 0x69 is 0x72, the r of "return". An input of just twelve bytes therefore gives an empty
  // result.
  auto plain = GameUtils::ABDecryption(skinned, true);
  EXPECT_EQ(std::string(plain.begin(), plain.end()), "return 1\n");
  EXPECT_TRUE(GameUtils::ABDecryption(std::vector<std::uint8_t>(12), true).empty());

  shell::AssetDataPath::KeyMaJia = "ab";
  std::vector<std::uint8_t> bytes = {0x10, 0x20, 0x30, 0x40, 0x50};
  // The key repeats over the data: 0x10 XOR 0x61 is 0x71, 0x20 XOR 0x62 is 0x42, and the third
  // byte uses 0x61 again.
  EXPECT_EQ(GameUtils::AbKey(bytes), (std::vector<std::uint8_t>{0x71, 0x42, 0x51, 0x22, 0x31}));
  // AbKey also changes its argument in place, so this second call undoes the first and brings the
  // original bytes back.
  GameUtils::AbKey(bytes);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50}));
  shell::AssetDataPath::KeyMaJia = "";
  EXPECT_EQ(GameUtils::AbKey(bytes), (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50}));  // no key: unchanged
  shell::AssetDataPath::KeyMaJia = "é";  // non-ASCII counts as '?'
  // XOR with zero gives the key byte itself, which makes the substitute visible.
  std::vector<std::uint8_t> one = {0};
  EXPECT_EQ(GameUtils::AbKey(one), std::vector<std::uint8_t>{'?'});
}

TEST_F(ScriptBundleTest, ModulesComeFromTheTwoBundlesUntilUnloaded) {
  PutScripts(sand, "return 'packaged'");
  RunLoad();
  EXPECT_TRUE(GameUtils::HaveCodeBundle);
  // A name that begins with "Config/" is looked up in the config bundle under
  // Assets/Script/Config; other names go to the code bundle under Assets/Script/Lua.
  EXPECT_EQ(Read("Config/Item"), "return {1}");
  EXPECT_EQ(Read("Launch"), "return 'packaged'");
  EXPECT_EQ(Read("config/Item"), "lower");  // "Config/" is case-sensitive
  EXPECT_EQ(Read("ui/Main.Window"), "window");
  EXPECT_EQ(Read("launch"), "return 'packaged'");  // asset paths ignore ASCII case
  EXPECT_EQ(Error("../secret"), "NotFind: Assets/Script/Lua/../secret.bytes");
  EXPECT_EQ(Error("Config/None"), "NotFind: Assets/Script/Config/None.bytes");

  // A second load while open closes the first pair instead of losing it.
  RunLoad();
  EXPECT_EQ(Read("Launch"), "return 'packaged'");
  // Two open bundles, not four, show that the first pair was closed.
  EXPECT_EQ(ea::Bundle::OpenBundleNames().size(), 2u);

  GameUtils::UnLoadABBytes();
  EXPECT_FALSE(GameUtils::HaveCodeBundle);
  EXPECT_EQ(Error("Launch"), "NotFind: Assets/Script/Lua/Launch.bytes");
  EXPECT_TRUE(ea::Bundle::OpenBundleNames().empty());
}

TEST_F(ScriptBundleTest, InstalledCopyWinsAndFailedFetchesAreLogged) {
  // Starts as true so that the check below proves the call cleared it.
  bool mj = true;
  const std::string lua = "a2fc31484c7b8a7ee13062cc36ae3847.bytes";
  EXPECT_EQ(GameUtils::GetWWWFullPathByMd5("script/lua.bytes", mj), sand.string() + "/" + lua);
  EXPECT_FALSE(mj);
  shell::AssetDataPath::KeyMaJia = "Skin1";
  EXPECT_EQ(GameUtils::GetWWWFullPathByMd5("script/lua.bytes", mj),
            sand.string() + "/008068003ddb32898e5fa79c7bfd5804.bytes");
  shell::AssetDataPath::KeyMaJia = "";

  // Nothing packaged: both failures are logged and nothing opens.
  RunLoad();
  EXPECT_TRUE(Logged("Rt.GameUtils.LoadABBytes:" + sand.string() + "/6cfd077259a3c49aad074251076276dd.bytes>"));
  EXPECT_TRUE(Logged("Rt.GameUtils.LoadABBytes:" + sand.string() + "/" + lua + ">"));
  EXPECT_EQ(GameUtils::CodeBundle, nullptr);
  EXPECT_EQ(Error("Launch"), "NotFind: Assets/Script/Lua/Launch.bytes");

  PutScripts(sand, "return 'packaged'");
  PutScripts(persistent, "return 'installed'");
  // The path is compared as text, so the double slash after the persistent folder is part of the
  // expected result.
  EXPECT_EQ(GameUtils::GetWWWFullPathByMd5("script/lua.bytes", mj), persistent.string() + "//" + lua);
  RunLoad();
  EXPECT_EQ(Read("Launch"), "return 'installed'");
}

// Only the code bundle has a bad installed copy, in three ways: too short, enciphered with another
// key, and not a regular file. Each must be logged, entered for repair and replaced by the
// packaged copy.
TEST_F(ScriptBundleTest, ADamagedInstalledScriptBundleFallsBackToThePackagedOne) {
  const std::string lua = ABDLManager::GetStringByMd5(ea::kCodeScriptBundle);
  ea::BundleWriter code(ea::kCodeScriptBundle);
  code.Add("Assets/Script/Lua/Launch.bytes", ea::AssetType::Text, Bytes("return 'installed'"));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> installed;  // empty: a FIFO
    std::string cause;
  };
  for (const Case& c : std::vector<Case>{
           {"short", Bytes("RTPK0"), persistent.string() + "//" + lua + ": a script bundle of 5 bytes is too short"},
           {"another key", ea::EncipherScriptBundle(code.Build(), "zyxwvutsrqponmlkjihgfedcba6543210"),
            "bad magic) at byte 0 (script bundles are enciphered with the setting assets.bundle_key: check that"},
           {"fifo", {}, "Cannot read file: not a regular file"},
       }) {
    // Closes the pair left open by the row before; otherwise Launch could be answered from it even
    // if this load opened nothing.
    GameUtils::UnLoadABBytes();
    engine::io::Settings::Default().SetString("RepairMD5", "");
    logs.clear();
    PutScripts(sand, "return 'packaged'");
    // The row before left a file here, and mkfifo fails when the path already exists.
    fs::remove(persistent / lua);
    if (c.installed.empty()) {
      ASSERT_EQ(::mkfifo((persistent / lua).c_str(), 0600), 0);
    } else {
      engine::io::WriteFile(persistent / lua, c.installed);
    }
    RunLoad();
    EXPECT_EQ(Read("Launch"), "return 'packaged'") << c.what;
    EXPECT_TRUE(Logged(c.cause)) << c.what;
    EXPECT_TRUE(Logged("the installed copy is damaged: reading the packaged one")) << c.what;
    EXPECT_EQ(Repair(), lua) << c.what;
    for (const auto& line : logs) EXPECT_EQ(line.find(kKey), std::string::npos) << "the key is never shown: " << line;
  }
}

// LoadABBytes lists the bytes files below the Lua and Config folders, and only listed paths can be
// read afterwards. That leaves out notes.txt for its extension and Assets/secret.bytes for its
// place.
TEST_F(ScriptBundleTest, DiskModeReadsOnlyListedFiles) {
  shell::AssetDataPath::IsScriptBundle = false;
  engine::Config::Set("assets.script_root", dir.path().string());
  engine::io::WriteFileAtomic(dir / "Assets/Script/Lua/Launch.bytes", std::string_view("disk"));
  engine::io::WriteFileAtomic(dir / "Assets/Script/Config/Sub/Item.bytes", std::string_view("cfg"));
  engine::io::WriteFileAtomic(dir / "Assets/Script/Lua/notes.txt", std::string_view("skip"));
  engine::io::WriteFileAtomic(dir / "Assets/secret.bytes", std::string_view("secret"));
  RunLoad();
  EXPECT_EQ(GameUtils::CodeFileName, Names{"Assets/Script/Lua/Launch.bytes"});
  EXPECT_EQ(GameUtils::ConfigFileName, Names{"Assets/Script/Config/Sub/Item.bytes"});
  EXPECT_EQ(Read("Launch"), "disk");
  EXPECT_EQ(Read("Config/Sub/Item"), "cfg");
  EXPECT_EQ(Error("launch"), "NotFind: Assets/Script/Lua/launch.bytes");  // exact on disk
  // This path does lead to an existing file, Assets/secret.bytes, but it is not in the list, so it
  // counts as not found.
  EXPECT_EQ(Error("../../secret"), "NotFind: Assets/Script/Lua/../../secret.bytes");
}

}  // namespace
}  // namespace rttest
