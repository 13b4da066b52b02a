// The player run as a person runs it: from scripts on disk and from a folder
// without a game, checking what it prints and its exit status.
#include "engine/io/Files.h"
#include "engine/render/GraphicsDevice.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/Spawn.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
// The result of one finished run: stdout and stderr merged in output, and the exit status. The -1
// stands until a run has filled it in.
struct Outcome {
  std::string output;
  int status = -1;
};

// Runs the player to its end and returns what it printed. Both display variables are removed from
// its environment, so the "no display" row below gives the same answer on a desktop as on a build
// machine. args goes into the command line as it is, so any quoting is up to the caller.
Outcome Rtshell(const std::string& args) {
  Outcome r;
  rttest::CommandResult c =
      rttest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(RTSHELL_PATH) + " " + args + " 2>&1");
  r.output = std::move(c.output);
  r.status = c.status;
  return r;
}

TEST(RtshellTest, RunsLaunchFromScriptsOnDiskWithTheBuiltInModules) {
  rttest::TempDir scripts, data;
  namespace io = engine::io;
  // The script names map to these paths: "Proto/demo" is found below Assets/Script/Lua, while
  // "Config/Numbers" is found below Assets/Script, with ".bytes" added to both.
  io::WriteFileAtomic(scripts / "Assets/Script/Lua/Proto/demo.bytes", io::ReadFile(DEMO_DESCRIPTOR));
  io::WriteFileAtomic(scripts / "Assets/Script/Config/Numbers.bytes", std::string_view("return { answer = 42 }"));
  // Launch defines its global functions first and calls OnLuaInitialization as its last statement,
  // so they exist by the time the host starts calling them.
  io::WriteFileAtomic(scripts / "Assets/Script/Lua/Launch.bytes", std::string_view(R"(
    local json = require "rapidjson"
    local lpeg = require "lpeg"
    local protobuf = require "protobuf"
    local numbers = require "Config/Numbers"
    local updates = 0
    function LaunchStart()
      local digits = lpeg.C(lpeg.R("09")^1)
      protobuf.register_file("Proto/demo")
      local bytes = protobuf.encode("demo.Login", { account = "kim", level = numbers.answer })
      print("start " .. json.encode({ level = protobuf.decode("demo.Login", bytes).level }) .. " " ..
            digits:match("123abc"))
    end
    function LaunchUpdate() updates = updates + 1; print("update " .. updates) end
    function LaunchLateUpdate() end
    local self = TotalManager.GetInstance()
    self:OnLuaInitialization()
  )"));
  Outcome r = Rtshell("--scripts " + scripts.path().string() + " --data " + data.path().string() + " --frames 5");
  EXPECT_EQ(r.status, 0) << r.output;
  // The 42 comes from Numbers.bytes, goes through the protobuf encoder and decoder and is printed
  // as JSON, still as an integer. The 123 is the lpeg capture, which ends at the first non-digit
  // of "123abc".
  EXPECT_NE(r.output.find("start {\"level\":42} 123"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("update 5"), std::string::npos) << r.output;
  // Together with the check above, this pins the counter at five updates for five frames; one
  // extra update at startup or shutdown would fail here.
  EXPECT_EQ(r.output.find("update 6"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("stopped after 5 frames"), std::string::npos) << r.output;
}

// The scripts folder exists but is empty, so the options are accepted and the run fails later,
// with status 1. Status 2 is kept for refused options and 3 for --strict.
TEST(RtshellTest, AMissingLaunchStopsWithTheReasonAndAFailingStatus) {
  rttest::TempDir scripts, data;
  Outcome r = Rtshell("--scripts " + scripts.path().string() + " --data " + data.path().string() + " --frames 20");
  EXPECT_EQ(r.status, 1) << r.output;
  // The message names the folder by its absolute path, so the expected text is made absolute too.
  EXPECT_NE(r.output.find("NotFind: Assets/Script/Lua/Launch.bytes (no such file below the scripts folder " +
                          std::filesystem::absolute(scripts.path()).string() + ")"),
            std::string::npos)
      << r.output;
}

TEST(RtshellTest, BadOptionsAreRefusedWithStatusTwo) {
  rttest::TempDir dir;
  // One command line and a part of the message it must cause. The path rows use names below a
  // fresh temporary folder, so those folders cannot exist by accident.
  struct Row {
    std::string args, says;
  } rows[] = {
      {"--frames many", "--frames"},
      {"--package " + (dir / "missing").string(), "--package " + (dir / "missing").string() + ": no such folder"},
      {"--scripts " + (dir / "gone").string(), "--scripts " + (dir / "gone").string() + ": no such folder"},
      {"--set novalue", "--set novalue: expected key=value"},
      {"--window --headless", "--window and --headless exclude each other"},
      {"--capture " + dir.path().string() + " --capture-every 0", "--capture-every 0: must be at least 1"},
      // No display: the window cannot open, and the player says why.
      {"--window --scripts " + dir.path().string(), "--window: no display (DISPLAY is not set)"},
  };
  for (const Row& row : rows) {
    Outcome r = Rtshell(row.args);
    EXPECT_EQ(r.status, 2) << row.args << "\n" << r.output;
    EXPECT_NE(r.output.find(row.says), std::string::npos) << r.output;
  }
}

// Puts the source where the player looks for its first script, in a scripts folder or in a source
// folder that is packed later.
void WriteLaunch(const rttest::TempDir& scripts, std::string_view source) {
  engine::io::WriteFileAtomic(scripts / "Assets/Script/Lua/Launch.bytes", source);
}

TEST(RtshellTest, CaptureWritesEveryNthFrameAsAPngOfTheScreenSize) {
  rttest::TempDir scripts, data, out;
  WriteLaunch(scripts,
              "function LaunchStart() end\nfunction LaunchUpdate() end\nfunction LaunchLateUpdate() end\n"
              "TotalManager.GetInstance():OnLuaInitialization()\n");
  // The test leaves this folder uncreated, so the player has to make it before it writes the first
  // capture.
  const auto frames = out / "frames";
  Outcome r =
      Rtshell("--scripts " + scripts.path().string() + " --data " + data.path().string() + " --frames 5 --capture " +
              frames.string() + " --capture-every 2 --set render.width=96 --set render.height=40");
  // This must come before the status check: a machine without OpenGL cannot capture, and that
  // should skip the test, not fail it.
  if (r.output.find("--capture: no OpenGL") != std::string::npos) GTEST_SKIP() << r.output;
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(frames)) names.push_back(e.path().filename().string());
  // A directory iterator gives names in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  // Frames count from 1 and a capture falls on multiples of --capture-every: with 5 frames and a
  // step of 2 that is 2 and 4, and neither the first nor the last frame.
  EXPECT_EQ(names, (std::vector<std::string>{"frame-000002.png", "frame-000004.png"}));
  const engine::render::Image img = engine::render::ReadPng((frames / "frame-000004.png").string());
  EXPECT_EQ(img.width, 96);
  EXPECT_EQ(img.height, 40);
  EXPECT_EQ(img.At(50, 20), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));  // nothing drawn: the clear colour
}

// The script raises its error at update 5000, halfway through, so the full frame count in the
// output also shows that an error does not end the run, even under --strict.
TEST(RtshellTest, FastStrictRunsOfTenThousandFramesFailOnOneScriptError) {
  rttest::TempDir scripts, data;
  WriteLaunch(scripts, R"(
    local n = 0
    function LaunchUpdate() n = n + 1; if n == 5000 then error("one error") end end
    function LaunchLateUpdate() end
    TotalManager.GetInstance():OnLuaInitialization()
  )");
  // With 10000 frames, the 9999 after the first take 1/30 s each, which gives the 333.30 s
  // expected below.
  const std::string args =
      "--scripts " + scripts.path().string() + " --data " + data.path().string() + " --frames 10000";
  Outcome strict = Rtshell(args + " --fast --strict");
  EXPECT_EQ(strict.status, 3) << strict.output;
  EXPECT_NE(strict.output.find("rtshell: --strict: 1 error was logged"), std::string::npos) << strict.output;
  // Every frame after the first is one capped frame (1/30 s) of game time.
  EXPECT_NE(strict.output.find("stopped after 10000 frames (333.30 s of game time"), std::string::npos)
      << strict.output;
  // The same script without --strict: the error is still printed but the status is 0, so the
  // option decides the status and not the logging.
  Outcome lenient = Rtshell(args + " --fast");
  EXPECT_EQ(lenient.status, 0) << lenient.output;
  EXPECT_NE(lenient.output.find("one error"), std::string::npos) << lenient.output;
}

TEST(RtshellTest, SettingsAreListedAndUnknownOnesWarned) {
  Outcome list = Rtshell("--list-settings");
  EXPECT_EQ(list.status, 0);
  // The newline closing most of these entries pins the end of the value: "= 0\n" would not match a
  // line ending in "= 0.5". The two key entries check that a placeholder is listed in place of the
  // value.
  for (const char* line :
       {"frame_rate = 60\n    frame-rate cap of the first frame only", "server.game_ip = 127.0.0.1\n",
        "web.timeout_seconds = 0\n", "web.ca_bundle = (empty)\n", "assets.bundle_key = (built in, not shown)\n",
        "web.moderation.secret_key = (built in, not shown)\n"})
    EXPECT_NE(list.output.find(line), std::string::npos) << line << "\n" << list.output;

  // The second half sets one known name and one misspelt name in the same run, to show that the
  // warning picks out the right one.
  rttest::TempDir scripts, data;
  WriteLaunch(scripts,
              "function LaunchUpdate() end function LaunchLateUpdate() end "
              "TotalManager.GetInstance():OnLuaInitialization()");
  Outcome r = Rtshell("--scripts " + scripts.path().string() + " --data " + data.path().string() +
                      " --frames 1 --set frame_rate=20 --set fram_rate=20");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("warning: --set fram_rate=20: no part of rtshell reads the setting 'fram_rate'"),
            std::string::npos)
      << r.output;
  // The search includes the quotes because the warning puts the setting's name in them; a bare
  // frame_rate could appear elsewhere in the output without being a warning.
  EXPECT_EQ(r.output.find("'frame_rate'"), std::string::npos) << r.output;

  Outcome version = Rtshell("--version");
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match only at the start, so this checks that the output begins with
  // the program's name.
  EXPECT_EQ(version.output.rfind("rtshell ", 0), 0u) << version.output;
  EXPECT_NE(version.output.find("Lua 5.4"), std::string::npos) << version.output;
}

