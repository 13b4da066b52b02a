/*
 * Drives the web requests of the shell against a local HTTP server and checks both ends: what the
 * server received and what the callback was given. The fixture points the service addresses at
 * that server and fixes the clock and the random number, so signed queries and headers can be
 * compared as whole strings. A test sets the reply, starts a request, steps the world until the
 * callback has run, then steps some more to catch a second answer. Errors are collected through a
 * log handler and compared as well. The scoring of picture answers and the Base64 functions are
 * tested directly, without a server.
 */
#include "shell/net/PostWebRequest.h"

#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"
#include "engine/io/Digest.h"
#include "engine/web/WebRequest.h"
#include "shell/launch/ServerConfig.h"
#include "tests/fixtures/http/HttpFixture.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using shell::PostWebRequest;
using shell::ServerConfig;

namespace {

using namespace std::chrono_literals;

const std::string kReviewKey = "RRRR" + std::string("0123456789") + "0123456789" + "0123456789" + "0123456789";

// A runtime of its own: log, settings and world go with each test.
class PostWebRequestTest : public rttest::FreshRuntime {
 protected:
  // The settings, addresses and hooks are in place before the instance is made at the end. The
  // handler keeps errors only, so ordinary log lines don't disturb the tests that count them.
  void SetUp() override {
    engine::Log::AddHandler([this](const engine::LogMessage& m) {
      if (m.type == engine::LogType::Error) errors_.push_back(m.text);
    });
    engine::Config::Set("web.storage.put_key", "PUTKEY0123456789abcd");
    engine::Config::Set("web.storage.get_key", "GETKEY0123456789abcd");
    engine::Config::Set("web.review.key", kReviewKey);
    engine::Config::Set("web.moderation.app_id", "10000001");
    engine::Config::Set("web.moderation.user_id", "100000001");
    engine::Config::Set("web.moderation.secret_id", "AKID" + std::string(32, 'x'));
    engine::Config::Set("web.moderation.secret_key", std::string(32, 'k'));
    engine::Config::Set("web.moderation.api", server_.Url("/youtu/imageapi/"));
    // This address ends in "?" and the next one already has a parameter. Together they cover both
    // ways of appending a query: directly, as in "/storage?action=put", and after an "&", as in
    // "/review?x=1&counter=".
    ServerConfig::PostWebRequestURL = server_.Url("/storage?");
    ServerConfig::ClientBiUrl = server_.Url("/review?x=1");
    PostWebRequest::NowSeconds = [] { return std::int64_t{1700000000}; };
    PostWebRequest::RandomNumber = [] { return 42u; };
    // The routes call Answer() for each request, so a test can change the reply with SetAnswer
    // without setting the routes up again.
    server_.Route("PUT", "/storage", [this](const rttest::HttpExchange&) { return Answer(); });
    server_.Route("GET", "/storage", [this](const rttest::HttpExchange&) { return Answer(); });
    server_.Route("POST", "/review", [this](const rttest::HttpExchange&) { return Answer(); });
    web_ = std::make_unique<PostWebRequest>();
  }

  void TearDown() override {
    web_.reset();
    runtime.Stop();  // the world and the log handler go while the members they use are alive
    // The addresses are static members and would otherwise carry over into the next test.
    ServerConfig::ResetForTests();
  }

  // Returns a copy made under the lock, because a request may be answered while the test is
  // replacing the reply.
  rttest::HttpReply Answer() {
    std::lock_guard lock(mu_);
    return reply_;
  }
  void SetAnswer(int status, std::string body) {
    std::lock_guard lock(mu_);
    reply_ = rttest::HttpReply{status, std::move(body)};
  }

  // Runs frames until pred holds (real transfers: bounded by wall time).
  template <class Pred>
  bool RunUntil(Pred pred, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the first frame, so nothing is stepped when it already
    // holds. Each round steps the world by a thirtieth of a second but sleeps only one
    // millisecond, so game time runs faster than the wall clock that sets the limit.
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      world.Step(1.0 / 30);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  // A few more frames, to catch a second answer that should not come.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      world.Step(1.0 / 30);
      std::this_thread::sleep_for(1ms);
    }
    // Log lines may still be queued, and tests that compare errors_ after this call rely on their
    // having reached the handler.
    engine::Log::DeliverQueued();
  }
  std::string Joined() const {
    std::string all;
    for (const auto& e : errors_) all += e + "\n";
    return all;
  }

