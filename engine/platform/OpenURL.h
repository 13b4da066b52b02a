#pragma once
// Opening a web address in the platform's browser. Only http and https
// addresses open; anything else (file:, javascript:, a bare word, an
// option-looking "-x") is refused with std::invalid_argument naming it. The
// address comes from scripts and servers, so the desktop starts "xdg-open"
// with it as the one argument of a new process, never through a shell.
#include <functional>
#include <string>
#include <string_view>

namespace engine::platform {

// "http://" or "https://" (any case) followed by at least a host.
bool IsWebAddress(std::string_view url);

// Refuses a non-web address; otherwise hands it to the opener.
void OpenURL(const std::string& url);

// Who opens a checked address: empty is the desktop's SpawnXdgOpen (tests
// record instead).
using UrlOpener = std::function<void(const std::string& url)>;
void SetUrlOpener(UrlOpener opener);

// Starts "xdg-open url" (found on PATH) without a shell; the child is reaped
// in the background. Throws std::runtime_error when it cannot be started.
void SpawnXdgOpen(const std::string& url);

}  // namespace engine::platform
