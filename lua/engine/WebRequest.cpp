/*
 * Exposes HTTP requests to Lua. A request is created by one of the static functions, configured
 * with headers and a time-out, started with Send and then watched through isDone until the answer
 * can be read. The factories wrap the request in a shared pointer, which is the form Lua holds it
 * in. Post has two forms, one taking a WebForm and one taking raw bytes with an optional content
 * type. The remaining entries forward to the engine's request, with lambdas where a type has to be
 * converted for Lua.
 */
#include "lua/engine/Engine.h"
#include "lua/engine/WebForm.h"

#include "engine/web/WebRequest.h"

namespace lua::engine {
namespace {
using ::engine::web::WebRequest;
// Moves sole ownership into a shared pointer. The unique pointer is left empty and its deleter
// goes along, so the request still has one owner group and is destroyed once, when the last shared
// reference goes.
std::shared_ptr<WebRequest> Shared(std::unique_ptr<WebRequest> r) { return std::shared_ptr<WebRequest>(std::move(r)); }
}  // namespace

void BindWebRequest(const lua::bind::Namespace& ns) {
  ns.Class<WebRequest>("WebRequest")
      .Doc(
          "One HTTP or HTTPS request: make it, Send it, then yield it from a coroutine (or poll isDone) and read "
          "the answer. Scripts reach http and https only, never local files; TLS always verifies the server. "
          "Dropping the last reference aborts a request still running")
      .Static("Get", [](std::string url) { return Shared(WebRequest::Get(std::move(url))); })
      .Doc("(url: string) -> WebRequest", "a GET request (not sent yet)")
      .Static("Post", [](std::string url,
                         const WebForm& form) { return Shared(WebRequest::PostForm(std::move(url), form.fields)); })
      .Static("Post",
              [](std::string url, std::vector<std::uint8_t> body, std::optional<std::string> contentType) {
                // The concrete request is kept in r for a moment because the header has to be set
                // before the pointer is handed over to Shared.
                auto r = WebRequest::Post(std::move(url), std::move(body));
                // Without the third argument no Content-Type is set at this point; an empty string
                // still counts as given and is passed on.
                if (contentType) r->SetHeader("Content-Type", *contentType);
                return Shared(std::move(r));
              })
      .Doc(
          "(url: string, form: WebForm) -> WebRequest | (url: string, body: string, contentType: string?) -> "
          "WebRequest",
          "a POST of form fields (url-encoded), or of raw bytes with an optional Content-Type (not sent yet)")
      .Static("Put",
              [](std::string url, std::string_view text) { return Shared(WebRequest::Put(std::move(url), text)); })
      .Doc("(url: string, body: string) -> WebRequest", "a PUT of the text as its body (not sent yet)")
      .Method("SetRequestHeader",
              [](WebRequest& r, std::string_view name, std::string_view value) { r.SetHeader(name, value); })
      .Doc("(name: string, value: string)", "sets a header before Send; a bad name or a value with CR/LF is refused")
      .Property("timeout", nullptr,
                [](WebRequest& r, int seconds) {
                  // The number comes from a script, so its sign is checked before it becomes a
                  // duration. Zero passes, since it selects the configured default; -1 throws and
                  // leaves the earlier time-out in place.
                  if (seconds < 0) throw std::invalid_argument("timeout must be 0 or more seconds");
                  r.SetTimeout(std::chrono::seconds(seconds));
                })
      .Doc(": integer (write-only)",
           "whole-request time-out in seconds before Send; 0: the setting "
           "web.timeout_seconds")
      .Method("Send", &WebRequest::Send)
      .Doc("()",
           "starts the transfer; the answer arrives in a later frame, never inside Send. Sending "
           "twice is an error")
      .Method("Abort", &WebRequest::Abort)
      .Doc("()", "stops the transfer; the request is then done with the error \"Request aborted\"")
      .Property("isDone", &WebRequest::IsDone)
      .Doc(": boolean", "true once the answer (or the failure) arrived")
      .Property("progress", [](const WebRequest& r) { return r.Progress(); })
      .Doc(": number", "download fraction 0..1; 1 when done")
      .Property("error",
                [](const WebRequest& r) { return r.HasError() ? std::optional<std::string>(r.Error()) : std::nullopt; })
      .Doc(": string?", "nil on success; else the failure, including an HTTP status of 400 or more")
      .Property("responseCode", [](const WebRequest& r) { return static_cast<std::int64_t>(r.Status()); })
      .Doc(": integer", "HTTP status of the final answer (0 before it or when none arrived)")
      .Property("text", &WebRequest::Text)
      .Doc(": string", "the answer's body as text")
      .Property("bytes", [](const WebRequest& r) { return std::string(r.Bytes().begin(), r.Bytes().end()); })
      .Doc(": string", "the answer's body as bytes (a binary-safe Lua string)")
      .Property("url", &WebRequest::Url)
      .Doc(": string", "the location asked for");
}

}  // namespace lua::engine
