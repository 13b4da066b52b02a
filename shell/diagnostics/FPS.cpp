/*
 * Turns frame counts into a rate and keeps two texts: script lines per component, and log lines
 * shared through static members. IsScreenLog decides which text is gathered, since AddContent
 * works only while it is off and Log only while it is on. Labels reads the same flag to choose
 * what is drawn.
 */
#include "shell/diagnostics/FPS.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

#include <charconv>
#include <cmath>

namespace shell {

bool FPS::IsScreenLog = false;
float FPS::_fT = 0;
std::deque<std::string> FPS::_sLogs;

std::string FormatGeneral7(float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 7);
  return std::string(buf, r.ptr);
}

std::string FormatFixed2(float v) {
  char buf[64];
  // The largest float has 39 digits before the point, so sign, point and two decimals fit in 64
  // bytes. No terminator is written; r.ptr marks the end.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

float FPS::Now() {
  engine::World* w = engine::World::CurrentOrNull();
  return w ? static_cast<float>(w->RealtimeSinceStartup()) : 0.0f;
}

void FPS::Awake() {
  lastInterval = Now();
  frames = 0;
}

void FPS::Update() {
  ++frames;
  float now = Now();
  // Dividing by the time really elapsed, not by 0.5, keeps late frames from skewing the rate: 16
  // frames in 0.53 s give about 30.2.
  if (now > lastInterval + updateInterval) {
    fps = static_cast<float>(frames) / (now - lastInterval);
    frames = 0;
    lastInterval = now;
  }
}

void FPS::AddContent(const std::string& content) {
  if (IsScreenLog) return;
  if (_content.size() > kMaxContent - 1) _content.pop_front();
  _content.push_back(content);
  _contentStr.clear();
  for (std::size_t i = 0; i < _content.size(); ++i) _contentStr += (i ? "\n" : "") + _content[i];
}

void FPS::Log(const std::string& s) {
  if (!IsScreenLog) return;
  if (engine::World* w = engine::World::CurrentOrNull(); w && !w->Find("FPS"))
    w->CreateGameObject("FPS")->AddComponent<FPS>();
  // Truncates to tenths: 14.08 becomes 14, and after a line at 12.3 the difference reads 1.7. _fT
  // starts at 0, so the first line's difference equals its own time.
  float t = std::trunc(Now() * 10.0f) / 10.0f;
  _sLogs.push_back(s + "," + FormatGeneral7(t) + "差" + FormatGeneral7(t - _fT));
  _fT = t;
  if (_sLogs.size() > kMaxLogs) _sLogs.pop_front();
}

std::vector<FPS::Label> FPS::Labels(bool showFps, float screenWidth, float screenHeight) const {
  std::vector<Label> out;
  if (IsScreenLog) {
    std::string text;
    for (auto it = _sLogs.rbegin(); it != _sLogs.rend(); ++it) text += *it + "\n";
    out.push_back({engine::Rect(10, 10, screenWidth, screenHeight), std::move(text)});
  } else if (showFps) {
    out.push_back({engine::Rect(10, 10, 120, 45), "fps:" + FormatFixed2(fps)});
    out.push_back({engine::Rect(10, 40, screenWidth - 10, screenHeight - 40), _contentStr});
  }
  return out;
}

void FPS::ResetForTests() {
  IsScreenLog = false;
  _fT = 0;
  _sLogs.clear();
}

}  // namespace shell
