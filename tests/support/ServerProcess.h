#pragma once
// A stand-in server run as a process of its own (rtserve http / rtserve
// game), so that its threads and descriptors are not counted with the test's.
// The port comes from its "listening ...:PORT" line; its stderr goes to a file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern "C" char** environ;

namespace rttest {

class ServerProcess {
 public:
  ServerProcess(const std::string& program, std::vector<std::string> args, const std::filesystem::path& log) {
    args.insert(args.begin(), program);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line_ += c;
    ::close(out[0]);
    const auto colon = line_.rfind(':');
    if (line_.starts_with("listening ") && colon != std::string::npos) port_ = std::stoi(line_.substr(colon + 1));
  }
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // SIGTERM, then waits; returns the exit code (-1 when killed otherwise).
  int Stop() {
    if (pid_ <= 0) return code_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code_;
  }
  int port() const { return port_; }                 // 0 when it did not start
  const std::string& line() const { return line_; }  // its first line

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  int code_ = -1;
  std::string line_;
};

}  // namespace rttest