TEST(RtshellTest, APackageRunTooShortForTheBundlesSaysLaunchNeverRan) {
  rttest::TempDir source, package, data;
  WriteLaunch(source, "print('launch ran')");
  engine::io::WriteFileAtomic(source / "Assets/Script/Config/X.bytes", std::string_view("return {}"));
  // Each map line names a bundle and the pattern of source files that go into it, so Launch and
  // the config script end up in separate bundles.
  engine::io::WriteFileAtomic(source / "bundles.map",
                              std::string_view("script/lua.bytes = Assets/Script/Lua/**/*.bytes\n"
                                               "script/config.bytes = Assets/Script/Config/**/*.bytes\n"));
  std::string pack = std::string(RTPACK_PATH) + " --quiet --source " + source.path().string() + " --map " +
                     (source / "bundles.map").string() + " --out " + package.path().string();
  // Fatal on failure, because both runs below need the package this command writes.
  ASSERT_EQ(std::system(pack.c_str()), 0);
  const std::string args = "--package " + package.path().string() + " --data " + data.path().string();
  Outcome shortRun = Rtshell(args + " --frames 1");
  // Ending before Launch is reported in words but is not a failure: the status stays 0.
  EXPECT_EQ(shortRun.status, 0) << shortRun.output;
  EXPECT_NE(shortRun.output.find("rtshell: Launch never ran: the run ended after 1 frame while the host was still "
                                 "waiting for the script bundles; allow more --frames"),
            std::string::npos)
      << shortRun.output;
  Outcome longRun = Rtshell(args + " --frames 30");
  // The same package with 30 frames gets as far as Launch, so the notice must be gone.
  EXPECT_NE(longRun.output.find("launch ran"), std::string::npos) << longRun.output;
  EXPECT_EQ(longRun.output.find("never ran"), std::string::npos) << longRun.output;
}

