#pragma once
// Starts a program with its standard output on a pipe the caller reads, or
// runs a shell command to its end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" char** environ;

namespace rttest {

struct Spawned {
  pid_t pid = 0;  // 0 when it could not start
  int out = -1;   // its standard output; the caller closes it
};

// args[0] is the program's path. Standard error goes to `errorTo` (created or
// emptied), or to the same pipe when it is empty.
inline Spawned SpawnPiped(std::vector<std::string> args, const std::string& errorTo = "") {
  Spawned s;
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return s;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  if (errorTo.empty())
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, errorTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&s.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) s.pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (s.pid == 0) {
    ::close(pipe[0]);
    return s;
  }
  s.out = pipe[0];
  return s;
}

struct CommandResult {
  std::string output;  // its standard output (a command may send its errors there with 2>&1)
  int status = -1;     // the exit status; -1 when it did not exit normally or could not start
};

// Runs `cmd` through the shell and waits for its end.
inline CommandResult RunCommand(const std::string& cmd) {
  CommandResult r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) {
    r.output = "cannot run: " + cmd;
    return r;
  }
  char buf[65536];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace rttest
