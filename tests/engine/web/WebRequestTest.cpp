/*
 * Drives web requests end to end against a local HTTP or HTTPS fixture that serves a temporary
 * directory, routed replies and injected faults. A request is configured, sent, and then moved
 * along by workers in the background, but its finished result becomes visible to the test's thread
 * through a poll, so nearly every case sends and then loops on one of the two polling helpers.
 * Settings are read from the shared configuration, which is why they are set before the send they
 * should affect. Later cases cover the workers' lifetime, certificate checks and queues that limit
 * how many transfers run together.
 */
#include "engine/web/WebRequest.h"

#include "engine/core/Config.h"
#include "engine/io/Files.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/http/HttpFixture.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <set>
#include <thread>

namespace {

using engine::web::WebRequest;
using namespace std::chrono_literals;
namespace web = engine::web;

// Polls like the frame loop until every request is done (real network, so a
// generous bound; a hang fails instead of blocking the suite).
bool PollUntilDone(std::initializer_list<WebRequest*> requests, std::chrono::milliseconds limit = 15s) {
  // The results are checked after a poll and before the deadline, so a request that completes on
  // the last round still counts as done. Failure is a plain false, which callers turn into a test
  // failure with ASSERT_TRUE.
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    web::Poll();
    bool all = true;
    for (auto* r : requests) all = all && r->IsDone();
    if (all) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
}

// Tests the predicate before it polls, so a condition that already holds returns without
// publishing anything. While it waits it keeps polling, because predicates may depend on published
// state such as IsDone.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    web::Poll();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The factor 131 is odd, so each run of 256 bytes holds every value once, and i / 256 shifts each
// run by one: byte 0 is 0, byte 1 is 131, byte 256 is 1. A lost or doubled block therefore shows
// up, until the pattern repeats after 65536 bytes. A shorter result is a prefix of a longer one.
std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 256) & 0xff);
  return s;
}

// Each test's settings go with its runtime.
class WebRequestTest : public rttest::FreshRuntime {
 protected:
  void SetUp() override {
    engine::io::WriteFileAtomic(dir_ / "blob.bin", Bytes(100000));
    engine::io::WriteFileAtomic(dir_ / "big.bin", Bytes(400000));
  }
  // Applies to all tests on this fixture: one that leaves a request in flight fails here even if
  // its own checks passed.
  void TearDown() override { EXPECT_EQ(web::InFlight(), 0); }

  // Must stay declared before server_, whose root is taken from its path. Members are destroyed in
  // reverse, so the directory also outlives the server that reads from it.
  rttest::TempDir dir_{"rt-web"};
  rttest::HttpFixture server_{{.root = dir_.path()}};
};

// The two IsDone checks before any poll, one at once and one after 50 ms, pin down that completion
// is tied to the poll and not to the end of the transfer.
TEST_F(WebRequestTest, GetReturnsTheServedBytesAndNeverCompletesInsideSend) {
  auto r = WebRequest::Get(server_.Url("/blob.bin"));
  r->Send();
  EXPECT_FALSE(r->IsDone());
  std::this_thread::sleep_for(50ms);  // the transfer is long finished, but unpublished
  EXPECT_FALSE(r->IsDone());
  ASSERT_TRUE(PollUntilDone({r.get()}));
  EXPECT_FALSE(r->HasError()) << r->Error();
  EXPECT_EQ(r->Status(), 200);
  EXPECT_EQ(r->Text(), Bytes(100000));
  EXPECT_EQ(r->Progress(), 1.0f);
  auto ex = server_.RequestsTo("/blob.bin");
  ASSERT_EQ(ex.size(), 1u);
  // Without this header the server is not invited to compress, so the body can be compared byte
  // for byte with the file.
  EXPECT_FALSE(ex[0].HasHeader("Accept-Encoding"));
}

