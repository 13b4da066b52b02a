// Everything the scripts reach is listed and documented: lua/surface.txt
// holds the engine's names, shell/luaapi/surface.txt the shell's, each with
// its signature and meaning, and docs/script-api.md is generated from the
// same registration. The live registration must match all three.
#include "shell/luaapi/Surface.h"

#include "engine/io/Files.h"
#include "lua/engine/Engine.h"
#include "shell/launch/AssetDataPath.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {
// The list becomes a set, so line order and repeated lines in the file make no difference. Empty
// lines and lines starting with '#' are dropped. A file that cannot be opened records a failure
// but does not stop the test; the comparison then goes on with an empty set.
std::set<std::string> Listed(const std::filesystem::path& file) {
  std::set<std::string> out;
  std::ifstream in(file);
  EXPECT_TRUE(in) << "cannot read " << file;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.insert(line);
  return out;
}

// Binary mode keeps the line ends as they are on disk, so the comparison with the generated text
// is byte for byte. A file that cannot be opened reads as "" and shows up as a mismatch there.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Registers the engine's names alone, in a context of its own. The shell's names are therefore
// absent, and the writer can use this result to split the live registration into the two lists.
std::vector<std::string> EngineLines() {
  lua::bind::Context context;
  lua::engine::Register(context);
  std::vector<std::string> out;
  for (const auto& e : lua::engine::DocumentedSurface(context)) out.push_back(e.Line());
  return out;
}

// RT_WRITE_API=1 rewrites the shell's list and the reference (the engine
// list is rewritten by the same run, see below).
void WriteGenerated(const std::vector<std::string>& live, const std::set<std::string>& engineNames) {
  // Everything is written into the source tree, not the build directory, so a rewrite shows up as
  // a change to the checked-in files.
  const auto src = rttest::SourceDir();
  {
    std::ofstream f(src / "lua/surface.txt");
    f << "# Every engine name the scripts can reach through the binding layer (the shell's are in\n"
         "# shell/luaapi/surface.txt), one per line: \"<name> <kind> <signature> -- <meaning>\", sorted.\n"
         "# Generated from the live registration; tests/lua/engine and tests/shell/luaapi check it\n"
         "# both ways. After a binding change regenerate it (with docs/script-api.md) by\n"
         "#   RT_WRITE_API=1 build/main/tests/shell/luaapi/test_shell_luaapi\n"
         "# and review the diff: every added or removed line changes what scripts may use.\n";
    for (const auto& l : EngineLines()) f << l << "\n";
  }
  // This stream and the one for the reference are flushed and closed when the function returns, so
  // the caller can read the files back straight away.
  std::ofstream f(src / "shell/luaapi/surface.txt");
  f << "# The shell's names the scripts can reach (the engine's are in lua/surface.txt), one per\n"
       "# line: \"<name> <kind> <signature> -- <meaning>\", sorted. Generated from the live\n"
       "# registration and checked both ways by tests/shell/luaapi; after a binding change regenerate\n"
       "# this file, lua/surface.txt and docs/script-api.md with\n"
       "#   RT_WRITE_API=1 build/main/tests/shell/luaapi/test_shell_luaapi\n"
       "# and review the diff.\n";
  // The live lines hold the engine's names as well, and those already have a file. They are left
  // out by comparing whole lines, signature and meaning included, not just names.
  for (auto& l : live)
    if (!engineNames.count(l)) f << l << "\n";
  std::ofstream md(src / "docs/script-api.md");
  md << shell::luaapi::ApiMarkdown();
}

TEST(ShellSurfaceTest, SurfaceFilesMatchTheRegistration) {
  std::vector<std::string> live = shell::luaapi::ApiLines();
  // The rewrite comes before the files are read, so such a run checks what it has just written.
  // Only the variable's presence counts: RT_WRITE_API=0 rewrites too.
  if (std::getenv("RT_WRITE_API")) {
    auto engine = EngineLines();
    WriteGenerated(live, std::set<std::string>(engine.begin(), engine.end()));
  }
  std::set<std::string> engineNames = Listed(rttest::SourceDir() / "lua/surface.txt");
  std::set<std::string> listed = Listed(rttest::SourceDir() / "shell/luaapi/surface.txt");
  // The live registration covers engine and shell together, so the two files are joined before
  // comparing.
  listed.insert(engineNames.begin(), engineNames.end());
  std::set<std::string> registered(live.begin(), live.end());
  std::ostringstream missing, extra;
  // Differences are collected in both directions before anything is reported, so one run shows
  // them all. A changed signature appears twice: the new line as registered but not listed, the
  // old one as listed but not registered.
  for (auto& l : registered)
    if (!listed.count(l)) missing << "  " << l << "\n";
  for (auto& l : listed)
    if (!registered.count(l)) extra << "  " << l << "\n";
  EXPECT_EQ(missing.str(), "") << "registered but listed nowhere (RT_WRITE_API=1 regenerates the lists)";
  EXPECT_EQ(extra.str(), "") << "listed but not registered";
}

