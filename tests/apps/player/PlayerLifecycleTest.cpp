// The player started and stopped many times in one process: each run makes a
// runtime and stopping it leaves no thread, descriptor or object behind (the
// sanitizer build checks memory at exit). Some runs make a web request and
// connect to a game server, so the runtime's web workers and network thread
// are started, used and joined.
#include "apps/rtshell/Player.h"
#include "engine/core/Object.h"
#include "engine/core/Runtime.h"
#include "engine/io/Files.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/FreshRuntime.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {
namespace io = engine::io;

// A game that starts, counts frames in Lua and keeps a value in the stored settings.
constexpr std::string_view kOfflineGame = R"(
    local json = require "rapidjson"
    local frames = 0
    function LaunchStart() end
    function LaunchUpdate() frames = frames + 1 end
    function LaunchLateUpdate() end
    TotalManager.GetInstance():OnLuaInitialization()
  )";

// A game that fetches a file over HTTP and has the game server echo a message,
// then quits. A wrong answer, a socket event other than "connected" or no
// answer in time is an error (the runs are --strict).
std::string OnlineGame(const std::string& url, int gamePort) {
  const std::string servers = "local url, port = \"" + url + "\", " + std::to_string(gamePort) + "\n";
  return servers + R"(
    local frames, answered, echoed, quitting = 0, false, false, false
    local web, socket
    function LaunchStart()
      web = PostWebRequest()
      web:PostWebForStr(url, "", "", function(text)
        if text ~= "pong" then error("web answer: " .. text) end
        answered = true
      end)
      socket = ClientSocket.GetInstance()
      socket:LuaDispatchEvent(function(serial, protoId, body)
        if protoId ~= 5 or body ~= "ping" then error("echo: " .. protoId .. " " .. body) end
        echoed = true
      end, function(code)
        if code ~= 0 then error("game socket event " .. code) end
        socket:Send(0, 5, "ping")
      end)
      ServerConfig.ChangeServerInfo("127.0.0.1", port)
      socket:Connect()
    end
    function LaunchUpdate()
      frames = frames + 1
      if answered and echoed and not quitting then
        quitting = true
        Application.Quit()
      elseif frames == 250 then
        error("no answer after 250 frames: web " .. tostring(answered) .. ", game " .. tostring(echoed))
      end
    end
    function LaunchLateUpdate() end
    TotalManager.GetInstance():OnLuaInitialization()
  )";
}

int CountLines(const std::filesystem::path& file, std::string_view text) {
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
  return n;
}

TEST(PlayerLifecycleTest, AHundredStartsAndStopsLeaveNoThreadDescriptorOrObject) {
  rttest::TempDir offline, online, data, served, logs;
  io::WriteFileAtomic(offline / "Assets/Script/Lua/Launch.bytes", kOfflineGame);
  io::WriteFileAtomic(served / "ping.txt", std::string_view("pong"));
  // The servers are processes of their own: their threads are not counted here.
  rttest::ServerProcess http(RTSERVE_PATH, {"http", "--port", "0", "--root", served.path().string()},
                             logs / "http.log");
  rttest::ServerProcess game(RTSERVE_PATH, {"game", "--port", "0", "--scenario", "echo"}, logs / "game.log");
  ASSERT_NE(http.port(), 0) << http.line();
  ASSERT_NE(game.port(), 0) << game.line();
  io::WriteFileAtomic(online / "Assets/Script/Lua/Launch.bytes",
                      OnlineGame("http://127.0.0.1:" + std::to_string(http.port()) + "/ping.txt", game.port()));

  rtshell::PlayerOptions options;
  options.package = offline.path();
  options.data = data.path();
  options.headless = true;
  options.strict = true;
  options.settings = {"frame_rate=0"};
  auto run = [&](bool withServers) {
    options.scripts = withServers ? online.path() : offline.path();
    options.frames = withServers ? 300 : 2;
    return rtshell::RunPlayer(options);
  };

  const int threads = rttest::ThreadCount();
  const int descriptors = rttest::DescriptorCount();
  const std::size_t objects = engine::Object::LiveCount();
  int onlineRuns = 0;
  for (int i = 0; i <= 100; ++i) {
    const bool withServers = i % 10 == 0;
    onlineRuns += withServers;
    ASSERT_EQ(run(withServers), 0) << "run " << i;
    ASSERT_FALSE(engine::Runtime::HasExplicit()) << "run " << i;
    ASSERT_EQ(rttest::ThreadCountSettled(threads), threads) << "run " << i;
    ASSERT_EQ(rttest::DescriptorCount(), descriptors) << "run " << i;
  }
  EXPECT_EQ(engine::Object::LiveCount(), objects);
  EXPECT_EQ(http.Stop(), 0);
  EXPECT_EQ(CountLines(logs / "http.log", "GET /ping.txt 200"), onlineRuns);
}
}  // namespace