// In the table a status of 0 means "do not compare it", and zero bytes skips the content checks.
// The missing file must give an error while its sink receives nothing, not even the text of the
// 404 page.
TEST_F(WebRequestTest, AStreamedBodyReachesTheSinkInPiecesWithItsStatusAndErrorPagesDoNot) {
  struct Case {
    const char* path;
    const char* range;  // "" none
    long status;
    size_t bytes;
    bool error;
  } cases[] = {
      {"/big.bin", "", 200, 400000, false},
      {"/big.bin", "bytes=1000-", 0, 399000, false},  // the test server's status for a range varies
      {"/missing", "", 0, 0, true},
  };
  for (const auto& c : cases) {
    // Shared with the sink, which keeps its own reference, so the buffer stays valid for as long
    // as the request holds the callback. The set gathers each status passed along with a piece; a
    // single element means that it never changed during the transfer.
    auto got = std::make_shared<std::pair<std::string, std::set<long>>>();
    auto r = WebRequest::Get(server_.Url(c.path));
    if (*c.range) r->SetHeader("Range", c.range);
    r->StreamBodyTo([got](long status, std::span<const std::uint8_t> piece) {
      got->first.append(piece.begin(), piece.end());
      got->second.insert(status);
      return true;
    });
    r->Send();
    ASSERT_TRUE(PollUntilDone({r.get()}));
    EXPECT_EQ(r->HasError(), c.error) << c.path << ": " << r->Error();
    // A streamed body goes to the sink alone; the request keeps no second copy.
    EXPECT_TRUE(r->Bytes().empty()) << c.path;
    EXPECT_EQ(got->first.size(), c.bytes) << c.path;
    if (c.bytes) {
      if (c.status) {
        EXPECT_EQ(got->second, std::set<long>{c.status}) << c.path;
      }
      // Compares with the tail of the file: for the range case 400000 - 399000 = 1000, exactly the
      // offset asked for in "bytes=1000-". Pieces out of order would fail here although the size
      // matched.
      EXPECT_TRUE(got->first == Bytes(400000).substr(400000 - c.bytes)) << c.path;
    }
  }
  // A sink that refuses ends the transfer with an error.
  auto r = WebRequest::Get(server_.Url("/big.bin"));
  r->StreamBodyTo([](long, std::span<const std::uint8_t>) { return false; });
  r->Send();
  ASSERT_TRUE(PollUntilDone({r.get()}));
  EXPECT_TRUE(r->HasError());
}

