// nginx as the tests start it: a served tree over HTTP and HTTPS with the
// test CA, byte ranges, and the fetch counts read from its access log. The
// client is the curl program.
#include "tests/fixtures/TempDir.h"
#include "tests/support/Nginx.h"
#include "tests/support/Spawn.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Starts nginx on a generated tree, first with plain HTTP and then with TLS, and compares what
// curl prints with the file's own bytes. Curl() runs one command and hands back its exit status
// and its output, errors included; the fetch counts then show which requests reached the server.
// The two passes use separate server folders, so their counts do not add up.
struct Got {
  int code = -1;  // curl's exit status
  std::string out;
};

Got Curl(const std::string& args) {
  Got g;
  rttest::CommandResult c = rttest::RunCommand("curl -s -S " + args + " 2>&1");
  g.out = std::move(c.output);
  g.code = c.status;
  return g;
}

// The low byte of i * 7919 / 8 repeats only after 2048 bytes, so a range served a few bytes off
// does not match. Byte 1 is 7919 >> 3 = 989, stored as 0xDD.
std::string Bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919) >> 3);
  return s;
}

TEST(Nginx, ServesATreeOverHttpAndHttpsWithRangesAndCountsFetches) {
  RT_SKIP_WITHOUT_NGINX();
  rttest::TempDir dir("nginx");
  const fs::path tree = dir / "tree";
  fs::create_directories(tree);
  const std::string data = Bytes(300000);
  const std::string name = "/0a1b.bytes_00112233445566778899aabbccddeeff";
  std::ofstream(tree / name.substr(1), std::ios::binary) << data;
  for (bool https : {false, true}) {
    rttest::Nginx nginx({.root = tree, .https = https}, dir / (https ? "https" : "http"));
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    const std::string tls = https ? "--cacert " + nginx.CaFile().string() + " " : "";
    struct Case {
      std::string args, body;
    } cases[] = {
        {"", data},
        {"-r 299000- ", data.substr(299000)},
        {"-r 5-9 ", data.substr(5, 5)},
    };
    for (const auto& c : cases) {
      const Got g = Curl(tls + c.args + "'" + nginx.Url(name) + "?v=1'");
      EXPECT_EQ(g.code, 0) << c.args << g.out;
      EXPECT_TRUE(g.out == c.body) << c.args << ": " << g.out.size() << " bytes" << (g.out.size() < 400 ? g.out : "");
    }
    // Without -f curl exits with 0 on a 404 answer.
    EXPECT_NE(Curl(tls + "-f " + nginx.Url("/missing")).code, 0);
    if (https) {
      EXPECT_NE(Curl(nginx.Url(name) + " -o /dev/null").code, 0) << "the test CA is not trusted by default";
    }
    const auto counts = nginx.FetchCounts();
    // Three cases make three fetches: the query is not part of the key, and the refused TLS
    // handshake sends no request to count.
    EXPECT_EQ(counts.count(name) ? counts.at(name) : 0, 3);
    EXPECT_EQ(counts.count("/missing") ? counts.at("/missing") : 0, 1);
  }
}

}  // namespace