// The player in a child process whose output goes to a file.
struct Child {
  // Stays -1 until Start stores the result of fork. Wait reaps this process, so it should be
  // called once per child.
  pid_t pid = -1;
  std::filesystem::path output;
  // Reads the whole file again on each call. A file that does not exist yet counts as empty
  // output, since the child may not have opened it when the parent first looks.
  std::string Output() const {
    std::error_code ec;
    return std::filesystem::exists(output, ec) ? std::string(engine::io::ReadText(output)) : std::string();
  }
  // Waits for the text in the output (false after a generous time).
  bool WaitFor(std::string_view text) const {
    // 6000 tries with 10 ms between them give about a minute.
    for (int i = 0; i < 6000; ++i) {
      if (Output().find(text) != std::string::npos) return true;
      ::usleep(10000);
    }
    return false;
  }
  // Exit status, or -1 when it does not end within a generous time (then killed).
  int Wait() {
    int st = 0;
    for (int i = 0; i < 6000; ++i) {
      // WNOHANG makes waitpid return 0 while the child still runs. A child killed by a signal has
      // no exit status and gives -1, so a status of 128 plus the signal means the process exited
      // by itself.
      if (::waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
    // By now the child has been killed and reaped by a blocking waitpid, so no process is left
    // behind.
    return -1;
  }
};

// Starts the player without waiting for it, so the test can signal it while it runs. The caller
// must call Wait to collect it.
Child Start(const std::string& args, const std::filesystem::path& output) {
  Child c;
  c.output = output;
  // exec replaces the shell with the player, so the pid from fork is the player's own and signals
  // sent to it do not stop at the shell.
  std::string cmd = "exec " + std::string(RTSHELL_PATH) + " " + args + " > " + output.string() + " 2>&1";
  c.pid = ::fork();
  // If the shell cannot be started, the child leaves with _exit, which skips the exit handlers and
  // buffered output copied from the test process.
  if (c.pid == 0) {
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return c;
}

TEST(RtshellTest, TerminationSignalsStopAPlayerWhoseScriptNeverReturns) {
  struct Row {
    // One script body that hangs and the message expected after the signal. The first two are
    // stopped from within the loop; the coroutine rows need the forced stop, reached by a timeout
    // in one and by a second signal in the other.
    const char* what;
    const char* update;  // never returns
    int signal;
    bool twice;
    const char* says;
  } rows[] = {
      {"a loop in LaunchUpdate", "while true do end", SIGTERM, false, "rtshell: stopped by SIGTERM"},
      {"a loop that catches every error", "while true do pcall(function() while true do end end) end", SIGINT, false,
       "rtshell: stopped by SIGINT"},
      {"a loop inside a coroutine", "coroutine.wrap(function() while true do end end)()", SIGTERM, false,
       "rtshell: not stopped a second after SIGTERM: stopping at once"},
      {"a second signal", "coroutine.wrap(function() while true do end end)()", SIGINT, true,
       "rtshell: second termination signal: stopping at once"},
  };
  // In each script update 1 does nothing, update 2 logs the marker and update 3 enters the row's
  // loop.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    rttest::TempDir scripts, data;
    // The logged error reaches stderr at once; the loop starts one frame later.
    WriteLaunch(scripts,
                std::string("local n = 0 function LaunchUpdate() n = n + 1 if n == 2 then error('looping next') "
                            "elseif n > 2 then ") +
                    row.update +
                    " end end function LaunchLateUpdate() end "
                    "TotalManager.GetInstance():OnLuaInitialization()");
    Child child = Start("--scripts " + scripts.path().string() + " --data " + data.path().string(), data / "out.txt");
    // Waiting for the marker shows that the script is running; the pause after it gives the next
    // update time to enter the loop before the signal arrives.
    ASSERT_TRUE(child.WaitFor("looping next")) << child.Output();
    ::usleep(300000);
    ::kill(child.pid, row.signal);
    // The second signal follows after 0.1 s, well inside the second after which the player would
    // give up by itself and print the other message.
    if (row.twice) {
      ::usleep(100000);  // two at once would merge into one
      ::kill(child.pid, row.signal);
    }
    // By shell convention the status is 128 plus the signal number: 143 for SIGTERM (15) and 130
    // for SIGINT (2).
    EXPECT_EQ(child.Wait(), 128 + row.signal) << child.Output();
    EXPECT_NE(child.Output().find(row.says), std::string::npos) << child.Output();
  }
}
}  // namespace