TEST_F(WebRequestTest, RequestFormsArriveAsSent) {
  auto put = WebRequest::Put(server_.Url("/put"), "aGk=");
  // A leading zero, a byte above 127 and a line break: a body handled as a C string or as text
  // would be cut or altered. The expected string below gives its length of 6 for the same reason,
  // as the literal would otherwise end at its first byte.
  std::vector<std::uint8_t> raw{0, 1, 2, 255, '\r', '\n'};
  auto post = WebRequest::Post(server_.Url("/post?x=1"), raw);
  post->SetHeader("X-A", "1,2");
  auto json = WebRequest::Post(server_.Url("/json"), {'{', '}'});
  json->SetHeader("Content-Type", "application/json");
  // Both the key and the value contain form separators, and the first value has a full-width comma
  // outside ASCII. They only come back intact if each part is encoded on its own before being
  // joined with & and =.
  auto form = WebRequest::PostForm(server_.Url("/form"), {{"a", "1，2"}, {"b&c", "x=y +%"}});
  for (auto* r : {put.get(), post.get(), json.get(), form.get()}) r->Send();
  ASSERT_TRUE(PollUntilDone({put.get(), post.get(), json.get(), form.get()}));

  auto p = server_.RequestsTo("/put").at(0);
  EXPECT_EQ(p.method, "PUT");
  EXPECT_EQ(p.body, "aGk=");
  // A body sent without an explicit type carries no Content-Type at all, neither here nor for the
  // raw POST below; only the form sets one by itself.
  EXPECT_FALSE(p.HasHeader("Content-Type"));
  EXPECT_FALSE(p.HasHeader("Expect"));

  auto b = server_.RequestsTo("/post").at(0);
  EXPECT_EQ(b.method, "POST");
  EXPECT_EQ(b.target, "/post?x=1");
  EXPECT_EQ(b.body, std::string("\0\1\2\xff\r\n", 6));
  EXPECT_EQ(b.Header("X-A"), "1,2");
  EXPECT_FALSE(b.HasHeader("Content-Type"));

  EXPECT_EQ(server_.RequestsTo("/json").at(0).Header("Content-Type"), "application/json");

  auto f = server_.RequestsTo("/form").at(0);
  EXPECT_EQ(f.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(f.Param("a"), "1，2");
  EXPECT_EQ(f.Param("b&c"), "x=y +%");
  // The fixture answers unknown paths with 404: an error, with the status kept.
  EXPECT_TRUE(put->HasError());
  EXPECT_EQ(put->Status(), 404);
}

TEST_F(WebRequestTest, StatusFromFourHundredIsAnErrorNamingTheLocationWithoutQuery) {
  // 399 and 400 sit on either side of the limit: the first is still a success with its body kept,
  // the second an error whose body is dropped.
  server_.Route("GET", "/ok", [](const rttest::HttpExchange&) { return rttest::HttpReply{399, "fine"}; });
  server_.Route("GET", "/teapot", [](const rttest::HttpExchange&) { return rttest::HttpReply{418, "no"}; });
  server_.Route("GET", "/bad", [](const rttest::HttpExchange&) { return rttest::HttpReply{400, "bad"}; });
  server_.Route("GET", "/empty", [](const rttest::HttpExchange&) { return rttest::HttpReply{200, ""}; });
  auto ok = WebRequest::Get(server_.Url("/ok"));
  auto missing = WebRequest::Get(server_.Url("/missing?key=secret"));
  auto teapot = WebRequest::Get(server_.Url("/teapot"));
  auto empty = WebRequest::Get(server_.Url("/empty"));
  auto bad = WebRequest::Get(server_.Url("/bad"));
  for (auto* r : {ok.get(), missing.get(), teapot.get(), empty.get(), bad.get()}) r->Send();
  ASSERT_TRUE(PollUntilDone({ok.get(), missing.get(), teapot.get(), empty.get(), bad.get()}));
  EXPECT_EQ(bad->Error(), "HTTP/1.1 400 Bad Request (" + server_.Url("/bad") + ")");
  EXPECT_TRUE(bad->Bytes().empty());
  EXPECT_FALSE(ok->HasError()) << ok->Error();
  EXPECT_EQ(ok->Text(), "fine");
  EXPECT_FALSE(empty->HasError()) << empty->Error();  // an empty answer is a success
  EXPECT_TRUE(empty->Bytes().empty());
  EXPECT_EQ(empty->Status(), 200);
  ASSERT_TRUE(missing->HasError());
  EXPECT_EQ(missing->Status(), 404);
  EXPECT_EQ(missing->Error(), "HTTP/1.1 404 Not Found (" + server_.Url("/missing") + ")");
  EXPECT_TRUE(missing->Bytes().empty());
  // Only the number is looked for, so the reason phrase that goes with 418 is left open.
  EXPECT_NE(teapot->Error().find("418"), std::string::npos);
}

TEST_F(WebRequestTest, LocalFilesAreReadVerbatimAndOnlyWhenAllowed) {
  auto folder = dir_ / "a b#c" / "50%20 x";
  engine::io::WriteFileAtomic(folder / "f.txt", std::string_view("local bytes"));
  std::string path = folder.string() + "/f.txt";
  std::string doubled = folder.string() + "//f.txt";
  struct Case {
    std::string url;
    bool allow;
    std::string error;  // "" = read
  } cases[] = {
      {path, true, ""},
      {"file://" + path, true, ""},
      {"file://" + doubled, true, ""},
      {"FILE://" + path, true, ""},
      {path, false, "local files are not readable by this request"},
      {"file://" + path, false, "local files are not readable by this request"},
      {path + ".missing", true, "Cannot read file: No such file or directory (" + path + ".missing)"},
      {folder.string(), true, "Cannot read file: Is a directory"},
      {"ftp://127.0.0.1/x", true, "unsupported protocol"},
      {"javascript:alert(1)", true, "unsupported protocol"},
      {"", true, "unsupported protocol"},
  };
  for (const auto& c : cases) {
    WebRequest r(WebRequest::Method::Get, c.url);
    if (c.allow) r.AllowLocalFiles();
    r.Send();
    // Refusals that need no network, such as an unsupported protocol, also wait for the poll.
    // Callers thus see one order of events for every outcome.
    EXPECT_FALSE(r.IsDone()) << c.url;
    ASSERT_TRUE(PollUntilDone({&r})) << c.url;
    if (c.error.empty()) {
      EXPECT_FALSE(r.HasError()) << c.url << ": " << r.Error();
      EXPECT_EQ(r.Text(), "local bytes") << c.url;
    } else {
      // Compares only the beginning, so a table entry may leave out the location that follows the
      // message.
      EXPECT_EQ(r.Error().substr(0, c.error.size()), c.error) << c.url;
    }
  }
}

TEST_F(WebRequestTest, RedirectsFollowHttpButNeverReachLocalFiles) {
  // The Location here is a bare path, which has to be resolved against the address of the request
  // that was redirected.
  server_.Route("GET", "/moved", [&](const rttest::HttpExchange&) {
    return rttest::HttpReply{302, "", "text/plain", {{"Location", "/blob.bin"}}};
  });
  server_.Route("GET", "/to-file", [&](const rttest::HttpExchange&) {
    return rttest::HttpReply{302, "", "text/plain", {{"Location", "file://" + (dir_ / "blob.bin").string()}}};
  });
  auto moved = WebRequest::Get(server_.Url("/moved"));
  auto toFile = WebRequest::Get(server_.Url("/to-file"));
  // Permission to read local files covers the address the request was created with, not one that a
  // server's answer leads to.
  toFile->AllowLocalFiles();  // even the shell's own requests
  moved->Send();
  toFile->Send();
  ASSERT_TRUE(PollUntilDone({moved.get(), toFile.get()}));
  EXPECT_FALSE(moved->HasError()) << moved->Error();
  EXPECT_EQ(moved->Bytes().size(), 100000u);
  EXPECT_TRUE(toFile->HasError());
  EXPECT_TRUE(toFile->Bytes().empty());
}

TEST_F(WebRequestTest, FaultsEndInErrorsThatNameTheLocation) {
  // curl averages the speed over a few seconds: a high floor notices the stall in about one.
  engine::Config::Set("web.low_speed_seconds", "1");
  engine::Config::Set("web.low_speed_limit", "100000");
  server_.SetFault("/timeout", {.delayMs = 5000});
  server_.SetFault("/stall", {.stallAfter = 1000, .stallMs = 5000});
  server_.SetFault("/reset", {.cutAfter = 5000, .reset = true});
  server_.SetFault("/cut", {.cutAfter = 5000});
  server_.SetFault("/status", {.status = 503});
  // The files must exist: otherwise each request would end in a plain 404 and the test would pass
  // without meeting its fault. At 50000 bytes they are also longer than the 1000 and 5000 bytes
  // after which the stall and the cuts set in.
  for (const char* name : {"timeout", "stall", "reset", "cut", "status"})
    engine::io::WriteFileAtomic(dir_ / name, Bytes(50000));
  std::vector<std::unique_ptr<WebRequest>> rs;
  for (const char* name : {"/timeout", "/stall", "/reset", "/cut", "/status"}) {
    rs.push_back(WebRequest::Get(server_.Url(name) + "?q=1"));
    // Only this request gets a timeout of its own, 200 ms against a delay of 5000 ms. The stalled
    // one has to be caught by the low-speed settings above.
    if (rs.back()->Url().find("timeout") != std::string::npos) rs.back()->SetTimeout(200ms);
    rs.back()->Send();
  }
  ASSERT_TRUE(PollUntilDone({rs[0].get(), rs[1].get(), rs[2].get(), rs[3].get(), rs[4].get()}));
  for (auto& r : rs) {
    EXPECT_TRUE(r->HasError()) << r->Url();
    std::string location = web::LocationForLog(r->Url());
    // LocationForLog strips the "?q=1" added above, so this also checks that queries stay out of
    // error texts.
    EXPECT_NE(r->Error().find("(" + location + ")"), std::string::npos) << r->Error();
    // Several of these transfers had already received part of the file; a failed request must not
    // hand out that part as if it were an answer.
    EXPECT_TRUE(r->Bytes().empty()) << r->Url();
  }
  // The first letter is left out so that "Timeout" and "timeout" both match.
  EXPECT_NE(rs[0]->Error().find("imeout"), std::string::npos) << rs[0]->Error();
  EXPECT_EQ(rs[4]->Status(), 503);
}

TEST_F(WebRequestTest, EightRequestsRunAtOnce) {
  // Each answer waits until eight are being answered: only real parallel
  // transfers get there (a client that queued them would stall at one).
  server_.SetFault("/blob.bin", {.holdUntilActive = 8});
  std::vector<std::unique_ptr<WebRequest>> rs;
  for (int i = 0; i < 8; ++i) {
    rs.push_back(WebRequest::Get(server_.Url("/blob.bin")));
    rs.back()->Send();
  }
  ASSERT_TRUE(WaitFor([&] {
    for (auto& r : rs)
      if (!r->IsDone()) return false;
    return true;
  }));
  for (auto& r : rs) EXPECT_EQ(r->Bytes().size(), 100000u) << r->Error();
  EXPECT_EQ(server_.MaxConcurrent(), 8);
}

TEST_F(WebRequestTest, AbortStopsTheTransferAndProgressIsReported) {
  // 400000 bytes at 100000 per second take about four seconds, which leaves time to observe a
  // progress strictly between 0 and 1 before the abort.
  server_.SetFault("/big.bin", {.bytesPerSecond = 100000});
  auto r = WebRequest::Get(server_.Url("/big.bin"));
  int callbacks = 0;
  r->OnDone([&](WebRequest&) { ++callbacks; });
  r->Send();
  ASSERT_TRUE(WaitFor([&] { return r->Progress() > 0.0f; }));
  EXPECT_LT(r->Progress(), 1.0f);
  EXPECT_GT(r->DownloadedBytes(), 0u);
  EXPECT_EQ(server_.Active(), 1);
  r->Abort();
  // Abort completes the request on the spot, without a poll. The OnDone callback is dropped with
  // it: the poll further down must leave the counter at 0.
  EXPECT_TRUE(r->IsDone());
  EXPECT_EQ(r->Error(), "Request aborted (" + server_.Url("/big.bin") + ")");
  EXPECT_TRUE(WaitFor([&] { return server_.Active() == 0; }));
  web::Poll();
  EXPECT_EQ(callbacks, 0);
  EXPECT_TRUE(r->Bytes().empty());
}

TEST_F(WebRequestTest, OnDoneRunsOnceInPollAndReleaseFreesTheAnswer) {
  auto r = WebRequest::Get(server_.Url("/blob.bin"));
  int calls = 0;
  r->OnDone([&](WebRequest& done) {
    ++calls;
    EXPECT_EQ(&done, r.get());
    EXPECT_TRUE(done.IsDone());
  });
  r->Send();
  ASSERT_TRUE(PollUntilDone({r.get()}));
  // A second poll after completion must not run the callback again.
  web::Poll();
  EXPECT_EQ(calls, 1);
  // A request can be sent once only, even after it has finished.
  EXPECT_THROW(r->Send(), std::logic_error);
  r->Release();
  EXPECT_TRUE(r->Bytes().empty());

  // A request destroyed while running leaves nothing behind.
  server_.SetFault("/big.bin", {.bytesPerSecond = 50000});
  {
    auto dropped = WebRequest::Get(server_.Url("/big.bin"));
    dropped->Send();
  }
  // Destroying the request only starts the clean-up, so both the server's connection and the
  // in-flight count are awaited and not checked at once.
  EXPECT_TRUE(WaitFor([&] { return server_.Active() == 0 && web::InFlight() == 0; }));
}

// A line break in a name or value would let one header smuggle in another, so SetHeader throws
// before storing it. The value with a zero byte is built with its length, since a view made from
// the literal alone would stop after "v".
TEST_F(WebRequestTest, HeadersWithLineBreaksOrBadNamesAreRefused) {
  WebRequest r(WebRequest::Method::Post, server_.Url("/x"));
  for (auto [name, value] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{{"X-A", "v\r\nX-Evil: 1"},
                                                                            {"X-A", "v\n"},
                                                                            {"X-A", std::string_view("v\0w", 3)},
                                                                            {"", "v"},
                                                                            {"X A", "v"},
                                                                            {"X:A", "v"},
                                                                            {"X-A\r\n", "v"}}) {
    try {
      r.SetHeader(name, value);
      ADD_FAILURE() << "accepted " << name;
    } catch (const std::invalid_argument& e) {
      // The message repeats the name but not the value.
      EXPECT_EQ(std::string(e.what()), "invalid header: " + std::string(name));
    }
  }
}

TEST_F(WebRequestTest, AMalformedSettingLeavesTheRequestUnsent) {
  engine::Config::Set("web.max_body_bytes", "lots");
  auto r = WebRequest::Get(server_.Url("/blob.bin"));
  // Settings are parsed during Send, and a bad one throws before the request counts as sent. That
  // is why the same object can be sent again below, where a second Send would otherwise be a
  // logic_error.
  EXPECT_THROW(r->Send(), std::runtime_error);
  EXPECT_FALSE(r->IsSent());
  engine::Config::Unset("web.max_body_bytes");
  r->Send();
  ASSERT_TRUE(PollUntilDone({r.get()}));
  EXPECT_EQ(r->Bytes().size(), 100000u);
}

// The limit is inclusive: 1000 bytes pass, 5000 fail. A chunked answer announces no total length,
// so its size can only be found by counting what arrives, yet the error must read the same as for
// the plain download and the local file.
TEST_F(WebRequestTest, ResponsesAboveTheBodyLimitFailWithOneTextHoweverTheyCome) {
  engine::Config::Set("web.max_body_bytes", "1000");
  server_.Route("GET", "/chunked", [](const rttest::HttpExchange&) {
    rttest::HttpReply r{200, Bytes(5000)};
    r.chunked = true;
    return r;
  });
  server_.Route("GET", "/chunked-small", [](const rttest::HttpExchange&) {
    rttest::HttpReply r{200, Bytes(1000)};
    r.chunked = true;
    return r;
  });
  auto length = WebRequest::Get(server_.Url("/blob.bin"));
  auto chunked = WebRequest::Get(server_.Url("/chunked"));
  auto atLimit = WebRequest::Get(server_.Url("/chunked-small"));
  WebRequest local(WebRequest::Method::Get, (dir_ / "blob.bin").string());
  local.AllowLocalFiles();
  for (auto* r : {length.get(), chunked.get(), atLimit.get(), &local}) r->Send();
  ASSERT_TRUE(PollUntilDone({length.get(), chunked.get(), atLimit.get(), &local}));
  struct Case {
    WebRequest* request;
    std::string location;
  } cases[] = {{length.get(), server_.Url("/blob.bin")},
               {chunked.get(), server_.Url("/chunked")},
               {&local, (dir_ / "blob.bin").string()}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.request->Error(), "response larger than 1000 bytes (" + c.location + ")");
    EXPECT_TRUE(c.request->Bytes().empty());
  }
  EXPECT_FALSE(atLimit->HasError()) << atLimit->Error();
  EXPECT_EQ(atLimit->Bytes().size(), 1000u);
}

