#pragma once
// Runs scripts/run-demo with this build's programs, its work files and
// results in a test's folder, and returns what it printed.
#include "tests/fixtures/TempDir.h"
#include "tests/support/Spawn.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rttest {

// env: more "NAME=value " words for the script.
inline std::string RunDemo(const TempDir& out, int& exitStatus, const std::string& env = "") {
  std::string cmd = "cd '" + SourceDir().string() + "' && RT_APPS_DIR='" + RT_APPS_DIR + "' RT_DEMO_OUT='" +
                    out.path().string() + "' RT_DEMO_RESULTS='" + (out / "results").string() + "' DEMO_FRAMES=300 " +
                    env + " scripts/run-demo 2>&1";
  CommandResult r = RunCommand(cmd);
  exitStatus = r.status;
  return std::move(r.output);
}

inline std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program until it prints a line starting with `until` (or ends),
// then stops it with SIGTERM; returns its output and error output.
inline std::string RunUntil(std::vector<std::string> args, const std::string& until, bool& found) {
  found = false;
  const std::string program = args[0];
  const Spawned child = SpawnPiped(std::move(args));
  if (child.pid == 0) return "cannot start " + program;
  const int out = child.out;
  const pid_t pid = child.pid;
  std::string output, line;
  char c;
  while (!found && ::read(out, &c, 1) == 1) {
    output += c;
    if (c != '\n') {
      line += c;
      continue;
    }
    found = line.rfind(until, 0) == 0;
    line.clear();
  }
  ::kill(pid, SIGTERM);
  while (::read(out, &c, 1) == 1) output += c;
  ::waitpid(pid, nullptr, 0);
  ::close(out);
  return output;
}

}  // namespace rttest
