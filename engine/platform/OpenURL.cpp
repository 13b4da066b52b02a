/*
 * Checks a web address and hands it to an opener. OpenURL rejects anything IsWebAddress refuses,
 * then calls the opener installed through SetUrlOpener, or SpawnXdgOpen when none is set. The
 * opener is shared by all threads and guarded by g_mutex.
 */
#include "engine/platform/OpenURL.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace engine::platform {
namespace {
std::mutex g_mutex;
UrlOpener g_opener;

// Only s is lowered, so prefix must already be lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}
}  // namespace

bool IsWebAddress(std::string_view url) {
  std::size_t rest;
  if (StartsWithNoCase(url, "http://"))
    rest = 7;
  else if (StartsWithNoCase(url, "https://"))
    rest = 8;
  else
    return false;
  // A line break or NUL would end the address early in whatever reads it next.
  return url.size() > rest && url[rest] != '/' && url.find_first_of(std::string_view("\0\r\n", 3)) == url.npos;
}

void OpenURL(const std::string& url) {
  if (!IsWebAddress(url))
    throw std::invalid_argument("OpenURL: only http and https addresses are opened; refused \"" + url + "\"");
  // Copied under the lock and called outside it, so an opener may itself call SetUrlOpener without
  // deadlocking.
  UrlOpener opener;
  {
    std::lock_guard lock(g_mutex);
    opener = g_opener;
  }
  if (opener)
    opener(url);
  else
    SpawnXdgOpen(url);
}

void SetUrlOpener(UrlOpener opener) {
  std::lock_guard lock(g_mutex);
  g_opener = std::move(opener);
}

void SpawnXdgOpen(const std::string& url) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) throw std::runtime_error("OpenURL: cannot start xdg-open: " + std::string(std::strerror(rc)));
  // Without a wait the finished child would stay a zombie. The thread holds pid by value because
  // it outlives this call, and it retries when a signal interrupts waitpid.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace engine::platform
