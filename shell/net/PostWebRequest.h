#pragma once
// The scripts' HTTP calls besides the game socket: storing and fetching a blob
// on the storage service, the review-reward post, the image-moderation check,
// and generic GET or POST requests with headers or form fields. Each call runs
// as a routine on the SDK manager's object and answers exactly once through
// its callback on the main thread, unless OnDestroy came first.
//
// Settings (engine::Config; the build's settings file supplies the real ones):
//   web.storage.put_key, web.storage.get_key   salts of the storage signatures
//   web.review.key                             proof of the review-reward post
//   web.moderation.api                         base of the moderation image API
//   web.moderation.app_id, web.moderation.user_id,
//   web.moderation.secret_id, web.moderation.secret_key
// None of them is ever written to the log; logged locations drop their query.
#include "engine/core/Routine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

using PostWebRequestEvent = std::function<void(int evt)>;
// bytes is empty (none) when the call failed.
using PostWebRequestWithBytes = std::function<void(int evt, const std::optional<std::string>& bytes)>;
using PostWebPhotoInspectEvent = std::function<void(int evt)>;
using OnPostWebForStr = std::function<void(const std::string& sEnd)>;

class PostWebRequest {
 public:
  // Takes the storage address from ServerConfig::PostWebRequestURL and the
  // review-reward address from ServerConfig::ClientBiUrl.
  PostWebRequest();

  static const std::vector<std::string> PhotoInspectSexs;
  static const std::vector<std::string> PhotoInspectBloods;

  // evt(0) stored, evt(code) the service's code, evt(1) on a transport error
  // or an answer that is not a code.
  void OnPut(std::string bytes, std::string uuid, PostWebRequestEvent evt);
  // evt(code, payload); evt(1, none) on a transport error or a bad answer.
  void OnGet(std::string uuid, PostWebRequestWithBytes evt);
  // As OnPut, for the review reward.
  void OnPutHaoPingImage(std::string bytes, std::string data, PostWebRequestEvent evt);
  // evt(0) passed, evt(1) rejected, evt(2) transport error. inspect: 0 both
  // checks, 1 sexual content, 2 violence; any other value answers 0 at once.
  void OnPhotoInspect(std::string bytes, int inspect, PostWebPhotoInspectEvent evt);
  // func(body), or func(error text) when the request failed.
  void PostWebForStr(std::string sUrl, std::string sPostJson, std::string sDicSign, OnPostWebForStr func);
  void PostWeb_ByteJson(std::string sUrl, std::string bytesPost, std::string sDicSign, OnPostWebForStr func);
  // No new requests; running ones end without calling back.
  void OnDestroy();
  bool IsDestroyed() const { return state_->isDestroy; }

  // The routines behind the calls above; the caller starts them.
  engine::Routine OnAsyncPut(std::string bytes, std::string uuid, PostWebRequestEvent evt);
  engine::Routine OnAsyncPutHaoPingImage(std::string bytes, std::string data, PostWebRequestEvent evt);
  engine::Routine OnAsyncGet(std::string uuid, PostWebRequestWithBytes evt);
  engine::Routine OnAsyncPhotoInspect(std::string bytes, int inspect, PostWebPhotoInspectEvent evt);
  engine::Routine Cor_PostWebForStr(std::string sUrl, std::string bytesPost, std::string sDicSign,
                                    OnPostWebForStr func);

  // True when a moderation answer means "reject". A missing or non-zero
  // error code is logged and passes.
  static bool PhotoInspectJudge(std::string_view content, int inspect);
  // Unix time in whole seconds (UTC), t seconds from now.
  static std::int64_t UnixTime(std::int64_t t);

  // Test seams: the clock (Unix seconds) and the signature's random number.
  static std::function<std::int64_t()> NowSeconds;
  static std::function<std::uint32_t()> RandomNumber;

  // Helpers shared with tests.
  static std::string Base64(std::string_view bytes);
  static std::optional<std::string> FromBase64(std::string_view text);  // strict
  static std::string MonitorAuthorization(std::int64_t now, std::uint32_t random);

  struct State {
    std::string address;
    std::string postWebRequestURL;
    bool isDestroy = false;
  };

 private:
  void Start(engine::Routine routine);
  std::shared_ptr<State> state_;
};

}  // namespace shell