TEST_F(WebRequestTest, TheRedirectLimitHoldsAndHttpsNeverFallsBackToHttp) {
  engine::Config::Set("web.max_redirects", "2");
  // Each hop leads to the one below it and hop1 to the file. From /hop2 that makes two redirects,
  // just within the limit; from /hop3 it makes three, so it fails and the file is requested only
  // once.
  for (int i = 1; i <= 3; ++i) {
    server_.Route("GET", "/hop" + std::to_string(i), [i](const rttest::HttpExchange&) {
      std::string next = i == 1 ? "/blob.bin" : "/hop" + std::to_string(i - 1);
      return rttest::HttpReply{302, "", "text/plain", {{"Location", next}}};
    });
  }
  auto two = WebRequest::Get(server_.Url("/hop2"));
  auto three = WebRequest::Get(server_.Url("/hop3"));
  two->Send();
  three->Send();
  ASSERT_TRUE(PollUntilDone({two.get(), three.get()}));
  EXPECT_FALSE(two->HasError()) << two->Error();
  EXPECT_EQ(two->Bytes().size(), 100000u);
  EXPECT_TRUE(three->HasError());
  EXPECT_NE(three->Error().find("redirect"), std::string::npos) << three->Error();
  EXPECT_EQ(server_.RequestsTo("/blob.bin").size(), 1u);

  rttest::TempDir pki("rt-tls");
  rttest::TestPki::Get().WriteCa(pki / "ca.pem");
  // The fixture's certificate has to be accepted first; otherwise /down would fail in the
  // handshake and never reach the redirect rule.
  engine::Config::Set("web.ca_bundle", (pki / "ca.pem").string());
  rttest::HttpFixture tls({.https = true});
  const std::string plain = server_.Url("/blob.bin");
  tls.Route("GET", "/down", [plain](const rttest::HttpExchange&) {
    return rttest::HttpReply{302, "", "text/plain", {{"Location", plain}}};
  });
  tls.Route("GET", "/up", [&tls](const rttest::HttpExchange&) {
    return rttest::HttpReply{302, "", "text/plain", {{"Location", "/ok"}}};
  });
  tls.Route("GET", "/ok", [](const rttest::HttpExchange&) { return rttest::HttpReply{200, "secure"}; });
  // Forgets the hops above, so that an empty list afterwards shows that the https request never
  // touched the plain server.
  server_.ClearRequests();
  auto down = WebRequest::Get(tls.Url("/down"));
  auto up = WebRequest::Get(tls.Url("/up"));
  down->Send();
  up->Send();
  ASSERT_TRUE(PollUntilDone({down.get(), up.get()}));
  EXPECT_EQ(down->Error(), "redirect from https to http refused (" + tls.Url("/down") + ")");
  EXPECT_TRUE(server_.Requests().empty()) << "the plain server was reached";
  EXPECT_EQ(up->Text(), "secure") << up->Error();
}

