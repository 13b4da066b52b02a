#pragma once
// What the resource update asks of the launcher's window: the progress panel,
// the one- and two-button questions and the download figures. The update holds
// exactly one UpdateWindow (UpdateWindow::Current()); the launcher installs the
// real window, and until it does the headless one records and prints.
// Main thread only.
#include "shell/events/EventUtils.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace shell::hotfix {

// One snapshot of the blocking download, sent whenever a file is stored or a
// transfer moves (at most a few times a second).
struct UpdateProgress {
  std::int64_t filesDone = 0;
  std::int64_t filesTotal = 0;
  std::uint64_t bytesDone = 0;   // stored files plus bytes of the files in flight
  std::uint64_t bytesTotal = 0;  // sum of the listed sizes of the queue
  double bytesPerSecond = 0;     // moving average over the last seconds
  double secondsLeft = -1;       // -1: not known yet
};

class UpdateWindow {
 public:
  virtual ~UpdateWindow() = default;

  // The progress panel with its bubble text; clears the pending answer.
  virtual void ShowBubbleTips(const std::string& text) = 0;
  virtual void SetSliderShow(bool show) = 0;
  // fillAmount in [0, 1]; callers never pass NaN.
  virtual void SetSliderValue(float fillAmount) = 0;
  virtual void SetdownloadSpeedTxt(const std::string& text) = 0;
  // A message with one button; the button answers true.
  virtual void ShowTipsOneKey(const std::string& text, EventUtils::EventWithBool evt) = 0;
  // A question with two buttons (true: confirm, false: cancel or close). With
  // AssetDataPath::IsHotfixNow the window answers true before returning.
  virtual void ShowTipsTwoKey(const std::string& text, EventUtils::EventWithBool evt) = 0;
  // Figures for a headless display; a drawn window may ignore them.
  virtual void ReportProgress(const UpdateProgress& progress) { (void)progress; }

  // The installed window, or the headless one when none is.
  static UpdateWindow& Current();
  // Null puts the headless window back. Returns the one installed before.
  static std::shared_ptr<UpdateWindow> Install(std::shared_ptr<UpdateWindow> window);
};

// Records every call (for tests and the headless player) and prints progress:
// redrawn on one line when the output is a terminal, otherwise a line at most
// once a second. Questions are answered at once with `answer` when autoAnswer
// is set (a headless player has nobody to ask); otherwise they stay pending
// until Answer().
class HeadlessUpdateWindow : public UpdateWindow {
 public:
  struct Call {
    std::string op;    // the operation's name, as in the interface
    std::string text;  // its text, or the value written as text
  };

  explicit HeadlessUpdateWindow(std::FILE* out = nullptr);

  void ShowBubbleTips(const std::string& text) override;
  void SetSliderShow(bool show) override;
  void SetSliderValue(float fillAmount) override;
  void SetdownloadSpeedTxt(const std::string& text) override;
  void ShowTipsOneKey(const std::string& text, EventUtils::EventWithBool evt) override;
  void ShowTipsTwoKey(const std::string& text, EventUtils::EventWithBool evt) override;
  void ReportProgress(const UpdateProgress& progress) override;

  // Answers the pending question (the callback stays stored, as a button
  // pressed twice answers twice). Returns false when none is pending.
  bool Answer(bool value);
  bool HasPending() const { return static_cast<bool>(event_); }
  const std::string& Panel() const { return panel_; }  // "OneKeyPanel", "TwoKeyPanel", "MessagePanel" or ""
  const std::string& Question() const { return question_; }
  const std::vector<Call>& Calls() const { return calls_; }
  float Slider() const { return slider_; }
  const UpdateProgress& LastProgress() const { return progress_; }

  bool autoAnswer = false;
  bool answer = true;
  // When the output is not a terminal: the least time between two lines.
  std::chrono::milliseconds lineInterval{1000};

  // "12/40 files, 1.5MB/10MB, 512KB/s, 17s left" (the text printed).
  static std::string ProgressLine(const UpdateProgress& progress);

 private:
  void Record(std::string op, std::string text);
  std::FILE* out_;
  bool terminal_ = false;
  std::chrono::steady_clock::time_point lastLine_{};
  bool printedAny_ = false;
  bool printedLast_ = false;  // the closing line is printed once
  EventUtils::EventWithBool event_;
  std::string panel_, question_;
  float slider_ = 0;
  UpdateProgress progress_;
  std::vector<Call> calls_;
};

}  // namespace shell::hotfix
