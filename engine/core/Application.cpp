/*
 * Moves notices from any raising thread to the frame loop and keeps the application's plain
 * settings in the shared runtime parts. Quit and the Raise functions append to one list under a
 * mutex; TakeNotices swaps that list out, records a quit, calls the low-memory listeners and
 * returns the batch. Calling Quit therefore doesn't set the flag that QuitRequested reads until
 * the queued notice has been taken. The mutex guards the notice list, not the listeners or the
 * settings.
 */
#include "engine/core/Application.h"

#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/core/RuntimeParts.h"
#include "engine/core/World.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace engine {
namespace {
using State = detail::ApplicationState;
State& S() { return detail::Parts().application; }

constexpr std::pair<RuntimePlatform, const char*> kNames[] = {
    {RuntimePlatform::WindowsEditor, "windows-editor"},
    {RuntimePlatform::OSXEditor, "osx-editor"},
    {RuntimePlatform::LinuxEditor, "linux-editor"},
    {RuntimePlatform::WindowsPlayer, "windows-player"},
    {RuntimePlatform::OSXPlayer, "osx-player"},
    {RuntimePlatform::LinuxPlayer, "linux-player"},
    {RuntimePlatform::Android, "android"},
    {RuntimePlatform::IPhonePlayer, "ios"},
    {RuntimePlatform::WebGL, "webgl"},
    {RuntimePlatform::Other, "other"},
};

// Any thread.
void Queue(Notice n, bool v) {
  detail::SharedParts parts;
  std::lock_guard lock(parts->application.mutex);
  parts->application.notices.emplace_back(n, v);
}
}  // namespace

namespace ApplicationInternal {
std::vector<std::pair<Notice, bool>> TakeNotices() {
  State& s = S();
  std::vector<std::pair<Notice, bool>> out;
  {
    // Held just for the swap, so listeners run without the lock and may raise further notices;
    // those wait in the emptied list for the next call.
    std::lock_guard lock(s.mutex);
    out.swap(s.notices);
  }
  for (auto& [n, v] : out) {
    if (n == Notice::Quit) s.quit = true;
    if (n == Notice::LowMemory) {
      // A copy, because a listener may add or remove listeners and so change the live list during
      // the loop. One removed by an earlier listener is still called in this round.
      auto listeners = s.lowMemory;
      for (auto& [id, fn] : listeners) Log::Guarded("Application.lowMemory", fn);
    }
  }
  return out;
}
}  // namespace ApplicationInternal

const char* PlatformName(RuntimePlatform p) {
  for (auto& [v, n] : kNames)
    if (v == p) return n;
  return "other";
}

RuntimePlatform ParsePlatform(const std::string& name) {
  for (auto& [v, n] : kNames)
    if (name == n) return v;
  std::string known;
  for (auto& [v, n] : kNames) known += std::string(known.empty() ? "" : ", ") + n;
  throw std::invalid_argument("unknown platform '" + name + "' (known: " + known + ")");
}

namespace Application {

const std::filesystem::path& PackagedPath() { return S().packaged; }
const std::filesystem::path& PersistentDataPath() { return S().persistent; }
// A lone "/" is kept because the loop stops at one character, while "/data//" becomes "/data".
void SetPackagedPath(std::filesystem::path p) {
  // The folder as the engine reports it: no trailing separator.
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  S().packaged = s;
}
void SetPersistentDataPath(std::filesystem::path p) {
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  S().persistent = s;
}

// Looked up on each call, so a changed setting takes effect at once; an unknown name throws from
// ParsePlatform.
RuntimePlatform Platform() {
  auto name = Config::Find("platform");
  return name ? ParsePlatform(*name) : RuntimePlatform::LinuxPlayer;
}

int TargetFrameRate() { return S().fps; }
void SetTargetFrameRate(int fps) { S().fps = fps; }
int QualityLevel() { return S().quality; }
void SetQualityLevel(int level) { S().quality = level; }
int SleepTimeout() { return S().sleep; }
void SetSleepTimeout(int value) { S().sleep = value; }

void Quit() { Queue(Notice::Quit, false); }
bool QuitRequested() { return S().quit; }
// Clears the flag and also drops quits still queued, since one left behind would set the flag
// again at the next TakeNotices. Other notices keep their order.
void ResetQuit() {
  S().quit = false;
  std::lock_guard lock(S().mutex);
  std::erase_if(S().notices, [](auto& n) { return n.first == Notice::Quit; });
}

void RaiseFocus(bool focused) { Queue(Notice::Focus, focused); }
void RaisePause(bool paused) { Queue(Notice::Pause, paused); }
void RaiseQuit() { Queue(Notice::Quit, false); }
void RaiseLowMemory() { Queue(Notice::LowMemory, false); }

int AddLowMemoryListener(std::function<void()> fn) {
  int id = S().nextId++;
  S().lowMemory.emplace_back(id, std::move(fn));
  return id;
}
void RemoveLowMemoryListener(int id) {
  std::erase_if(S().lowMemory, [id](auto& e) { return e.first == id; });
}

}  // namespace Application
}  // namespace engine
