#pragma once
// A stand-in server run as a process of its own (rtserve http / rtserve
// game), so that its threads and descriptors are not counted with the test's.
// The port comes from its "listening ...:PORT" line; its stderr goes to a file.
#include "tests/support/Spawn.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rttest {

class ServerProcess {
 public:
  ServerProcess(const std::string& program, std::vector<std::string> args, const std::filesystem::path& log) {
    args.insert(args.begin(), program);
    const Spawned child = SpawnPiped(std::move(args), log.string());
    pid_ = child.pid;
    if (child.out < 0) return;
    char c;
    while (::read(child.out, &c, 1) == 1 && c != '\n') line_ += c;
    ::close(child.out);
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