  rttest::HttpFixture server_;
  std::unique_ptr<PostWebRequest> web_;
  std::mutex mu_;
  // An answer has the form code, text, payload, separated by commas. The payload here is Base64
  // for "hi".
  rttest::HttpReply reply_{200, "0,ok,aGk="};
  std::vector<std::string> errors_;
};

// The number before the first comma becomes the callback's code, and a code other than 0 is also
// logged. An answer that doesn't begin with a number, or an HTTP failure, gives 1. The payload
// isn't looked at for a put, so "0,ok,@@" still counts as a success.
TEST_F(PostWebRequestTest, PutSendsTheSignedQueryAndReadsEachAnswerOnce) {
  struct Case {
    int status;
    std::string body;
    int code;
    std::string log;  // part of the error logged, "" for none
  } cases[] = {
      {200, "0,ok,aGk=", 0, ""},
      {200, "3,bad,aGk=", 3, ">服端bug报3"},
      {200, "0", 0, ""},
      {200, "-1", -1, ">服端bug报-1"},
      {200, "error", 1, ">answer is not a code: error"},
      {200, "x,1,2", 1, ">answer is not a code"},
      {200, "0,ok,@@", 0, ""},
      {500, "boom", 1, "Rt.PostWebRequest.OnAsyncPut.error:" + server_.Url("/storage") + ">HTTP/1.1 500"},
  };
  for (const auto& c : cases) {
    SetAnswer(c.status, c.body);
    server_.ClearRequests();
    errors_.clear();
    std::vector<int> answers;
    web_->OnPut("hi", "abc-123", [&](int evt) { answers.push_back(evt); });
    // The callback must not run inside OnPut, even though the server is local and quick.
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(RunUntil([&] { return !answers.empty(); })) << c.body;
    Settle();
    // Comparing the whole list checks the code and also that the callback ran once.
    EXPECT_EQ(answers, std::vector<int>{c.code}) << c.body;
    auto seen = server_.RequestsTo("/storage");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].target, "/storage?action=put&md5=d54d9c1ccd7f1c30e9886fb2a1797399&cross_uuid=abc-123");
    EXPECT_EQ(seen[0].body, "aGk=");
    if (c.log.empty()) {
      EXPECT_TRUE(errors_.empty()) << Joined();
    } else {
      ASSERT_EQ(errors_.size(), 1u) << c.body << "\n" << Joined();
      EXPECT_NE(errors_[0].find(c.log), std::string::npos) << errors_[0];
      EXPECT_TRUE(errors_[0].starts_with("Rt.PostWebRequest.OnAsyncPut")) << errors_[0];
      // The logged address stops before the query, so the signature doesn't end up in the log.
      EXPECT_EQ(errors_[0].find("md5="), std::string::npos) << errors_[0];
    }
  }
}

