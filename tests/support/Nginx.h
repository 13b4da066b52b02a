#pragma once
// Debian's nginx as the update's real web server in tests and benchmarks:
// started as the current user with a configuration, pid, logs and temporary
// folders generated in a folder of its own, on a free 127.0.0.1 port, serving
// one folder over HTTP or over HTTPS with rtserve's test CA. Stopped (and its
// folder kept for a look) by the destructor; it also dies with the process
// that started it.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace rttest {

class Nginx {
 public:
  struct Options {
    std::filesystem::path root;  // the folder served at "/"
    bool https = false;          // TLS with a certificate of rtserve's test CA for 127.0.0.1
    int workers = 2;
  };

  // Why nginx cannot run here ("" when it can): the program is missing.
  // The path is /usr/sbin/nginx, or the environment's RT_NGINX.
  static std::string Missing();

  // home holds the configuration, logs and temporary folders (created).
  Nginx(const Options& options, const std::filesystem::path& home);
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  bool Running() const { return pid_ > 0; }
  // Why it did not start: nginx's own words from its error log.
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  std::string Url(std::string_view path = "") const;
  // The test CA's certificate (PEM) for the client's CA bundle setting.
  const std::filesystem::path& CaFile() const { return caFile_; }
  const std::filesystem::path& AccessLog() const { return accessLog_; }

  // GET requests per path (decoded, without the query) from the access log,
  // ranged ones included, whatever their answer.
  std::map<std::string, int> FetchCounts() const;

  // Fast shutdown; waits for it. Also done by the destructor.
  void Stop();

 private:
  bool Start(const Options& options, const std::filesystem::path& home);

  pid_t pid_ = 0;
  int port_ = 0;
  bool https_ = false;
  std::string error_;
  std::filesystem::path caFile_, accessLog_;
};

}  // namespace rttest

// In a test: skips it, saying why, when nginx is not installed.
#define RT_SKIP_WITHOUT_NGINX()                                                                \
  do {                                                                                         \
    if (const std::string why = ::rttest::Nginx::Missing(); !why.empty()) GTEST_SKIP() << why; \
  } while (0)
