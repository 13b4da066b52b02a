// rtserve as people run it: its options, its request log, the demo login.
#include "tests/fixtures/TempDir.h"
#include "tests/support/ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result {
  int code = -1;
  std::string output;
};

// Runs rtserve to its end; stdout and stderr together.
Result RunTool(const std::string& args) {
  Result r;
  FILE* p = popen((std::string(RTSERVE_PATH) + " " + args + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A running rtserve: its port from the "listening" line, stderr to a file.
struct Server : rttest::ServerProcess {
  Server(std::vector<std::string> args, const std::filesystem::path& log)
      : ServerProcess(RTSERVE_PATH, std::move(args), log) {}
};

int Dial(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads into got until it holds want bytes or the peer closed.
std::string ReadAll(int fd, std::size_t want, std::string got = {}) {
  char buf[4096];
  while (got.size() < want) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Rtserve, BadOptionValuesAreClearErrorsWithExitCodeTwo) {
  struct Case {
    std::string args, message;
  } cases[] = {
      {"game --port=abc", "--port"},
      {"game --port 70000", "--port"},
      {"game --scenario nope", "unknown scenario nope"},
      {"game --drop 5", "--drop wants MIN:MAX"},
      {"game --count -1", "--count"},
      {"game --bogus", "bogus"},
      {"http --port x", "--port"},
      {"nothing", "unknown command"},
  };
  for (const auto& c : cases) {
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.code, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
  }
  EXPECT_EQ(RunTool("game --help").code, 0);
}

TEST(Rtserve, GamePortsTakeBothSpellingsAndTheDemoLoginIsAnswered) {
  rttest::TempDir dir("rtserve");
  for (const auto& port : {std::vector<std::string>{"--port=0"}, std::vector<std::string>{"--port", "0"}}) {
    std::vector<std::string> args = {"game", "--scenario", "demo-login"};
    args.insert(args.end(), port.begin(), port.end());
    Server server(args, dir / "game.log");
    ASSERT_GT(server.port(), 0) << server.line();
    const int fd = Dial(server.port());
    ASSERT_GE(fd, 0);
    // demo.Login{account: "ann"} as protobuf writes it: field 1, length 3.
    const std::string body = std::string("\x0a\x03", 2) + "ann";
    std::string frame = {
        0, 0, 0, static_cast<char>(10 + body.size()), 0, 0, 0, 0, 0, 0, 0, 9, 0x03, static_cast<char>(0xe9)};
    frame += body;
    ASSERT_EQ(send(fd, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    const std::string head = ReadAll(fd, 14);
    ASSERT_GE(head.size(), 14u);
    const std::size_t length = (static_cast<unsigned char>(head[2]) << 8) | static_cast<unsigned char>(head[3]);
    const std::string whole = ReadAll(fd, 4 + length, head);
    ASSERT_EQ(whole.size(), 4 + length);
    EXPECT_EQ(head.substr(4, 8), std::string("\0\0\0\0\0\0\0\x09", 8)) << "the answer keeps the serial";
    EXPECT_EQ((static_cast<unsigned char>(head[12]) << 8) | static_cast<unsigned char>(head[13]), 1002);
    const std::string answer = whole.substr(14);
    // motd (field 2) first: result OK is proto3's default and not written.
    EXPECT_EQ(answer.substr(0, 14), std::string("\x12\x0c", 2) + "welcome, ann");
    close(fd);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_NE(Slurp(dir / "game.log").find("received serial 9 id 1001"), std::string::npos);
  }
}

TEST(Rtserve, HttpLogsEachRequestWithoutItsQuery) {
  rttest::TempDir dir("rtserve");
  std::filesystem::create_directories(dir / "root");
  std::ofstream(dir / "root" / "hello.txt") << "hello";
  Server server({"http", "--port", "0", "--root", (dir / "root").string()}, dir / "http.log");
  ASSERT_GT(server.port(), 0) << server.line();
  for (const char* request : {"GET /hello.txt?key=secret HTTP/1.0\r\n\r\n", "GET /missing HTTP/1.0\r\n\r\n"}) {
    const int fd = Dial(server.port());
    ASSERT_GE(fd, 0);
    send(fd, request, std::strlen(request), 0);
    ReadAll(fd, 1 << 20);
    close(fd);
  }
  EXPECT_EQ(server.Stop(), 0);
  const std::string log = Slurp(dir / "http.log");
  EXPECT_NE(log.find("http: GET /hello.txt 200 5 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("http: GET /missing 404 "), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

}  // namespace