// Unlike a put, a get needs the payload: "0,ok,@@" turns into code 1 because it can't be decoded.
// Spaces and line breaks after the payload are ignored. A non-zero code such as 3 still hands over
// the decoded bytes.
TEST_F(PostWebRequestTest, GetDecodesThePayloadAndRejectsMalformedAnswers) {
  struct Case {
    int status;
    std::string body;
    int code;
    // Empty bytes mean a valid answer without content, as for "0" or "0,ok,". No value at all
    // means that the answer couldn't be used, and the code is then 1.
    std::optional<std::string> bytes;
  } cases[] = {
      {200, "0,ok,aGk=", 0, "hi"},
      {200, "0,ok,aGk=\r\n", 0, "hi"},
      {200, "0,ok,aGk= \n", 0, "hi"},
      {200, "0,ok,", 0, ""},
      {200, "3,bad,aGk=", 3, "hi"},
      {200, "0", 0, ""},
      {200, "-1", -1, ""},
      {200, "error", 1, std::nullopt},
      {200, "x,1,2", 1, std::nullopt},
      {200, "0,ok,@@", 1, std::nullopt},
      {404, "0,ok,aGk=", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SetAnswer(c.status, c.body);
    server_.ClearRequests();
    std::vector<std::pair<int, std::optional<std::string>>> answers;
    web_->OnGet("abc-123", [&](int evt, const std::optional<std::string>& bytes) { answers.emplace_back(evt, bytes); });
    ASSERT_TRUE(RunUntil([&] { return !answers.empty(); })) << c.body;
    Settle();
    ASSERT_EQ(answers.size(), 1u) << c.body;
    EXPECT_EQ(answers[0].first, c.code) << c.body;
    EXPECT_EQ(answers[0].second, c.bytes) << c.body;
    auto seen = server_.RequestsTo("/storage").at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/storage?action=get&md5=eef0b01f230d6877b27f38fe2e9b7d6f&cross_uuid=abc-123&status=0");
  }

  // Outside characters in the uuid are encoded; the signature covers the raw uuid.
  server_.ClearRequests();
  int calls = 0;
  web_->OnGet("a b&c#d", [&](int, const std::optional<std::string>&) { ++calls; });
  ASSERT_TRUE(RunUntil([&] { return calls == 1; }));
  auto seen = server_.RequestsTo("/storage").at(0);
  // The signed text is the get key, the uuid as the caller gave it, and the status 0, joined
  // without separators. Signing the encoded form "a%20b%26c%23d" would give another digest.
  std::string sign = engine::io::Md5Hex(std::string_view("GETKEY0123456789abcda b&c#d0"));
  EXPECT_EQ(seen.target, "/storage?action=get&md5=" + sign + "&cross_uuid=a%20b%26c%23d&status=0");
  EXPECT_EQ(seen.Param("cross_uuid"), "a b&c#d");
}

// The first line of defence for the picture is encoding: its Base64 text is made of "+" and "/",
// and an unencoded "+" in a query is commonly read as a space. The data parameter must therefore
// carry %2B and %2F and decode to the same text, while the body carries the Base64 as it is.
TEST_F(PostWebRequestTest, ReviewPostCarriesTheDoubleDigestAndAnIntactPicture) {
  SetAnswer(200, "2,busy");
  std::vector<int> answers;
  std::string picture("\xfb\xff\xbf", 3);  // Base64 "+/+/"
  web_->OnPutHaoPingImage(picture, "uid=7|x", [&](int evt) { answers.push_back(evt); });
  ASSERT_TRUE(RunUntil([&] { return !answers.empty(); }));
  Settle();
  EXPECT_EQ(answers, std::vector<int>{2});
  auto seen = server_.RequestsTo("/review").at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target,
            "/review?x=1&counter=haoPingYouLi&key=410062cad1975fadc040d4333e4c2fbd&data=uid%3D7%7Cx%7C%2B%2F%2B%2F");
  EXPECT_EQ(seen.Param("data"), "uid=7|x|+/+/");
  EXPECT_EQ(seen.Param("key"), "410062cad1975fadc040d4333e4c2fbd");
  EXPECT_EQ(seen.body, "+/+/");
  EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");
  ASSERT_EQ(errors_.size(), 1u) << Joined();
  // The "?x=1" from the configured address is cut off in the log along with the parameters added
  // to it.
  EXPECT_EQ(errors_[0], "Rt.PostWebRequest.OnAsyncPut:" + server_.Url("/review") + ">服端bug报2");
}

