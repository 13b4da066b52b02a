/*
 * Gives each test its own folders and points the update code's process-wide settings at them. A
 * test puts bytes into served_ through Serve, starts the object under test, then steps world with
 * RunUntil or RunFor on its own thread, because results are delivered in those frames. Afterwards
 * it reads the stored files, the panels and texts the window recorded, and the requests server_
 * saw. Nginx is a separate helper that runs a real server process for a test that wants one.
 */
#pragma once
// What the update's tests share: a runtime with a persistent folder, a real
// HTTP server on loopback serving a resource folder, a headless window that
// records, and helpers that build lists and run frames until a condition holds.
#include "engine/core/MainThread.h"
#include "engine/io/Digest.h"
#include "engine/io/Files.h"
#include "engine/io/Settings.h"
#include "engine/platform/Device.h"
#include "engine/web/WebRequest.h"
#include "shell/hotfix/HotFixVersion.h"
#include "shell/hotfix/UpdateWindow.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/ServerConfig.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/http/HttpFixture.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern "C" char** environ;

namespace hftest {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Bytes depend on the position, the name's length and its first character, so a test can rebuild
// what it expects. For "a", byte 0 is 13 + 97 = 110. q1.bytes and q2.bytes get equal bytes at
// equal size, so wrong content must be built from a name unlike the real one.
inline std::string Content(const std::string& name, std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + name.size() * 13 + name[0]) & 0xff);
  return s;
}

// Debian's nginx as an unprivileged process on a free loopback port, serving
// one folder (it answers range requests with 206).
class Nginx {
 public:
  explicit Nginx(const fs::path& root) : dir_("rt-nginx") {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    // Port 0 in the bind made the kernel choose a free port; this is the one it chose.
    port_ = ntohs(a.sin_port);
    ::close(s);
    fs::create_directories(dir_.path() / "logs");
    std::ofstream conf(dir_.path() / "nginx.conf");
    // Started by root, nginx's workers would drop to a user that cannot read the test's 0700 folders.
    if (::geteuid() == 0) conf << "user root;\n";
    // With daemon off the spawned child is nginx itself, so pid_ is the process that SIGTERM and
    // waitpid reach. All its writable paths lie in dir_, as an unprivileged process may not write
    // to the built-in ones.
    conf << "daemon off; pid " << (dir_.path() / "nginx.pid").string() << "; error_log "
         << (dir_.path() / "logs/error.log").string() << ";\nevents {}\nhttp {\n access_log off;\n"
         << " client_body_temp_path " << (dir_.path() / "cb").string() << "; proxy_temp_path "
         << (dir_.path() / "px").string() << "; fastcgi_temp_path " << (dir_.path() / "fc").string()
         << "; uwsgi_temp_path " << (dir_.path() / "uw").string() << "; scgi_temp_path "
         << (dir_.path() / "sc").string() << ";\n server { listen 127.0.0.1:" << port_ << "; root " << root.string()
         << "; }\n}\n";
    conf.close();
    std::string prog = "/usr/sbin/nginx", p = "-p", pv = dir_.path().string(), c = "-c",
                cv = (dir_.path() / "nginx.conf").string();
    char* argv[] = {prog.data(), p.data(), pv.data(), c.data(), cv.data(), nullptr};
    if (::posix_spawn(&pid_, prog.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    // Waits until the port accepts a connection, for at most 500 tries 10 ms apart, about five
    // seconds. A failed spawn leaves pid_ at 0 and skips this.
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      int t = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in b = a;
      bool up = ::connect(t, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
      ::close(t);
      if (up) break;
      std::this_thread::sleep_for(10ms);
    }
  }
  // The test for pid_ > 0 matters, since kill with pid 0 would signal the test's own process
  // group. Waiting reaps the child before dir_ is destroyed.
  ~Nginx() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  std::string Url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  bool Running() const { return pid_ > 0; }

 private:
  rttest::TempDir dir_;
  pid_t pid_ = 0;
  int port_ = 0;
};

class Fixture : public rttest::FreshRuntime {
 protected:
  Fixture() {
    engine::MainThread::BindCurrent();
    fs::create_directories(data_);
    fs::create_directories(served_);
    fs::create_directories(packaged_);
    shell::AssetDataPath::PersistentDataPath = data_.string() + "/";
    shell::AssetDataPath::StreamingAssetsPath = packaged_.string() + "/";
    shell::AssetDataPath::IsHotfixNow = false;
    shell::AssetDataPath::IsHotFix = true;
    shell::AssetDataPath::HotFixPlayAndDown = false;
    shell::AssetDataPath::KeyMaJia.clear();
    shell::AssetDataPath::ChannelStatus = 0;
    shell::ServerConfig::Resource = server_.Url("/res");
    shell::ServerConfig::Flags = false;
    engine::platform::Device::OverrideReachability(engine::platform::NetworkReachability::ReachableViaLocalAreaNetwork);
    engine::io::Settings::OpenDefault(dir_ / "settings.db");
    window_ = std::make_shared<shell::hotfix::HeadlessUpdateWindow>(nullptr);
    previous_ = shell::hotfix::UpdateWindow::Install(window_);
  }
  // The disk limit is lifted here too, because a failed ASSERT can end a test before its own
  // reset.
  ~Fixture() override {
    shell::hotfix::UpdateWindow::Install(previous_);
    engine::io::Settings::CloseDefault();
    engine::platform::Device::OverrideReachability(std::nullopt);
    engine::io::InjectDiskFullAfter(-1);
  }

  // A file served under its versioned name; returns its entry.
  shell::hotfix::HotFixFile Serve(const std::string& name, std::size_t size, int level = 0, bool local = false) {
    std::string bytes = Content(name, size);
    shell::hotfix::HotFixFile f{name, engine::io::Md5Hex(bytes), static_cast<std::int32_t>(size), local, level};
    // The MD5 is part of the path. Serving the same name and size again gives the same path and
    // bytes, which is how tests put a deleted or spoiled file right.
    engine::io::WriteFileAtomic(served_ / (name + "_" + f.MD5), bytes);
    return f;
  }

  // Runs frames (web results, posted work, routines) until pred holds.
  template <class Pred>
  bool RunUntil(Pred pred, std::chrono::milliseconds limit = 15s) {
    // The limit is real time, while each frame advances the world by a fixed 0.016 s. A condition
    // that already holds runs no frame; a timeout returns false, so callers must check the result.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      world.Step(0.016);
      if (tick) tick();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  void RunFor(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      world.Step(0.016);
      if (tick) tick();
      std::this_thread::sleep_for(1ms);
    }
  }
  std::function<void()> tick;  // more work for each frame

  std::string ReadData(const std::string& name) { return engine::io::ReadText(data_ / name); }
  bool HasData(const std::string& name) { return fs::exists(data_ / name); }
  std::vector<std::string> Fetched() {
    std::vector<std::string> out;
    for (auto& ex : server_.Requests())
      if (ex.path.starts_with("/res/")) out.push_back(ex.path.substr(5));
    return out;
  }

  // Must stay the first member: the paths and the server below are initialised from it, in order
  // of declaration.
  rttest::TempDir dir_{"rt-hotfix"};
  fs::path data_ = dir_ / "data";
  fs::path served_ = dir_ / "served" / "res";
  fs::path packaged_ = dir_ / "packaged";
  rttest::HttpFixture server_{{.root = dir_ / "served"}};
  std::shared_ptr<shell::hotfix::HeadlessUpdateWindow> window_;
  std::shared_ptr<shell::hotfix::UpdateWindow> previous_;
};

}  // namespace hftest