// Counts the entries of Linux's per-process task directory. "." and ".." are included, so the
// result is two too high; only compare it with another result of this function. It is 0 if the
// directory cannot be opened.
int Threads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

TEST_F(WebRequestTest, WorkersOfTheirOwnStopJoinAndStartAgain) {
  int baseline = 0;  // after the first round: one-time threads (sanitizers, libraries) exist by then
  web::Workers workers;
  web::Workers::Install(&workers);
  for (int round = 0; round < 3; ++round) {
    auto r = WebRequest::Get(server_.Url("/blob.bin"));
    r->Send();
    // Nothing here starts the workers explicitly: Send does, also in the second and third rounds
    // after they were stopped.
    EXPECT_TRUE(workers.IsRunning());
    ASSERT_TRUE(PollUntilDone({r.get()}));
    EXPECT_EQ(r->Bytes().size(), 100000u) << r->Error();
    // A request still running when the workers stop fails; none is left behind.
    server_.SetFault("/big.bin", {.bytesPerSecond = 50000});
    auto slow = WebRequest::Get(server_.Url("/big.bin"));
    slow->Send();
    workers.Stop();
    EXPECT_FALSE(workers.IsRunning());
    // Read straight after Stop with no poll between, so Stop itself must publish the failure.
    EXPECT_EQ(slow->Error(), "web requests shut down (" + server_.Url("/big.bin") + ")");
    EXPECT_EQ(web::InFlight(), 0);
    server_.ClearFaults();
    EXPECT_TRUE(WaitFor([&] { return server_.Active() == 0; }));
    if (round == 0) baseline = Threads();
    EXPECT_LE(Threads(), baseline) << "a worker outlived the stop";
  }
  // Takes the pointer back before the local workers object goes out of scope.
  web::Workers::Install(nullptr);
}

