#pragma once
// Runs scripts/run-demo with this build's programs, its work files and
// results in a test's folder, and returns what it printed.
#include "tests/fixtures/TempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" char** environ;

namespace rttest {

// env: more "NAME=value " words for the script.
inline std::string RunDemo(const TempDir& out, int& exitStatus, const std::string& env = "") {
  std::string cmd = "cd '" + SourceDir().string() + "' && RT_APPS_DIR='" + RT_APPS_DIR + "' RT_DEMO_OUT='" +
                    out.path().string() + "' RT_DEMO_RESULTS='" + (out / "results").string() + "' DEMO_FRAMES=300 " +
                    env + " scripts/run-demo 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  int status = ::pclose(p);
  exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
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
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string output, line;
  char c;
  while (spawned == 0 && !found && ::read(out[0], &c, 1) == 1) {
    output += c;
    if (c != '\n') {
      line += c;
      continue;
    }
    found = line.rfind(until, 0) == 0;
    line.clear();
  }
  if (spawned == 0) {
    ::kill(pid, SIGTERM);
    while (::read(out[0], &c, 1) == 1) output += c;
    ::waitpid(pid, nullptr, 0);
  }
  ::close(out[0]);
  return output;
}

}  // namespace rttest