TEST(ShellSurfaceTest, EveryNameIsDocumentedAndTheReferenceIsCurrent) {
  lua::bind::Context context;
  shell::luaapi::Register(context);
  std::ostringstream undocumented;
  // A name is reported only if both texts are empty; a signature without a meaning, or the
  // reverse, passes.
  for (const auto& e : lua::engine::DocumentedSurface(context))
    if (e.meaning.empty() && e.signature.empty()) undocumented << "  " << e.name << " " << e.kind << "\n";
  EXPECT_EQ(undocumented.str(), "") << "registered without .Doc(signature, meaning)";
  // The reference is rewritten by the test above, not here. Running this test alone with
  // RT_WRITE_API=1 leaves the file as it is.
  EXPECT_EQ(ReadText(rttest::SourceDir() / "docs/script-api.md"), shell::luaapi::ApiMarkdown())
      << "docs/script-api.md is stale: RT_WRITE_API=1 build/main/tests/shell/luaapi/test_shell_luaapi";
}

TEST(ShellSurfaceTest, ListApiPrintsOneClassOrAll) {
  std::ostringstream one, all, none;
  ASSERT_TRUE(shell::luaapi::PrintApi(one, "ClientSocket"));
  // An empty class name selects everything, while an unknown one makes the call return false.
  EXPECT_TRUE(shell::luaapi::PrintApi(all, ""));
  EXPECT_FALSE(shell::luaapi::PrintApi(none, "NoSuchClass"));
  const std::string text = one.str();
  EXPECT_NE(text.find("ClientSocket.ProtoCount method (serial: int64) -- not a getter"), std::string::npos) << text;
  // Equal positions mean that the first mention of the name is its method entry. Two failed
  // searches would also compare equal, which the check before this one rules out.
  EXPECT_EQ(text.find("ClientSocket.ProtoCount method"), text.find("ClientSocket.ProtoCount"));
  EXPECT_EQ(text.find("SocketEncryption"), std::string::npos) << "another class leaked in";
  EXPECT_NE(all.str().find("Time.deltaTime static-property get"), std::string::npos);
  EXPECT_NE(all.str().find("EventUtils.EventWithInt function"), std::string::npos);
}

TEST(ShellSurfaceTest, ScriptsReadAndChangeTheBuildSettings) {
  lua::bind::Context context;
  shell::luaapi::Register(context);
  lua_State* L = context.L();
  // The script leaves three results: the status before the change, the status read back after it,
  // and a boolean about OS. Reading back through the script and then through the C++ statics shows
  // that both sides use the same storage.
  const char* code = R"(
    local before = AssetDataPath.ChannelStatus
    AssetDataPath.ChannelStatus = 14
    AssetDataPath.KeyMaJia = "skin_"
    return before, AssetDataPath.ChannelStatus, AssetDataPath.OS == OperatingSystem.Editor or AssetDataPath.OS ~= nil
  )";
  ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1);
  // With three results on the stack, -3 is the first one returned. The expected 1 is the status
  // before this test touches it, so a test that changes the setting has to put it back.
  EXPECT_EQ(lua_tointeger(L, -3), 1);
  EXPECT_EQ(lua_tointeger(L, -2), 14);
  EXPECT_TRUE(lua_toboolean(L, -1));
  EXPECT_EQ(shell::AssetDataPath::ChannelStatus, 14);
  EXPECT_EQ(shell::AssetDataPath::KeyMaJia, "skin_");
  // The settings are static and outlive the Lua context, so they are set back here for whatever
  // runs later in the same process.
  shell::AssetDataPath::ChannelStatus = 1;
  shell::AssetDataPath::KeyMaJia = "";
}
}  // namespace