// The runtime's service: the runtime's requests go to workers of its own,
// polled by the runtime's frame hook; stopping the runtime joins them and
// fails what is still in flight.
TEST_F(WebRequestTest, AsARuntimeServiceTheWorkersStartAndStopWithTheirRuntime) {
  // Declared outside the block so that it outlives the runtime and its error can be read
  // afterwards.
  std::unique_ptr<WebRequest> slow;
  int running = 0;
  {
    engine::RuntimeOptions o = rttest::QuietOptions();
    o.services.push_back(web::MakeWorkersService());
    engine::Runtime inner(std::move(o));
    ASSERT_NE(inner.FindService("web requests"), nullptr);
    auto r = WebRequest::Get(server_.Url("/blob.bin"));
    r->Send();
    // Steps the world and never calls Poll directly, so the request can only complete through the
    // frame hook. With 1 ms per round, 10000 rounds give up after some ten seconds.
    for (int i = 0; i < 10000 && !r->IsDone(); ++i) {
      inner.world().Step(0.01);
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(r->IsDone());
    EXPECT_EQ(r->Bytes().size(), 100000u) << r->Error();
    running = Threads();  // the server's threads all exist once it has answered
    server_.SetFault("/big.bin", {.bytesPerSecond = 50000});
    slow = WebRequest::Get(server_.Url("/big.bin"));
    slow->Send();
  }
  EXPECT_EQ(slow->Error(), "web requests shut down (" + server_.Url("/big.bin") + ")");
  EXPECT_EQ(Threads(), running - 2) << "both workers joined at the runtime's stop";
  server_.ClearFaults();
  EXPECT_TRUE(WaitFor([&] { return server_.Active() == 0; }));
}

TEST(WebUrlTest, EncodingAndLogLocations) {
  EXPECT_EQ(web::PercentEncode("aZ09-._~"), "aZ09-._~");
  // A space becomes %20, not the '+' used in forms.
  EXPECT_EQ(web::PercentEncode("3 4&x=1"), "3%204%26x%3D1");
  EXPECT_EQ(web::PercentEncode("a+b/c="), "a%2Bb%2Fc%3D");
  EXPECT_EQ(web::PercentEncode("中"), "%E4%B8%AD");
  EXPECT_EQ(web::LocationForLog("https://h/p?key=1#f"), "https://h/p");
  EXPECT_EQ(web::LocationForLog("http://h/p#f?x"), "http://h/p");
  // A local path has no query or fragment, so '?' and '#' are part of the name and stay.
  EXPECT_EQ(web::LocationForLog("/data/a?b#c"), "/data/a?b#c");
  EXPECT_EQ(web::LocationForLog("https://user:secret@h:8/p?x"), "https://h:8/p");
  // User information ends at the last '@' before the path, so "a@b" goes as a whole. In the next
  // case the '@' comes after the first slash and belongs to the path.
  EXPECT_EQ(web::LocationForLog("http://a@b@h/p"), "http://h/p");
  EXPECT_EQ(web::LocationForLog("http://h/p@q"), "http://h/p@q");
  EXPECT_EQ(web::LocationForLog("http://u:p@h"), "http://h");
}

// Each server certificate is checked against the CA bundle setting: only the
// test CA's certificate for the right host and in its validity passes.
class WebTlsTest : public rttest::FreshRuntimeWithParam<rttest::CertKind> {};

TEST_P(WebTlsTest, OnlyTheGoodCertificatePasses) {
  rttest::TempDir dir("rt-tls");
  engine::io::WriteFileAtomic(dir / "hello.txt", std::string_view("hello"));
  rttest::TestPki::Get().WriteCa(dir / "ca.pem");
  rttest::HttpFixture server({.root = dir.path(), .https = true, .cert = GetParam()});
  engine::Config::Set("web.ca_bundle", (dir / "ca.pem").string());
  auto r = WebRequest::Get(server.Url("/hello.txt"));
  r->Send();
  ASSERT_TRUE(PollUntilDone({r.get()}));
  if (GetParam() == rttest::CertKind::Good) {
    EXPECT_FALSE(r->HasError()) << r->Error();
    EXPECT_EQ(r->Text(), "hello");
  } else {
    EXPECT_TRUE(r->HasError());
    EXPECT_TRUE(r->Bytes().empty());
    EXPECT_TRUE(server.Requests().empty());  // refused before any request was sent
  }
}

INSTANTIATE_TEST_SUITE_P(Certificates, WebTlsTest,
                         ::testing::Values(rttest::CertKind::Good, rttest::CertKind::WrongHost,
                                           rttest::CertKind::SelfSigned, rttest::CertKind::Expired));

// Sets no CA bundle, so nothing vouches for the fixture's certificate and the https request must
// fail. The plain server would answer, but RequireHttps has to refuse before it is contacted,
// hence its empty request list.
TEST(WebTlsPolicyTest, SystemStoreRejectsTheTestCaAndHttpsOnlyRefusesHttp) {
  rttest::TempDir dir("rt-tls");
  engine::io::WriteFileAtomic(dir / "hello.txt", std::string_view("hello"));
  rttest::HttpFixture tls({.root = dir.path(), .https = true});
  rttest::HttpFixture plain({.root = dir.path()});
  auto system = WebRequest::Get(tls.Url("/hello.txt"));
  auto strict = WebRequest::Get(plain.Url("/hello.txt"));
  strict->RequireHttps();
  system->Send();
  strict->Send();
  ASSERT_TRUE(PollUntilDone({system.get(), strict.get()}));
  EXPECT_TRUE(system->HasError());
  EXPECT_EQ(strict->Error(), "plain http refused for this request (" + plain.Url("/hello.txt") + ")");
  EXPECT_TRUE(plain.Requests().empty());
}

}  // namespace

