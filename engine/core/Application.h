#pragma once
// The application: its folders, the platform it runs as, the frame-rate
// target, quitting, and the notices (focus, pause, quit, low memory) that the
// player or a test raises and the frame loop hands to behaviours.
#include <filesystem>
#include <functional>
#include <string>

namespace engine {

enum class RuntimePlatform {
  WindowsEditor,
  OSXEditor,
  LinuxEditor,
  WindowsPlayer,
  OSXPlayer,
  LinuxPlayer,
  Android,
  IPhonePlayer,
  WebGL,
  Other,
};

// "linux-player", "android", ... as used by the "platform" setting.
const char* PlatformName(RuntimePlatform p);
RuntimePlatform ParsePlatform(const std::string& name);  // throws on an unknown name

namespace Application {

// Packaged (read-only) files, without a trailing separator, and the
// persistent data folder. The player sets both from its command line.
const std::filesystem::path& PackagedPath();
const std::filesystem::path& PersistentDataPath();
void SetPackagedPath(std::filesystem::path p);
void SetPersistentDataPath(std::filesystem::path p);

// The platform the folder rules follow: the "platform" setting when given,
// else the build's own (the Linux desktop build is a desktop player).
RuntimePlatform Platform();

// Frame-rate cap of the real clock; 0 or less means uncapped.
int TargetFrameRate();
void SetTargetFrameRate(int fps);

// Index into the engine's quality table (the rendering library keeps its own tiers).
int QualityLevel();
void SetQualityLevel(int level);

// The screen's sleep time-out; -1 keeps the screen on (a no-op on desktop).
int SleepTimeout();
void SetSleepTimeout(int value);

// Asks the frame loop to end after the current frame; the quit notice is
// raised first. A test's loop reads QuitRequested instead of exiting.
void Quit();
bool QuitRequested();
void ResetQuit();

// Notices, from any thread; delivered on the main thread at the start of
// the next frame, in the order raised.
void RaiseFocus(bool focused);
void RaisePause(bool paused);
void RaiseQuit();
void RaiseLowMemory();

// Low-memory listeners (main thread).
int AddLowMemoryListener(std::function<void()> fn);
void RemoveLowMemoryListener(int id);

}  // namespace Application
}  // namespace engine