// Mode 1 asks only the first service, mode 2 only the second, and mode 0 asks both in turn. The
// callback gets 0 for a pass, 1 for a rejection and 2 when the service fails. In mode 0 a
// rejection or a failure from the first service ends the check, so the second one isn't asked.
TEST_F(PostWebRequestTest, PhotoInspectSignsAndStopsAtTheFirstVerdict) {
  std::string pornAnswer, terrorAnswer;
  int pornStatus = 200;
  server_.Route("POST", "/youtu/imageapi/imageporn", [&](const rttest::HttpExchange&) {
    std::lock_guard lock(mu_);
    return rttest::HttpReply{pornStatus, pornAnswer, "application/json"};
  });
  server_.Route("POST", "/youtu/imageapi/imageterrorism", [&](const rttest::HttpExchange&) {
    std::lock_guard lock(mu_);
    return rttest::HttpReply{200, terrorAnswer, "application/json"};
  });
  const std::string pass = R"({"errorcode":0,"errormsg":"OK","tags":[{"tag_name":"normal","tag_confidence":99}]})";
  const std::string porn = R"({"errorcode":0,"tags":[{"tag_name":"porn","tag_confidence":90}]})";
  const std::string guns = R"({"errorcode":0,"tags":[{"tag_confidence":12,"tag_name":"guns"}]})";
  struct Case {
    int inspect;
    std::string porn, terror;
    int status;
    int evt;
    size_t pornCalls, terrorCalls;
  } cases[] = {
      {1, pass, guns, 200, 0, 1, 0}, {1, porn, pass, 200, 1, 1, 0}, {0, pass, pass, 200, 0, 1, 1},
      {0, porn, pass, 200, 1, 1, 0}, {0, pass, guns, 200, 1, 1, 1}, {2, porn, guns, 200, 1, 0, 1},
      {2, porn, pass, 200, 0, 0, 1}, {0, pass, pass, 502, 2, 1, 0},
  };
  for (const auto& c : cases) {
    {
      // The routes read these variables under the same lock, so a handler can't see a
      // half-replaced text.
      std::lock_guard lock(mu_);
      pornAnswer = c.porn;
      terrorAnswer = c.terror;
      pornStatus = c.status;
    }
    server_.ClearRequests();
    std::vector<int> answers;
    web_->OnPhotoInspect("hi", c.inspect, [&](int evt) { answers.push_back(evt); });
    ASSERT_TRUE(RunUntil([&] { return !answers.empty(); }));
    Settle();
    EXPECT_EQ(answers, std::vector<int>{c.evt}) << c.inspect << " " << c.porn << " " << c.terror;
    auto pornSeen = server_.RequestsTo("/youtu/imageapi/imageporn");
    EXPECT_EQ(pornSeen.size(), c.pornCalls);
    EXPECT_EQ(server_.RequestsTo("/youtu/imageapi/imageterrorism").size(), c.terrorCalls);
    for (const auto& seen : server_.Requests()) {
      EXPECT_EQ(seen.body, R"({"app_id":"10000001","image":"aGk="})");
      EXPECT_EQ(seen.Header("Content-Type"), "text/json");
      // The header can be compared with a constant because the clock and the random number are
      // fixed. It is the same for both services and every mode. A change to the app, user or
      // secret settings in SetUp changes it too.
      EXPECT_EQ(seen.Header("Authorization"),
                "Ee2um1pIdUXboCXprIO/P7J+KjZ1PTEwMDAwMDAwMSZhPTEwMDAwMDAxJms9QUtJRHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"
                "eHh4eHh4JmU9MTcwMjU5MjAwMCZ0PTE3MDAwMDAwMDAmcj00MiZmPQ==");
    }
  }
  // Outside 0 to 2: passed at once, nothing sent.
  server_.ClearRequests();
  std::vector<int> answers;
  web_->OnPhotoInspect("hi", 3, [&](int evt) { answers.push_back(evt); });
  // For a mode outside the range the callback runs inside the call, so no frames are stepped
  // before this check. Code that calls OnPhotoInspect has to allow for both timings.
  EXPECT_EQ(answers, std::vector<int>{0});
  Settle();
  EXPECT_TRUE(server_.Requests().empty());
  // The secret key is used for signing and must not appear in an error text, whichever case logged
  // it.
  for (const auto& e : errors_) EXPECT_EQ(e.find(std::string(32, 'k')), std::string::npos);
}

class PhotoInspectJudgeTest : public rttest::FreshRuntime {};