namespace {

class TransferQueueTest : public WebRequestTest {
 protected:
  // Sends through the given queue instead of directly; with first set, the request goes ahead of
  // those already waiting there.
  std::unique_ptr<WebRequest> Queued(web::TransferQueue& queue, const std::string& path, bool first = false) {
    auto r = WebRequest::Get(server_.Url(path));
    r->SendThrough(queue, first);
    return r;
  }
  // Lists the paths as the server recorded them. With a queue of limit 1 this is also the order in
  // which the queue started its transfers.
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const auto& ex : server_.Requests()) out.push_back(ex.path);
    return out;
  }
};

TEST_F(TransferQueueTest, AQueueRunsItsLimitAtOnceAndMovesOnWithoutTheMainThread) {
  std::vector<std::unique_ptr<WebRequest>> rs;
  // Every file has a different length, so an answer delivered to the wrong request is noticed.
  for (int i = 0; i < 9; ++i) engine::io::WriteFileAtomic(dir_ / ("q" + std::to_string(i)), Bytes(2000 + i));
  // Answers are held back until three are active, which makes the full limit observable; a fourth
  // at the same time would raise the maximum checked at the end.
  server_.SetFault("/q*", {.holdUntilActive = 3, .holdMs = 1000});
  web::TransferQueue queue(3, false);
  for (int i = 0; i < 9; ++i) rs.push_back(Queued(queue, "/q" + std::to_string(i)));
  // Nothing polls here: the worker starts each next transfer by itself.
  auto end = std::chrono::steady_clock::now() + 10s;
  while (server_.Requests().size() < 9 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(server_.Requests().size(), 9u);
  for (auto& r : rs) EXPECT_FALSE(r->IsDone());  // published only by Poll
  ASSERT_TRUE(WaitFor([&] { return std::all_of(rs.begin(), rs.end(), [](auto& r) { return r->IsDone(); }); }));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(rs[i]->Text(), Bytes(2000 + i)) << rs[i]->Error();
  EXPECT_EQ(server_.MaxConcurrent(), 3);
  EXPECT_EQ(queue.MostRunning(), 3);
  EXPECT_EQ(queue.Running(), 0);
}

TEST_F(TransferQueueTest, AFailureOrARefusedBodyPausesTheQueueUntilResumed) {
  struct Case {
    const char* what;
    const char* path;
    bool refuse;
  } const cases[] = {{"a missing file", "/none", false}, {"a refused body", "/blob.bin", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_.ClearRequests();
    web::TransferQueue queue(1, true);
    auto failing = WebRequest::Get(server_.Url(c.path));
    // A non-empty string from the check refuses the body: the download itself succeeded, but the
    // request ends as an error containing that text, and the queue treats it like any other
    // failure.
    if (c.refuse) failing->CheckBodyWith([] { return std::string("refused by its receiver"); });
    failing->SendThrough(queue);
    auto a = Queued(queue, "/big.bin");
    auto b = Queued(queue, "/blob.bin");
    ASSERT_TRUE(PollUntilDone({failing.get()}));
    EXPECT_TRUE(failing->HasError());
    if (c.refuse) {
      EXPECT_NE(failing->Error().find("refused by its receiver"), std::string::npos) << failing->Error();
    }
    // Gives a transfer that was wrongly started time to reach the server; the poll then publishes
    // anything that finished. The queue must still have sent only the failing request.
    std::this_thread::sleep_for(200ms);
    web::Poll();
    EXPECT_FALSE(a->IsDone());
    EXPECT_EQ(Paths(), (std::vector<std::string>{c.path}));
    // One sent first goes ahead of those waiting once the queue resumes.
    auto first = Queued(queue, "/big.bin", true);
    queue.Resume();
    ASSERT_TRUE(PollUntilDone({a.get(), b.get(), first.get()}));
    EXPECT_FALSE(a->HasError() || b->HasError() || first->HasError());
    // After the failing path come the late request, then a, then b. Had the late one joined at the
    // back, the list would end with "/big.bin", "/blob.bin", "/big.bin".
    EXPECT_EQ(Paths(), (std::vector<std::string>{c.path, "/big.bin", "/big.bin", "/blob.bin"}));
    EXPECT_EQ(a->Bytes().size(), 400000u);
  }
  // Requests still waiting when their queue goes fail; nothing hangs.
  std::unique_ptr<WebRequest> waiting;
  {
    web::TransferQueue queue(1, true);
    // Paused before the send, so the request cannot start and is certain to be waiting when the
    // queue is destroyed.
    queue.Pause();
    waiting = Queued(queue, "/blob.bin");
  }
  ASSERT_TRUE(PollUntilDone({waiting.get()}));
  EXPECT_NE(waiting->Error().find("transfer queue closed"), std::string::npos) << waiting->Error();
}

}  // namespace
