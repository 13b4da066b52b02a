/*
 * Sends pictures and text to web services from coroutines and hands each outcome to a callback. A
 * public call checks isDestroy and passes a routine to SDKManager through Start; the routine
 * builds a request, suspends until it completes, decodes the answer, releases the request and then
 * calls back. Routines share State by shared_ptr instead of holding the PostWebRequest, so they
 * can finish after that object is gone, and the isDestroy flag set by OnDestroy silences their
 * callbacks. Photo checks add a signed header and judge the JSON answer by tag scores.
 */
#include "shell/net/PostWebRequest.h"

#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/io/Digest.h"
#include "engine/web/WebRequest.h"
#include "shell/launch/L.h"
#include "shell/launch/ServerConfig.h"
#include "shell/platform/SDKManager.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <rapidjson/document.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <random>

namespace shell {

// PhotoInspectJudge reads its scores by position in this list, so a reordering here must be
// matched by its threshold tests.
const std::vector<std::string> PostWebRequest::PhotoInspectSexs = {"porn", "normal_hot_porn", "pubes", "female-genital",
                                                                   "hot"};
// Positions count here too: blood is 0, knife 1 and guns 2 in the judge's scores.
const std::vector<std::string> PostWebRequest::PhotoInspectBloods = {"blood", "knife", "guns"};

// Assignable, so UnixTime and the moderation signature can run on a fixed clock. Replacements must
// count whole seconds too.
std::function<std::int64_t()> PostWebRequest::NowSeconds = [] {
  using namespace std::chrono;
  return static_cast<std::int64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
};

std::function<std::uint32_t()> PostWebRequest::RandomNumber = [] {
  // Seeded once, on the first call, and then shared by later calls without a lock.
  static std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<std::uint32_t>(0, 999999999)(engine);
};

namespace {
using engine::web::WebRequest;
using State = PostWebRequest::State;

// Build values are placeholders; a shipped build sets the real ones.
std::string PutKey() { return engine::Config::Get("web.storage.put_key", "rtshell-put-salt-001"); }
std::string GetKey() { return engine::Config::Get("web.storage.get_key", "rtshell-get-salt-001"); }
std::string ReviewKey() {
  return engine::Config::Get("web.review.key", "rtshell-review-key-0000000000000000000000000");
}
// The check's name is appended to this directly, so a configured value has to end with its slash.
std::string ModerationApi() {
  return engine::Config::Get("web.moderation.api", "https://moderation.rtshell.example.com/youtu/imageapi/");
}
std::string AppID() { return engine::Config::Get("web.moderation.app_id", "10000000"); }
std::string UserID() { return engine::Config::Get("web.moderation.user_id", "100000000"); }
std::string SecretID() {
  return engine::Config::Get("web.moderation.secret_id", "AKIDrtshell0000000000000000000000000");
}
std::string SecretKey() { return engine::Config::Get("web.moderation.secret_key", "rtshell-secret-key-0000000000000"); }

// The result is a view into the caller's text and must not outlive it.
std::string_view TrimAscii(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// An optional '-' and digits, trimmed, within int32.
std::optional<int> ParseCode(std::string_view text) {
  text = TrimAscii(text);
  int n = 0;
  if (text.empty() || text.front() == '+') return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text has to be consumed: " -3\n" gives -3, while "12x" stops at the x and gives
  // nothing. A number beyond int sets ec and gives nothing as well.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The leading code of a storage answer "code,...": the text before the first
// comma, or the whole answer when it has none.
std::optional<int> StorageCode(std::string_view body) { return ParseCode(body.substr(0, body.find(','))); }

// Keeps an unexpected answer, which may be a whole page or picture, from filling the log: at most
// 200 bytes and three dots.
std::string Snippet(std::string_view body) {
  constexpr size_t kMax = 200;
  return body.size() <= kMax ? std::string(body) : std::string(body.substr(0, kMax)) + "...";
}

std::vector<std::uint8_t> AsBytes(std::string_view s) { return {s.begin(), s.end()}; }

// Empty parts are kept, so names and values stay paired: "a,,b" gives "a", "" and "b". An empty
// text gives one empty part.
std::vector<std::string> SplitCommas(std::string_view s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    // For the last part comma is npos; the count is then huge and substr cuts it at the end of the
    // text.
    parts.emplace_back(s.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Lets a header value contain commas although the list is split at them: the value is written with
// full-width commas, which become plain ones after the split.
std::string FullWidthCommas(std::string s) {
  static const std::string wide = "，";
  for (size_t at = s.find(wide); at != std::string::npos; at = s.find(wide, at + 1)) s.replace(at, wide.size(), ",");
  return s;
}

// Storage and review answers: logs as the storage put does and returns the
// code the callback gets.
int StorageAnswer(const WebRequest& request, const std::string& location) {
  // The raw location carries the request's signature or key, so the messages below use only this
  // form of it.
  const std::string where = engine::web::LocationForLog(location);
  // A transport error and an unreadable answer both become 1, which the callback cannot tell from
  // a 1 sent by the server.
  if (request.HasError()) {
    engine::Log::Error("Rt.PostWebRequest.OnAsyncPut.error:" + where + ">" + request.Error());
    return 1;
  }
  std::string body = request.Text();
  std::optional<int> code = StorageCode(body);
  if (!code) {
    L::LogError("Rt.PostWebRequest.OnAsyncPut:" + where + ">answer is not a code: " + Snippet(body));
    return 1;
  }
  // A non-zero code is logged and still goes to the callback unchanged.
  if (*code != 0) L::LogError("Rt.PostWebRequest.OnAsyncPut:" + where + ">服端bug报" + std::to_string(*code));
  return *code;
}

// Parameters are taken by value because the coroutine frame has to own them while it is suspended.
engine::Routine PutRoutine(std::shared_ptr<State> st, std::string bytes, std::string uuid, PostWebRequestEvent evt) {
  std::string b64 = PostWebRequest::Base64(bytes);
  // The signature covers the key followed by the Base64 text, which is also the body, so both must
  // come from the same string.
  std::string sign = engine::io::Md5Hex(std::string_view(PutKey() + b64));
  std::string location = st->address + "action=put&md5=" + sign + "&cross_uuid=" + engine::web::PercentEncode(uuid);
  auto request = WebRequest::Put(location, b64);
  request->Send();
  co_await *request;
  // The answer is read before Release gives the request up.
  int code = StorageAnswer(*request, location);
  request->Release();
  // Tested after the wait, since OnDestroy may have run while the routine was suspended.
  if (evt && !st->isDestroy) evt(code);
}

engine::Routine ReviewRoutine(std::shared_ptr<State> st, std::string bytes, std::string data, PostWebRequestEvent evt) {
  std::string b64 = PostWebRequest::Base64(bytes);
  // The inner digest's hex text, not its raw bytes, is hashed the second time.
  std::string key = engine::io::Md5Hex(std::string_view(engine::io::Md5Hex(std::string_view(ReviewKey()))));
  // The data and the Base64 picture are encoded, so "+", "/", "=" and the
  // scripts' characters reach the service as sent.
  std::string location = st->postWebRequestURL + "&counter=haoPingYouLi&key=" + key +
                         "&data=" + engine::web::PercentEncode(data + "|" + b64);
  // The Base64 text travels twice: after the "|" in the data parameter and again as the body.
  auto request = WebRequest::Post(location, AsBytes(b64));
  request->SetHeader("Content-Type", "application/x-www-form-urlencoded");
  request->Send();
  co_await *request;
  int code = StorageAnswer(*request, location);
  request->Release();
  if (evt && !st->isDestroy) evt(code);
}

engine::Routine GetRoutine(std::shared_ptr<State> st, std::string uuid, PostWebRequestWithBytes evt) {
  // Signs the plain uuid, while the location carries it percent-encoded. The final "0" is the
  // status sent below, so the two have to change together.
  std::string sign = engine::io::Md5Hex(std::string_view(GetKey() + uuid + "0"));
  std::string location =
      st->address + "action=get&md5=" + sign + "&cross_uuid=" + engine::web::PercentEncode(uuid) + "&status=" + "0";
  auto request = WebRequest::Get(location);
  request->Send();
  co_await *request;
  // Stays 1 on a transport error, an answer without a code or a payload that does not decode;
  // payload is then empty.
  int code = 1;
  std::optional<std::string> payload;
  if (!request->HasError()) {
    std::string body = request->Text();
    const std::string where = engine::web::LocationForLog(location);
    if (std::optional<int> parsed = StorageCode(body)) {
      // The payload follows the second comma: "0,abc,QUJD" gives code 0 and the bytes "ABC". With
      // fewer commas the payload is an empty string, not a missing one, so a bare "5" still
      // reports code 5.
      auto first = body.find(',');
      auto second = first == std::string::npos ? std::string::npos : body.find(',', first + 1);
      std::string_view b64 =
          second == std::string::npos ? std::string_view() : std::string_view(body).substr(second + 1);
      // Services end their answers with a line break now and then.
      while (!b64.empty() && (b64.back() == '\r' || b64.back() == '\n' || b64.back() == ' ' || b64.back() == '\t'))
        b64.remove_suffix(1);
      // The decoder rejects white space, hence the trimming above. b64 points into body, which
      // lives until this block ends.
      payload = PostWebRequest::FromBase64(b64);
      if (payload) {
        code = *parsed;
      } else {
        L::LogError("Rt.PostWebRequest.OnAsyncGet:" + where + ">payload is not Base64");
      }
    } else {
      L::LogError("Rt.PostWebRequest.OnAsyncGet:" + where + ">answer is not a code: " + Snippet(body));
    }
  }
  request->Release();
  if (evt && !st->isDestroy) evt(code, payload);
}

// The request comes back already sent; the caller awaits it, reads it and releases it.
std::unique_ptr<WebRequest> ModerationPost(const std::string& which, const std::string& body,
                                           const std::string& authorization) {
  auto request = WebRequest::Post(ModerationApi() + which, AsBytes(body));
  request->SetHeader("Content-Type", "text/json");
  request->SetHeader("Authorization", authorization);
  request->Send();
  return request;
}

engine::Routine InspectRoutine(std::shared_ptr<State> st, std::string bytes, int inspect,
                               PostWebPhotoInspectEvent evt) {
  std::string body = "{\"app_id\":\"" + AppID() + "\",\"image\":\"" + PostWebRequest::Base64(bytes) + "\"}";
  std::string authorization =
      PostWebRequest::MonitorAuthorization(PostWebRequest::NowSeconds(), PostWebRequest::RandomNumber() % 1000000000u);
  // 0 means nothing was flagged, 1 flagged and 2 a transport error. An answer the judge cannot use
  // also leaves 0, because the judge returns false for it.
  int result = 0;
  if (inspect == 0 || inspect == 1) {
    auto request = ModerationPost("imageporn", body, authorization);
    co_await *request;
    if (request->HasError()) {
      result = 2;
    } else if (PostWebRequest::PhotoInspectJudge(request->Text(), 1)) {
      result = 1;
    }
    request->Release();
  }
  // With inspect 0 the second check runs only if the first neither flagged the picture nor failed,
  // so one callback reports the first finding.
  if (result == 0 && (inspect == 0 || inspect == 2)) {
    auto request = ModerationPost("imageterrorism", body, authorization);
    co_await *request;
    if (request->HasError()) {
      result = 2;
    } else if (PostWebRequest::PhotoInspectJudge(request->Text(), 2)) {
      result = 1;
    }
    request->Release();
  }
  if (evt && !st->isDestroy) evt(result);
}

engine::Routine GenericRoutine(std::shared_ptr<State> st, std::string url, std::string body, std::string sign,
                               OnPostWebForStr func) {
  std::unique_ptr<WebRequest> request;
  std::string refused;
  // Only the building of the request is guarded. A coroutine cannot suspend inside a catch
  // handler, so the message is carried out in refused and answered below.
  try {
    // The sign text selects the request. Empty means GET, and body is not sent; with a body its
    // pairs become headers of a POST; without one they become form fields.
    if (sign.empty()) {
      request = WebRequest::Get(url);
    } else if (!body.empty()) {
      request = WebRequest::Post(url, AsBytes(body));
      auto parts = SplitCommas(sign);
      // Parts are taken as name and value; a last name without a value is dropped, so "A,1,B" sets
      // only A.
      for (size_t i = 0; i + 1 < parts.size(); i += 2) request->SetHeader(parts[i], FullWidthCommas(parts[i + 1]));
    } else {
      // The "form," prefix, five characters, is cut off before splitting and makes the values keep
      // their full-width commas.
      bool form = sign.starts_with("form,");
      auto parts = SplitCommas(form ? std::string_view(sign).substr(5) : std::string_view(sign));
      engine::web::WebFormFields fields;
      for (size_t i = 0; i + 1 < parts.size(); i += 2)
        fields.emplace_back(parts[i], form ? parts[i + 1] : FullWidthCommas(parts[i + 1]));
      request = WebRequest::PostForm(url, fields);
    }
  } catch (const std::invalid_argument& e) {
    refused = e.what();  // "invalid header: " + name; nothing is sent
  }
  std::string text;
  if (!refused.empty()) {
    co_await engine::NextFrame{};  // answers as a request would, never inside the call
    text = refused;
  } else {
    request->Send();
    co_await *request;
    // Error text and answer text reach the callback through the same argument, with nothing to
    // tell them apart.
    text = request->HasError() ? request->Error() : request->Text();
    request->Release();
  }
  if (func && !st->isDestroy) func(text);
}
}  // namespace

// Both addresses are copied here, so a later change in ServerConfig does not reach an existing
// object.
PostWebRequest::PostWebRequest() : state_(std::make_shared<State>()) {
  state_->address = ServerConfig::PostWebRequestURL;
  state_->postWebRequestURL = ServerConfig::ClientBiUrl;
}

// Once destroyed, the routine is dropped without being handed over, and its callback is not
// called.
void PostWebRequest::Start(engine::Routine routine) {
  if (state_->isDestroy) return;
  SDKManager::GetInstance().StartRoutine(std::move(routine));
}

void PostWebRequest::OnPut(std::string bytes, std::string uuid, PostWebRequestEvent evt) {
  // Returns before a routine is created, so a call after OnDestroy gets no answer at all. The
  // other public requests do the same.
  if (state_->isDestroy) return;
  Start(OnAsyncPut(std::move(bytes), std::move(uuid), std::move(evt)));
}

void PostWebRequest::OnGet(std::string uuid, PostWebRequestWithBytes evt) {
  if (state_->isDestroy) return;
  Start(OnAsyncGet(std::move(uuid), std::move(evt)));
}

void PostWebRequest::OnPutHaoPingImage(std::string bytes, std::string data, PostWebRequestEvent evt) {
  if (state_->isDestroy) return;
  Start(OnAsyncPutHaoPingImage(std::move(bytes), std::move(data), std::move(evt)));
}

void PostWebRequest::OnPhotoInspect(std::string bytes, int inspect, PostWebPhotoInspectEvent evt) {
  if (state_->isDestroy) return;
  // An unknown kind is answered with 0 inside the call itself, so a caller must be ready for its
  // callback before this returns.
  if (inspect < 0 || inspect > 2) {
    if (evt) evt(0);
    return;
  }
  Start(OnAsyncPhotoInspect(std::move(bytes), inspect, std::move(evt)));
}

void PostWebRequest::PostWebForStr(std::string sUrl, std::string sPostJson, std::string sDicSign,
                                   OnPostWebForStr func) {
  if (state_->isDestroy) return;
  Start(Cor_PostWebForStr(std::move(sUrl), std::move(sPostJson), std::move(sDicSign), std::move(func)));
}

// Takes the same path as PostWebForStr; the body is a byte string in both.
void PostWebRequest::PostWeb_ByteJson(std::string sUrl, std::string bytesPost, std::string sDicSign,
                                      OnPostWebForStr func) {
  if (state_->isDestroy) return;
  Start(Cor_PostWebForStr(std::move(sUrl), std::move(bytesPost), std::move(sDicSign), std::move(func)));
}

// Requests already under way are not cancelled: their routines still finish and release them, but
// skip the callback.
void PostWebRequest::OnDestroy() { state_->isDestroy = true; }

// Passes on state_ and not this, which is what lets the routine outlive the object.
engine::Routine PostWebRequest::OnAsyncPut(std::string bytes, std::string uuid, PostWebRequestEvent evt) {
  return PutRoutine(state_, std::move(bytes), std::move(uuid), std::move(evt));
}

engine::Routine PostWebRequest::OnAsyncPutHaoPingImage(std::string bytes, std::string data, PostWebRequestEvent evt) {
  return ReviewRoutine(state_, std::move(bytes), std::move(data), std::move(evt));
}

engine::Routine PostWebRequest::OnAsyncGet(std::string uuid, PostWebRequestWithBytes evt) {
  return GetRoutine(state_, std::move(uuid), std::move(evt));
}

engine::Routine PostWebRequest::OnAsyncPhotoInspect(std::string bytes, int inspect, PostWebPhotoInspectEvent evt) {
  return InspectRoutine(state_, std::move(bytes), inspect, std::move(evt));
}

engine::Routine PostWebRequest::Cor_PostWebForStr(std::string sUrl, std::string bytesPost, std::string sDicSign,
                                                  OnPostWebForStr func) {
  return GenericRoutine(state_, std::move(sUrl), std::move(bytesPost), std::move(sDicSign), std::move(func));
}

namespace {
// A confidence as the service writes it: a number, or a number in a string.
int Confidence(const rapidjson::Value& v) {
  if (v.IsInt()) return v.GetInt();
  if (v.IsNumber()) {
    double d = v.GetDouble();
    // The limit lies inside the int range, so the cast is defined; larger or non-finite values
    // count as 0.
    return std::isfinite(d) && std::fabs(d) < 2e9 ? static_cast<int>(d) : 0;
  }
  if (v.IsString()) {
    std::string_view s(v.GetString(), v.GetStringLength());
    int n = 0;
    // "87.5" gives 87. Text without leading digits, or with a number too large for int, leaves n
    // at 0.
    std::from_chars(s.data(), s.data() + s.size(), n);  // the leading integer, 0 if none
    return n;
  }
  return 0;
}

// The first member named key anywhere in the answer, in document order: where
// a scan of the text for the key finds it first.
const rapidjson::Value* FirstMember(const rapidjson::Value& v, std::string_view key) {
  // The pointer returned leads into the document and is valid only as long as that is.
  if (v.IsArray()) {
    for (const auto& item : v.GetArray()) {
      if (const auto* found = FirstMember(item, key)) return found;
    }
  } else if (v.IsObject()) {
    for (const auto& member : v.GetObject()) {
      // A member's own name is tested before its value is searched, and its value before the next
      // member: {"a":{"errorcode":1},"errorcode":0} gives the 1.
      if (std::string_view(member.name.GetString(), member.name.GetStringLength()) == key) return &member.value;
      if (const auto* found = FirstMember(member.value, key)) return found;
    }
  }
  return nullptr;
}

// Every object with a "tag_name" anywhere in the answer, in document order.
void CollectTags(const rapidjson::Value& v, const std::vector<std::string>& names, std::vector<int>& scores) {
  if (v.IsArray()) {
    for (const auto& item : v.GetArray()) CollectTags(item, names, scores);
    return;
  }
  if (!v.IsObject()) return;
  auto name = v.FindMember("tag_name");
  if (name != v.MemberEnd() && name->value.IsString()) {
    std::string_view tag(name->value.GetString(), name->value.GetStringLength());
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] != tag) continue;
      auto conf = v.FindMember("tag_confidence");
      // A matching tag without a confidence scores 0 and so changes nothing below.
      int score = conf == v.MemberEnd() ? 0 : Confidence(conf->value);
      // Scores under 10 do not overwrite: 60 followed by 5 stays 60, but 60 followed by 20 becomes
      // 20.
      if (score >= 10) scores[i] = score;  // a later occurrence overwrites
    }
  }
  // The search also goes on inside an object that matched, so nested tags count.
  for (const auto& member : v.GetObject()) CollectTags(member.value, names, scores);
}
}  // namespace

// Returns true only when a picture is flagged; answers that cannot be judged give false.
bool PostWebRequest::PhotoInspectJudge(std::string_view content, int inspect) {
  rapidjson::Document doc;
  doc.Parse(content.data(), content.size());
  // Stays null both for text that is not JSON and for JSON without an errorcode, so the two share
  // one log message.
  const rapidjson::Value* error = nullptr;
  if (!doc.HasParseError()) error = FirstMember(doc, "errorcode");
  if (!error) {
    engine::Log::Error("Rt.PhotoManager_Sex.SexEnd:云端报错\n" + std::string(content));
    return false;
  }
  // Confidence accepts the code as a number or as text, so 0 and "0" both count as success.
  if (Confidence(*error) != 0) {
    engine::Log::Error("Rt.PhotoManager_Sex.SexEnd:云端读图失败\n" + std::string(content));
    return false;  // a failed check counts as passed
  }
  const auto& names = inspect == 2 ? PhotoInspectBloods : PhotoInspectSexs;
  // Runs parallel to names; a tag that does not occur keeps 0 and meets no threshold.
  std::vector<int> scores(names.size(), 0);
  CollectTags(doc, names, scores);
  if (inspect == 1) {
    // porn, normal_hot_porn, pubes, female-genital, hot
    if (scores[0] >= 50 || scores[1] >= 50 || scores[2] >= 50 || scores[3] >= 50) return true;
    // A weaker normal_hot_porn score needs hot beside it: 35 with 80 is flagged, 35 with 70 is
    // not.
    return scores[1] >= 30 && scores[4] >= 75;
  }
  if (inspect == 2) return scores[0] >= 30 || scores[2] >= 10 || scores[1] >= 10;  // blood, guns, knife
  return false;
}

std::int64_t PostWebRequest::UnixTime(std::int64_t t) { return NowSeconds() + t; }

std::string PostWebRequest::Base64(std::string_view bytes) {
  // Four characters for every three bytes begun: 4 bytes give 4 * (6 / 3) = 8.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // The encoder also writes a closing zero, which falls on the string's own terminator. The length
  // is passed as int, which bounds the input size.
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> PostWebRequest::FromBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Padding is required, so a length that is not a multiple of four is refused; an empty text
  // decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    // Only the last group may be padded: "QQ==" has pad 2 and gives the single byte "A".
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    unsigned v = 0;
    for (int j = 0; j < 4; ++j) {
      // Padded places count as zero bits. An "=" anywhere else has no value, so the text is
      // refused.
      int d = j >= 4 - pad ? 0 : value(text[i + static_cast<size_t>(j)]);
      if (d < 0) return std::nullopt;
      v = (v << 6) | static_cast<unsigned>(d);
    }
    out += static_cast<char>((v >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(v & 0xff);
  }
  return out;
}

std::string PostWebRequest::MonitorAuthorization(std::int64_t now, std::uint32_t random) {
  // The e field lies 2592000 seconds, or 30 days, after t. The signature below covers this exact
  // text.
  std::string plain = "u=" + UserID() + "&a=" + AppID() + "&k=" + SecretID() + "&e=" + std::to_string(now + 2592000) +
                      "&t=" + std::to_string(now) + "&r=" + std::to_string(random) + "&f=";
  std::string key = SecretKey();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(plain.data()),
       plain.size(), mac, &macLen);
  // The length is given because the raw digest may contain zero bytes. SHA-1 makes it 20 bytes
  // long.
  std::string signature(reinterpret_cast<const char*>(mac), macLen);
  // The raw digest comes first and the signed text follows with no separator, all encoded
  // together.
  return Base64(signature + plain);
}

}  // namespace shell
