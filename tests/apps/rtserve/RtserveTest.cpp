// rtserve as people run it: its options, its request log, the demo login.
#include "tests/fixtures/TempDir.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Spawn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs rtserve both as a command that ends by itself and as a server on a port it picks, and talks
// to it over plain loopback sockets. RunTool() covers the option errors; for the rest a Server is
// started, Dial() connects, and ReadAll() or Fetch() collects the raw answer for comparison with
// bytes computed here. Where a log is checked, the server is stopped first, so that what it wrote
// is complete. The HTTP tests send HTTP/1.0 requests and take the closed connection as the end of
// the answer.
struct Result {
  int code = -1;
  std::string output;
};

// Runs rtserve to its end; stdout and stderr together.
Result RunTool(const std::string& args) {
  Result r;
  rttest::CommandResult c = rttest::RunCommand(std::string(RTSERVE_PATH) + " " + args + " 2>&1");
  r.output = std::move(c.output);
  r.code = c.status;
  return r;
}

// A running rtserve: its port from the "listening" line, stderr to a file.
struct Server : rttest::ServerProcess {
  Server(std::vector<std::string> args, const std::filesystem::path& log)
      : ServerProcess(RTSERVE_PATH, std::move(args), log) {}
};

// Returns a connected socket that the caller must close, or -1 after closing it itself when the
// connection fails.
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
  // A wrong value must end the program before it starts to serve; otherwise RunTool would wait for
  // a server that keeps running.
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
      {"http --fault /x:bogus", "unknown fault knob 'bogus'"},
      {"http --fault nocolon", "PATTERN:KNOBS"},
      {"http --fault /x:percent=101", "fault knob percent"},
      {"http --fault /x:cut=-3", "fault knob cut"},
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
    // The header is 14 bytes, high bytes first: a 4-byte length, an 8-byte serial and a 2-byte
    // message id. The length does not count itself: 8 + 2 + 5 body bytes = 15. The serial is 9 and
    // the id 0x03e9 = 1001.
    std::string frame = {
        0, 0, 0, static_cast<char>(10 + body.size()), 0, 0, 0, 0, 0, 0, 0, 9, 0x03, static_cast<char>(0xe9)};
    frame += body;
    ASSERT_EQ(send(fd, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    const std::string head = ReadAll(fd, 14);
    ASSERT_GE(head.size(), 14u);
    // Uses the low two bytes of the length, enough for an answer shorter than 65536 bytes.
    const std::size_t length = (static_cast<unsigned char>(head[2]) << 8) | static_cast<unsigned char>(head[3]);
    // The first read may already hold part of the body, so head is passed on as the start and
    // nothing received is lost.
    const std::string whole = ReadAll(fd, 4 + length, head);
    ASSERT_EQ(whole.size(), 4 + length);
    // The explicit length is needed because the literal begins with zero bytes and would otherwise
    // give an empty string.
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
    // Asks for far more than the answer holds, so the read goes on until the server closes the
    // connection.
    ReadAll(fd, 1 << 20);
    close(fd);
  }
  EXPECT_EQ(server.Stop(), 0);
  const std::string log = Slurp(dir / "http.log");
  EXPECT_NE(log.find("http: GET /hello.txt 200 5 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("http: GET /missing 404 "), std::string::npos) << log;
  // The first request carried this word in its query, so finding it would mean that the query was
  // logged.
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

struct Answer {
  int status = 0;
  std::string head, body;
  bool reset = false;  // the connection ended with a reset
};

// One HTTP/1.0 GET with extra header lines; reads until the server closes.
Answer Fetch(int port, const std::string& path, const std::string& headers = "") {
  Answer a;
  const int fd = Dial(port);
  if (fd < 0) return a;
  const std::string request = "GET " + path + " HTTP/1.0\r\n" + headers + "\r\n";
  send(fd, request.data(), request.size(), 0);
  std::string got;
  char buf[65536];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == ECONNRESET) a.reset = true;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  const auto end = got.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  a.head = got.substr(0, end);
  a.body = got.substr(end + 4);
  // In "HTTP/1.0 200 OK" the code takes up characters 9 to 11; the size check keeps stoi away from
  // a shorter line.
  if (a.head.size() > 12) a.status = std::stoi(a.head.substr(9, 3));
  return a;
}

// i * 131 alone would repeat every 256 bytes; adding i >> 8 shifts each such block by one. With
// seed 1, byte 0 is 7 and byte 256 is 8, so data from a wrong offset shows up.
std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xff);
  return s;
}

