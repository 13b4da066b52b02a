#pragma once
// The frame-rate and on-screen log overlay. It measures the frame rate every
// half second of real time and draws, in each GUI pass, either the on-screen
// log (newest line first) or, when the build shows the frame rate, "fps:" with
// two decimals and the script's lines. Labels() is what one GUI pass draws.
#include "engine/core/Behaviour.h"
#include "engine/math/Shapes.h"

#include <deque>
#include <string>
#include <vector>

namespace shell {

class FPS : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "FPS"; }

  static constexpr float updateInterval = 0.5f;
  static constexpr int kFontSize = 30;
  static constexpr engine::Color kTextColor{1, 0, 0, 1};
  static constexpr std::size_t kMaxContent = 26;
  static constexpr std::size_t kMaxLogs = 100;

  float Fps() const { return fps; }

  // A script line under the frame rate (at most 26 kept); ignored in
  // on-screen log mode.
  void AddContent(const std::string& content);
  const std::string& ContentText() const { return _contentStr; }

  // On-screen log mode only: appends "s,t差d" (t: real time in tenths of a
  // second, d: time since the previous line), keeping 100 lines, and makes
  // sure an object "FPS" with this overlay exists.
  static void Log(const std::string& s);
  static bool IsScreenLog;
  static const std::deque<std::string>& LogLines() { return _sLogs; }

  struct Label {
    engine::Rect rect;
    std::string text;
  };
  // One GUI pass, drawn in kFontSize and kTextColor; showFps is the build
  // setting AssetDataPath.IsFps.
  std::vector<Label> Labels(bool showFps, float screenWidth, float screenHeight) const;

  void Awake() override;
  void Update() override;

  // Tests only: forget the log lines and the mode.
  static void ResetForTests();

 private:
  static float Now();

  float lastInterval = 0;
  int frames = 0;
  float fps = 0;
  std::deque<std::string> _content;
  std::string _contentStr;
  static float _fT;
  static std::deque<std::string> _sLogs;
};

// Numbers as the overlay writes them: shortest of 7 significant digits
// ("12.3", "14", "1.7") and two decimals ("29.97").
std::string FormatGeneral7(float v);
std::string FormatFixed2(float v);

}  // namespace shell