TEST_F(PhotoInspectJudgeTest, ScoresFromEveryTagWherever) {
  // Builds an answer from name and confidence pairs. The confidence is pasted in as it stands, so
  // a caller can pass "\"70\"" to get a quoted number in the JSON.
  auto tags = [](std::initializer_list<std::pair<const char*, const char*>> list) {
    std::string s = R"({"errorcode":0,"errormsg":"OK","tags":[)";
    bool first = true;
    for (auto [name, conf] : list) {
      s += std::string(first ? "" : ",") + R"({"tag_name":")" + name + R"(","tag_confidence":)" + conf + "}";
      first = false;
    }
    return s + "]}";
  };
  struct Case {
    std::string answer;
    int inspect;
    bool reject;
  } cases[] = {
      {tags({{"porn", "50"}}), 1, true},
      {tags({{"porn", "49"}}), 1, false},
      {tags({{"normal_hot_porn", "30"}, {"hot", "74"}}), 1, false},
      {tags({{"normal_hot_porn", "30"}, {"hot", "75"}}), 1, true},
      {tags({{"pubes", "9"}}), 1, false},
      {tags({{"female-genital", "50"}}), 1, true},
      {tags({{"hot", "99"}}), 1, false},
      {tags({{"blood", "30"}}), 2, true},
      {tags({{"blood", "29"}}), 2, false},
      {tags({{"guns", "10"}}), 2, true},
      {tags({{"knife", "9"}}), 2, false},
      {tags({{"knife", "10"}}), 2, true},
      {tags({{"porn", "90"}}), 2, false},
      {tags({{"porn", "60"}, {"porn", "5"}}), 1, true},
      {tags({{"porn", "20"}, {"porn", "60"}}), 1, true},
      {tags({{"porn", "\"70\""}}), 1, true},
      {tags({{"porn", "90"}}), 0, false},
      {R"({"errorcode":0,"tags":[{"tag_confidence":90,"tag_name":"porn"}]})", 1, true},
      {R"({"tags":[{"tag_name": "porn", "tag_confidence": 90}], "errorcode": 0})", 1, true},
      {R"({"errorcode":0,"data":{"deep":[{"x":{"tag_name":"porn","tag_confidence":88}}]}})", 1, true},
      // The error code where a scan of the text finds it first, nested or not.
      {R"({"data":{"errorcode":0,"tags":[{"tag_name":"porn","tag_confidence":90}]}})", 1, true},
      {R"({"result":[{"errorcode":0}],"tags":[{"tag_name":"guns","tag_confidence":40}]})", 2, true},
      {R"({"data":{"errorcode":3,"tags":[{"tag_name":"porn","tag_confidence":90}]},"errorcode":0})", 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(PostWebRequest::PhotoInspectJudge(c.answer, c.inspect), c.reject) << c.answer;
}

// An answer that reports a failure, has no error code or isn't JSON at all lets the picture pass,
// even with a porn tag at 99. The log tells a reported failure from an answer without a usable
// code, and it includes the full answer.
TEST_F(PhotoInspectJudgeTest, ServiceErrorsAreLoggedAndPass) {
  std::vector<std::string> errors;
  int id = engine::Log::AddHandler([&](const engine::LogMessage& m) { errors.push_back(m.text); });
  const std::string failed = R"({"errorcode":-1,"tags":[{"tag_name":"porn","tag_confidence":99}]})";
  const std::string missing = R"({"tags":[{"tag_name":"porn","tag_confidence":99}]})";
  EXPECT_FALSE(PostWebRequest::PhotoInspectJudge(failed, 1));
  EXPECT_FALSE(PostWebRequest::PhotoInspectJudge(missing, 1));
  EXPECT_FALSE(PostWebRequest::PhotoInspectJudge("<html>gateway</html>", 1));
  // Queued lines must be delivered before the handler is removed, or the list would be short. The
  // handler refers to a local list, so it has to go before the test returns.
  engine::Log::DeliverQueued();
  engine::Log::RemoveHandler(id);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "Rt.PhotoManager_Sex.SexEnd:云端读图失败\n" + failed);
  EXPECT_EQ(errors[1], "Rt.PhotoManager_Sex.SexEnd:云端报错\n" + missing);
  EXPECT_EQ(errors[2], "Rt.PhotoManager_Sex.SexEnd:云端报错\n<html>gateway</html>");
}

// The sign text decides the kind of request. Empty means GET, and the body isn't sent. Anything
// else means POST and is read as name and value pairs split at commas: headers when there is a
// body, form fields when there is none or when the text starts with "form".
TEST_F(PostWebRequestTest, GenericRequestsFollowTheSignText) {
  server_.Route("GET", "/g", [](const rttest::HttpExchange&) { return rttest::HttpReply{200, "got"}; });
  server_.Route("POST", "/g", [](const rttest::HttpExchange&) { return rttest::HttpReply{200, "posted"}; });
  struct Case {
    std::string body, sign;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers, fields;
    std::string answer;
  } cases[] = {
      {"{}", "", "GET", {}, {}, "got"},
      {"{}", "Content-Type,application/json", "POST", {{"Content-Type", "application/json"}}, {}, "posted"},
      {"{}", "X-A,1，2,X-B", "POST", {{"X-A", "1,2"}}, {}, "posted"},
      {"{}", "one", "POST", {}, {}, "posted"},
      {"", "form,a,1，2,b,2", "POST", {}, {{"a", "1，2"}, {"b", "2"}}, "posted"},
      {"", "a,1，2", "POST", {}, {{"a", "1,2"}}, "posted"},
      {"", "", "GET", {}, {}, "got"},
  };
  for (const auto& c : cases) {
    server_.ClearRequests();
    std::vector<std::string> answers;
    web_->PostWebForStr(server_.Url("/g"), c.body, c.sign, [&](const std::string& s) { answers.push_back(s); });
    ASSERT_TRUE(RunUntil([&] { return !answers.empty(); })) << c.sign;
    Settle();
    EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << c.sign;
    auto seen = server_.RequestsTo("/g").at(0);
    EXPECT_EQ(seen.method, c.method) << c.sign;
    if (c.method == "GET") {
      EXPECT_TRUE(seen.body.empty());
    }
    if (c.fields.empty() && c.method == "POST") {
      EXPECT_EQ(seen.body, c.body);
      if (c.headers.empty()) {
        // Without a header in the sign text no Content-Type is sent at all, not even a default
        // one.
        EXPECT_FALSE(seen.HasHeader("Content-Type")) << c.sign;
      }
    }
    for (const auto& [name, value] : c.headers) EXPECT_EQ(seen.Header(name), value) << c.sign;
    EXPECT_FALSE(seen.HasHeader("X-B"));
    for (const auto& [name, value] : c.fields) EXPECT_EQ(seen.Param(name), value) << c.sign;
  }

  // Byte bodies go as given; failures answer with the error text.
  server_.ClearRequests();
  std::vector<std::string> answers;
  // The length 2 is given because the text starts with a zero byte and would otherwise be taken as
  // empty.
  web_->PostWeb_ByteJson(server_.Url("/g"), std::string("\0\1", 2), "X-Kind,raw",
                         [&](const std::string& s) { answers.push_back(s); });
  web_->PostWebForStr(server_.Url("/nothing"), "", "", [&](const std::string& s) { answers.push_back(s); });
  ASSERT_TRUE(RunUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(server_.RequestsTo("/g").at(0).body, std::string("\0\1", 2));
  // The two requests run side by side and may finish in either order, so the answers are looked up
  // and not compared by position.
  EXPECT_TRUE(std::count(answers.begin(), answers.end(), "posted"));
  EXPECT_TRUE(std::count(answers.begin(), answers.end(), "HTTP/1.1 404 Not Found (" + server_.Url("/nothing") + ")"));
}

// The value holds a line break followed by what would be a second header. The whole request is
// refused before it is sent, and the callback gets an error that names the header but doesn't
// repeat its value.
TEST_F(PostWebRequestTest, HeadersWithLineBreaksAreRefusedAndNothingIsSent) {
  std::vector<std::string> answers;
  web_->PostWebForStr(server_.Url("/g"), "{}", "X-A,v\r\nX-Evil: 1",
                      [&](const std::string& s) { answers.push_back(s); });
  EXPECT_TRUE(answers.empty());  // never inside the call
  ASSERT_TRUE(RunUntil([&] { return !answers.empty(); }));
  Settle();
  EXPECT_EQ(answers, std::vector<std::string>{"invalid header: X-A"});
  EXPECT_TRUE(server_.Requests().empty());
}

// A bare path and a file address are both refused. The refusal arrives through the callback as
// text, like any other failure of these calls.
TEST_F(PostWebRequestTest, LocalFilesAreNeverReadForScripts) {
  std::vector<std::string> answers;
  web_->PostWebForStr("/etc/hostname", "", "", [&](const std::string& s) { answers.push_back(s); });
  web_->PostWebForStr("file:///etc/hostname", "", "", [&](const std::string& s) { answers.push_back(s); });
  ASSERT_TRUE(RunUntil([&] { return answers.size() == 2; }));
  for (const auto& a : answers) EXPECT_TRUE(a.starts_with("local files are not readable by this request")) << a;
}

// OnDestroy silences a request that is already running and makes later calls do nothing. Mode 3 of
// OnPhotoInspect is included because it would otherwise call back at once, without a request.
TEST_F(PostWebRequestTest, DestroyedInstancesStartNothingAndRunningOnesStayQuiet) {
  server_.SetFault("/storage", {.delayMs = 300});
  int calls = 0;
  web_->OnPut("hi", "abc", [&](int) { ++calls; });
  // The delay of 300 ms keeps the put open long enough for it to be under way at the server when
  // OnDestroy is called.
  ASSERT_TRUE(RunUntil([&] { return server_.Active() == 1; }));
  web_->OnDestroy();
  EXPECT_TRUE(web_->IsDestroyed());
  web_->OnGet("abc", [&](int, const std::optional<std::string>&) { ++calls; });
  web_->OnPhotoInspect("hi", 3, [&](int) { ++calls; });
  web_->PostWebForStr(server_.Url("/g"), "", "", [&](const std::string&) { ++calls; });
  // Both ends must be idle. Checking the callback count earlier would prove nothing about an
  // answer still on its way.
  ASSERT_TRUE(RunUntil([&] { return server_.Active() == 0 && engine::web::InFlight() == 0; }));
  Settle();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// Letting go of the object is different from OnDestroy: the request goes on and its callback still
// gets the code. What the callback refers to must therefore outlive the request, not just the
// instance.
TEST_F(PostWebRequestTest, DroppingTheInstanceKeepsItsRequestsRunning) {
  server_.SetFault("/storage", {.delayMs = 100});
  std::vector<int> answers;
  web_->OnPut("hi", "abc", [&](int evt) { answers.push_back(evt); });
  web_.reset();  // the scripts let go; the routine still answers
  ASSERT_TRUE(RunUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<int>{0});
}

// The server sends 2 bytes of 100,000 and then waits five seconds, while the settings give up
// after one second below 100,000 bytes per second. The bytes already received are zeros, but they
// must not be read as code 0: the broken transfer gives 1 and one logged error.
TEST_F(PostWebRequestTest, AStalledAnswerStillCallsBackOnce) {
  engine::Config::Set("web.low_speed_seconds", "1");
  engine::Config::Set("web.low_speed_limit", "100000");
  SetAnswer(200, std::string(100000, '0'));
  server_.SetFault("/storage", {.stallAfter = 2, .stallMs = 5000});
  std::vector<int> answers;
  web_->OnPut("hi", "abc", [&](int evt) { answers.push_back(evt); });
  ASSERT_TRUE(RunUntil([&] { return !answers.empty(); }));
  Settle();
  EXPECT_EQ(answers, std::vector<int>{1});
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(errors_[0].starts_with("Rt.PostWebRequest.OnAsyncPut.error:" + server_.Url("/storage") + ">"));
}

TEST(PostWebRequestCodecTest, Base64IsStandardAndStrict) {
  EXPECT_EQ(PostWebRequest::Base64(""), "");
  EXPECT_EQ(PostWebRequest::Base64("hi"), "aGk=");
  EXPECT_EQ(PostWebRequest::Base64(std::string("\xfb\xff\xbf", 3)), "+/+/");
  // The lengths 0 to 4 cover each possible padding, and the last text adds a zero byte and bytes
  // above 127.
  for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)})
    EXPECT_EQ(PostWebRequest::FromBase64(PostWebRequest::Base64(s)), s);
  // Refused are characters outside the alphabet, missing padding, padding in the middle, text
  // after the padding, a trailing line break and padding alone. OnGet accepts a line break after
  // the payload only because it is removed before decoding.
  for (const char* bad : {"@@", "aGk", "a=Gk", "aG=k", "aGk=aGk=", "aGk\n", "===="})
    EXPECT_EQ(PostWebRequest::FromBase64(bad), std::nullopt) << bad;
  // This test doesn't use the fixture, so it has to fix the clock itself. The argument is an
  // offset in seconds: 1700000000 + 2592000, which is 30 days, gives 1702592000.
  PostWebRequest::NowSeconds = [] { return std::int64_t{1700000000}; };
  EXPECT_EQ(PostWebRequest::UnixTime(2592000), 1702592000);
}

}  // namespace
