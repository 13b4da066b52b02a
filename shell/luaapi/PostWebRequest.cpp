/*
 * Gives scripts asynchronous HTTP calls for blob storage, image moderation and free-form requests.
 * A script creates an object, which fixes its service addresses, then starts calls whose results
 * arrive through callbacks in a later frame. OnDestroy ends this: running requests finish
 * silently, so code waiting for a callback must not depend on it after that.
 */
#include "shell/net/PostWebRequest.h"

#include "lua/engine/Coroutine.h"
#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

// ServerConfig must be filled in before a script constructs the object, since later changes to the
// addresses do not reach an existing one.
void BindPostWebRequest(const lua::bind::Namespace& ns) {
  using P = PostWebRequest;
  using lua::engine::RoutineBox;
  // The codes differ between calls: 1 is a transport error for OnPut and OnGet but a rejected
  // image for OnPhotoInspect, which reports transport errors as 2. PostWebForStr passes no code,
  // so its callback gets an answer and an error text in the same argument.
  ns.Class<P>("PostWebRequest")
      .Doc(
          "The scripts' HTTP calls besides the game socket; every call answers exactly once through its callback "
          "in a later frame, unless OnDestroy came first")
      .Constructor([] { return std::make_shared<P>(); })
      .Doc("() -> PostWebRequest",
           "takes the storage address from ServerConfig.PostWebRequestURL and the "
           "review-reward address from ServerConfig.ClientBiUrl as they are now")
      .Method("OnPut", &P::OnPut)
      .Doc("(bytes: string, uuid: string, evt: function(code))",
           "stores a blob on the storage service under uuid; code 0 stored, the service's code, or 1 on a "
           "transport error")
      .Method("OnPutHaoPingImage", &P::OnPutHaoPingImage)
      .Doc("(bytes: string, data: string, evt: function(code))", "the review-reward post; codes as OnPut")
      .Method("OnGet", &P::OnGet)
      .Doc("(uuid: string, evt: function(code, bytes?))",
           "fetches a blob from the storage service; evt(1, nil) on a transport error or a bad answer")
      .Method("OnAsyncGet",
              [](P& p, std::string uuid, PostWebRequestWithBytes evt) {
                // The lambda returns before the routine first runs, so it moves its own copies of
                // the arguments in. Making the box starts nothing; the script has to yield it or
                // start it.
                return std::make_shared<RoutineBox>(p.OnAsyncGet(std::move(uuid), std::move(evt)));
              })
      .Doc("(uuid: string, evt: function(code, bytes?)) -> Routine",
           "OnGet as a Routine that has not started: yield it from a coroutine (it ends when evt has run) or pass "
           "it to StartCoroutine")
      .Method("OnPhotoInspect", &P::OnPhotoInspect)
      .Doc("(bytes: string, inspect: integer, evt: function(code))",
           "image moderation; inspect 0 both checks, 1 sexual content, 2 violence (others answer 0 at once); code "
           "0 passed, 1 rejected, 2 transport error")
      .Method("PostWebForStr", &P::PostWebForStr)
      .Doc("(url: string, postJson: string, dicSign: string, func: function(text))",
           "generic request: dicSign \"\" is a GET; with a body a POST of it with headers \"name,value,...\" from "
           "dicSign; with an empty body a form POST of the pairs of dicSign (\"form,\" first keeps ASCII commas in "
           "values). func gets the answer's body, or the error text when the request failed")
      .Method("PostWeb_ByteJson", &P::PostWeb_ByteJson)
      .Doc("(url: string, bytes: string, dicSign: string, func: function(text))", "PostWebForStr with a byte body")
      .Method("OnDestroy", &P::OnDestroy)
      .Doc("()", "no new requests; those running end without calling back");
}

}  // namespace shell::luaapi