TEST(Rtserve, HttpFaultKnobsRangesAndFetchCounts) {
  rttest::TempDir dir("rtserve");
  const auto root = dir / "root";
  std::filesystem::create_directories(root);
  const std::string data = Pattern(100000, 1);
  for (const char* name : {"plain.bin", "cut.bin", "reset.bin", "wrong.bin", "gone.bin"})
    std::ofstream(root / name, std::ios::binary) << data;
  // A fault is a path pattern, a colon and knobs joined by commas; the star in /gone* matches any
  // ending.
  Server server({"http", "--port", "0", "--quiet", "--root", root.string(), "--fault", "/cut.bin:cut=1000", "--fault",
                 "/reset.bin:reset,cut=500", "--fault", "/wrong.bin:wrong", "--fault", "/gone*:status=404"},
                dir / "http.log");
  ASSERT_GT(server.port(), 0) << server.line();

  // Range ends are inclusive, so 10-19 is ten bytes, and -5 means the last five, from 99995. A
  // range starting at 100000, the file's size, has nothing to send and gets 416.
  struct Case {
    std::string path, headers;
    int status;
    std::string body;  // exactly the bytes received
    bool reset;
  } cases[] = {
      {"/plain.bin", "", 200, data, false},
      {"/plain.bin", "Range: bytes=99000-\r\n", 206, data.substr(99000), false},
      {"/plain.bin", "Range: bytes=10-19\r\n", 206, data.substr(10, 10), false},
      {"/plain.bin", "Range: bytes=-5\r\n", 206, data.substr(99995), false},
      {"/plain.bin", "Range: bytes=100000-\r\n", 416, "", false},
      // A cut counts the bytes of this answer: resuming meets it again.
      {"/cut.bin", "", 200, data.substr(0, 1000), false},
      {"/cut.bin", "Range: bytes=50000-\r\n", 206, data.substr(50000, 1000), false},
      {"/reset.bin", "", 200, data.substr(0, 500), true},
      {"/gone.bin", "", 404, "", false},
  };
  for (const auto& c : cases) {
    const Answer a = Fetch(server.port(), c.path, c.headers);
    EXPECT_EQ(a.status, c.status) << c.path << " " << c.headers << "\n" << a.head;
    // A reset may drop what the client had not read yet: a prefix then.
    const bool bodyOk = c.reset ? c.body.starts_with(a.body) : a.body == c.body;
    EXPECT_TRUE(bodyOk) << c.path << " " << c.headers << ": " << a.body.size() << " bytes";
    EXPECT_EQ(a.reset, c.reset) << c.path;
  }
  // Wrong bytes: the same length, one byte differs, in the middle.
  const Answer wrong = Fetch(server.port(), "/wrong.bin");
  ASSERT_EQ(wrong.body.size(), data.size());
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < data.size(); ++i)
    if (wrong.body[i] != data[i]) differ.push_back(i);
  // The altered byte is at half the length: 100000 / 2 = 50000.
  EXPECT_EQ(differ, std::vector<std::size_t>{50000});

  const Answer counts = Fetch(server.port(), "/.rtserve/fetches");
  // A line holds the number of fetches, the path and how many of them met a fault. The 416 answer
  // counts as a fetch, which makes five for plain.bin; both requests for cut.bin were cut.
  EXPECT_NE(counts.body.find("5 /plain.bin 0\n"), std::string::npos) << counts.body;
  EXPECT_NE(counts.body.find("2 /cut.bin 2\n"), std::string::npos) << counts.body;
  EXPECT_NE(counts.body.find("1 /gone.bin 1\n"), std::string::npos) << counts.body;
}

// Which of 40 files a percent fault hits: some, not all, and the same ones
// again for the same seed and requests.
std::string Hits(const std::filesystem::path& root, const std::filesystem::path& log, const std::string& seed) {
  Server server({"http", "--port", "0", "--quiet", "--root", root.string(), "--seed", seed, "--fault",
                 "/f*:status=503,percent=30"},
                log);
  std::string hits;
  for (int i = 0; i < 40; ++i) hits += Fetch(server.port(), "/f" + std::to_string(i)).status == 503 ? 'x' : '.';
  return hits;
}

TEST(Rtserve, HttpPercentFaultsFollowTheSeed) {
  rttest::TempDir dir("rtserve");
  std::filesystem::create_directories(dir / "root");
  for (int i = 0; i < 40; ++i) std::ofstream(dir / "root" / ("f" + std::to_string(i))) << "x";
  const std::string a = Hits(dir / "root", dir / "a.log", "7");
  EXPECT_NE(a.find('x'), std::string::npos) << a;
  EXPECT_NE(a.find('.'), std::string::npos) << a;
  // A new server with the same seed must repeat the pattern exactly, while another seed must
  // change at least one mark.
  EXPECT_EQ(Hits(dir / "root", dir / "b.log", "7"), a);
  EXPECT_NE(Hits(dir / "root", dir / "c.log", "8"), a);
}

}  // namespace
