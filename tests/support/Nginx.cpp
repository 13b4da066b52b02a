/*
 * Runs a real nginx as a child process for tests. Start writes a complete configuration into the
 * home folder, forks, executes the program and waits until the port accepts a connection; the
 * constructor repeats this when the port was taken meanwhile. A positive pid_ marks a running
 * server, and Stop clears it. FetchCounts later reads the requests back from the access log, whose
 * format is set in Start.
 */
#include "tests/support/Nginx.h"

#include "apps/rtserve/servers/TestPki.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rttest {

namespace fs = std::filesystem;

namespace {

std::string Program() {
  // A variable that is set but empty counts as unset.
  const char* env = std::getenv("RT_NGINX");
  return env && *env ? env : "/usr/sbin/nginx";
}

// A port nothing listens on now (nginx binds it right after; a clash is
// retried with another).
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  // The port in the address is zero, so the kernel picks a free one and getsockname reads it back.
  // If either call fails, the result is 0.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

void WritePem(const fs::path& file, bool key) {
  const auto& pki = rtserve::TestPki::Get();
  FILE* f = std::fopen(file.c_str(), "w");
  if (!f) throw std::runtime_error(file.string() + ": cannot write");
  // The null cipher and password write the key unencrypted, so nginx can load it without asking
  // for a passphrase.
  const int ok = key ? PEM_write_PrivateKey(f, pki.Key(rtserve::CertKind::Good), nullptr, nullptr, 0, nullptr, nullptr)
                     : PEM_write_X509(f, pki.Cert(rtserve::CertKind::Good));
  std::fclose(f);
  if (!ok) throw std::runtime_error(file.string() + ": cannot write the PEM");
}

std::string Slurp(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string Nginx::Missing() {
  const std::string program = Program();
  if (::access(program.c_str(), X_OK) != 0) {
    return "nginx is not installed (" + program +
           "; Debian's nginx-light, see scripts/install-deps test, or set RT_NGINX)";
  }
  return "";
}

Nginx::Nginx(const Options& options, const fs::path& home) {
  https_ = options.https;
  // Each attempt picks a new port, so only a port clash is worth another try; other errors end the
  // loop at once. After a failure pid_ stays 0 and error_ holds the reason of the last attempt.
  for (int attempt = 0; attempt < 5 && !Start(options, home); ++attempt) {
    if (error_.find("Address already in use") == std::string::npos) break;
  }
}

Nginx::~Nginx() { Stop(); }

bool Nginx::Start(const Options& o, const fs::path& home) {
  error_.clear();
  fs::create_directories(home / "tmp");
  accessLog_ = home / "access.log";
  if (o.https) {
    caFile_ = home / "ca.pem";
    rtserve::TestPki::Get().WriteCa(caFile_);
    WritePem(home / "server.pem", false);
    WritePem(home / "server.key", true);
  }
  port_ = FreePort();
  // Made absolute because nginx would resolve relative paths against its own prefix, not this
  // process's working directory.
  const std::string h = fs::absolute(home).string();
  std::ostringstream conf;
  // Workers run as this process's user: the served folder and the logs are
  // private to it (nginx started as root would switch to "nobody").
  const passwd* me = getpwuid(geteuid());
  // In the foreground nginx stays the very process that was forked, so its pid can be waited for
  // and signalled.
  conf << "daemon off;\n";
  if (geteuid() == 0 && me) conf << "user " << me->pw_name << ";\n";
  // The log format has the four fields that FetchCounts reads, in that order; change both
  // together. The temporary folders lie under home because the built-in ones may not be writable
  // for this user.
  conf << "worker_processes " << o.workers << ";\n"
       << "pid " << h << "/nginx.pid;\n"
       << "error_log " << h << "/error.log warn;\n"
       << "events { worker_connections 1024; }\n"
       << "http {\n"
       << "  log_format fetches '$request_method $uri $status $body_bytes_sent';\n"
       << "  access_log " << h << "/access.log fetches;\n"
       << "  client_body_temp_path " << h << "/tmp/body;\n"
       << "  proxy_temp_path " << h << "/tmp/proxy;\n"
       << "  fastcgi_temp_path " << h << "/tmp/fastcgi;\n"
       << "  uwsgi_temp_path " << h << "/tmp/uwsgi;\n"
       << "  scgi_temp_path " << h << "/tmp/scgi;\n"
       << "  default_type application/octet-stream;\n"
       << "  sendfile on;\n"
       << "  tcp_nopush on;\n"
       << "  keepalive_requests 100000;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port_ << (o.https ? " ssl" : "") << ";\n";
  if (o.https) {
    conf << "    ssl_certificate " << h << "/server.pem;\n"
         << "    ssl_certificate_key " << h << "/server.key;\n";
  }
  conf << "    root " << fs::absolute(o.root).string() << ";\n"
       << "    location / { }\n"
       << "  }\n"
       << "}\n";
  // The temporary stream is flushed and closed at the end of this statement, before nginx reads
  // the file.
  std::ofstream(home / "nginx.conf") << conf.str();
  // Empties the log, so counts start at zero even when home is used again.
  std::ofstream(accessLog_, std::ios::trunc).close();

  const std::string program = Program();
  const std::string prefix = h + "/", confFile = h + "/nginx.conf", errorLog = h + "/error.log",
                    out = h + "/stderr.log";
  // The -e option covers errors raised before the configuration is read, which would otherwise go
  // to the built-in log path.
  std::vector<std::string> args = {program, "-p", prefix, "-c", confFile, "-e", errorLog};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until exec.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would come. A changed parent
    // pid reveals that case.
    if (getppid() != parent) _exit(127);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  if (pid < 0) {
    error_ = "nginx: cannot fork";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Reaps a child that has exited, so a bad configuration is reported at once instead of after
    // the full 10 s.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      error_ = "nginx exited: " + Slurp(home / "stderr.log") + Slurp(home / "error.log");
      return false;
    }
    if (Accepts(port_)) {
      pid_ = pid;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The wait after the kill collects the child, so no zombie is left behind.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  error_ = "nginx did not listen within 10 s: " + Slurp(home / "error.log");
  return false;
}

void Nginx::Stop() {
  // Makes a second call harmless, and keeps kill from getting pid 0, which would signal this whole
  // process group.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

std::string Nginx::Url(std::string_view path) const {
  // The path is appended as it stands, so it has to bring its own leading slash.
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::map<std::string, int> Nginx::FetchCounts() const {
  std::map<std::string, int> counts;
  std::ifstream in(accessLog_);
  std::string method, path, status, bytes;
  // A line such as "GET /a.bin 206 512" adds one to /a.bin; a HEAD line is read but not counted. A
  // log that cannot be opened gives an empty map.
  while (in >> method >> path >> status >> bytes) {
    if (method == "GET") ++counts[path];
  }
  return counts;
}

}  // namespace rttest
