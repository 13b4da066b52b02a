// Everything the scripts reach is listed: lua/surface.txt holds the engine's
// names, shell/luaapi/surface.txt the shell's. The live registration must
// match the two lists line for line, both ways.
#include "shell/luaapi/Surface.h"

#include "engine/io/Files.h"
#include "shell/launch/AssetDataPath.h"
#include "tests/fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {
std::set<std::string> Listed(const std::filesystem::path& file) {
  std::set<std::string> out;
  std::ifstream in(file);
  EXPECT_TRUE(in) << "cannot read " << file;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.insert(line);
  return out;
}

TEST(ShellSurfaceTest, SurfaceFilesMatchTheRegistration) {
  lua::bind::Context context;
  shell::luaapi::Register(context);
  std::vector<std::string> live = context.Surface();
  std::set<std::string> engineNames = Listed(rttest::SourceDir() / "lua/surface.txt");
  auto shellFile = rttest::SourceDir() / "shell/luaapi/surface.txt";
  if (const char* out = std::getenv("RT_WRITE_SURFACE")) {
    std::ofstream f(out);
    f << "# The shell's names the scripts can reach (the engine's are in lua/surface.txt), one per\n"
         "# line, sorted. tests/shell/luaapi checks both lists against the live registration; after a\n"
         "# binding change regenerate with\n"
         "#   RT_WRITE_SURFACE=$PWD/shell/luaapi/surface.txt build/main/tests/shell/luaapi/test_shell_luaapi\n"
         "# and review the diff.\n";
    for (auto& l : live)
      if (!engineNames.count(l)) f << l << "\n";
  }
  std::set<std::string> listed = Listed(shellFile);
  listed.insert(engineNames.begin(), engineNames.end());
  std::set<std::string> registered(live.begin(), live.end());
  std::ostringstream missing, extra;
  for (auto& l : registered)
    if (!listed.count(l)) missing << "  " << l << "\n";
  for (auto& l : listed)
    if (!registered.count(l)) extra << "  " << l << "\n";
  EXPECT_EQ(missing.str(), "") << "registered but listed nowhere";
  EXPECT_EQ(extra.str(), "") << "listed but not registered";
}

TEST(ShellSurfaceTest, ScriptsReadAndChangeTheBuildSettings) {
  lua::bind::Context context;
  shell::luaapi::Register(context);
  lua_State* L = context.L();
  const char* code = R"(
    local before = AssetDataPath.ChannelStatus
    AssetDataPath.ChannelStatus = 14
    AssetDataPath.KeyMaJia = "skin_"
    return before, AssetDataPath.ChannelStatus, AssetDataPath.OS == OperatingSystem.Editor or AssetDataPath.OS ~= nil
  )";
  ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1);
  EXPECT_EQ(lua_tointeger(L, -3), 1);
  EXPECT_EQ(lua_tointeger(L, -2), 14);
  EXPECT_TRUE(lua_toboolean(L, -1));
  EXPECT_EQ(shell::AssetDataPath::ChannelStatus, 14);
  EXPECT_EQ(shell::AssetDataPath::KeyMaJia, "skin_");
  shell::AssetDataPath::ChannelStatus = 1;
  shell::AssetDataPath::KeyMaJia = "";
}
}  // namespace
