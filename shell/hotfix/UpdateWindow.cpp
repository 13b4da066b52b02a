#include "shell/hotfix/UpdateWindow.h"

#include "shell/hotfix/HotFixVersion.h"
#include "shell/launch/AssetDataPath.h"

#include <unistd.h>

#include <cmath>

namespace shell::hotfix {

namespace {
std::shared_ptr<UpdateWindow>& Slot() {
  static std::shared_ptr<UpdateWindow> window;
  return window;
}
}  // namespace

UpdateWindow& UpdateWindow::Current() {
  auto& w = Slot();
  if (!w) w = std::make_shared<HeadlessUpdateWindow>(stdout);
  return *w;
}

std::shared_ptr<UpdateWindow> UpdateWindow::Install(std::shared_ptr<UpdateWindow> window) {
  auto before = std::move(Slot());
  Slot() = std::move(window);
  return before;
}

HeadlessUpdateWindow::HeadlessUpdateWindow(std::FILE* out) : out_(out) { terminal_ = out_ && ::isatty(::fileno(out_)); }

void HeadlessUpdateWindow::Record(std::string op, std::string text) {
  calls_.push_back({std::move(op), std::move(text)});
}

void HeadlessUpdateWindow::ShowBubbleTips(const std::string& text) {
  Record("ShowBubbleTips", text);
  // Dropping the callback means that Answer returns false until the next question.
  panel_ = "MessagePanel";
  event_ = nullptr;
}

void HeadlessUpdateWindow::SetSliderShow(bool show) { Record("SetSliderShow", show ? "true" : "false"); }

void HeadlessUpdateWindow::SetSliderValue(float fillAmount) {
  panel_ = "MessagePanel";
  slider_ = fillAmount;
  Record("SetSliderValue", std::to_string(fillAmount));
}

void HeadlessUpdateWindow::SetdownloadSpeedTxt(const std::string& text) { Record("SetdownloadSpeedTxt", text); }

void HeadlessUpdateWindow::ShowTipsOneKey(const std::string& text, EventUtils::EventWithBool evt) {
  Record("ShowTipsOneKey", text);
  panel_ = "OneKeyPanel";
  question_ = text;
  event_ = std::move(evt);
  // On a terminal printedAny_ means a progress line is still open, so the message first moves to a
  // new line.
  if (out_) std::fprintf(out_, "%s%s\n", terminal_ && printedAny_ ? "\n" : "", text.c_str());
  if (autoAnswer) Answer(answer);
}

void HeadlessUpdateWindow::ShowTipsTwoKey(const std::string& text, EventUtils::EventWithBool evt) {
  Record("ShowTipsTwoKey", text);
  // Answered without touching panel_ or event_, so an earlier pending question stays pending.
  if (AssetDataPath::IsHotfixNow) {
    if (evt) evt(true);
    return;
  }
  panel_ = "TwoKeyPanel";
  question_ = text;
  event_ = std::move(evt);
  if (out_) std::fprintf(out_, "%s%s\n", terminal_ && printedAny_ ? "\n" : "", text.c_str());
  if (autoAnswer) Answer(answer);
}

bool HeadlessUpdateWindow::Answer(bool value) {
  if (!event_) return false;
  auto evt = event_;  // the callback may replace the stored one
  evt(value);
  return true;
}

std::string HeadlessUpdateWindow::ProgressLine(const UpdateProgress& p) {
  std::string line = std::to_string(p.filesDone) + "/" + std::to_string(p.filesTotal) + " files, " +
                     GetSizeString(static_cast<double>(p.bytesDone)) + "/" +
                     GetSizeString(static_cast<double>(p.bytesTotal)) + ", " + GetSizeString(p.bytesPerSecond) + "/s";
  // Rounded up, so 16.2 prints as "17s left"; negative, NaN and infinite values print no estimate.
  if (p.secondsLeft >= 0 && std::isfinite(p.secondsLeft))
    line += ", " + std::to_string(static_cast<long long>(std::ceil(p.secondsLeft))) + "s left";
  return line;
}

void HeadlessUpdateWindow::ReportProgress(const UpdateProgress& progress) {
  progress_ = progress;
  if (!out_) return;
  // An empty download, 0 of 0 files, counts as finished too.
  const bool last = progress.filesDone == progress.filesTotal;
  auto now = std::chrono::steady_clock::now();
  if (terminal_) {
    std::fprintf(out_, "\r\033[K%s%s", ProgressLine(progress).c_str(), last ? "\n" : "");
    std::fflush(out_);
    printedAny_ = !last;
    return;
  }
  // The closing line ignores lineInterval but is not repeated until an unfinished line has been
  // printed in between. With 1000 ms, unfinished reports at 0, 400 and 1100 ms print the first and
  // the third.
  if (last && printedLast_) return;
  if (!last && printedAny_ && now - lastLine_ < lineInterval) return;
  printedLast_ = last;
  lastLine_ = now;
  printedAny_ = true;
  std::fprintf(out_, "%s\n", ProgressLine(progress).c_str());
  std::fflush(out_);
}

}  // namespace shell::hotfix
