#pragma once
// The launcher window as the resource update sees it: every operation goes to
// HotFixWindow, and the download figures are also printed on the terminal
// (one redrawn line) or the log output, as the headless window prints them.
#include "shell/hotfix/UpdateWindow.h"

#include <cstdint>
#include <cstdio>

namespace shell {

class LauncherUpdateWindow : public hotfix::UpdateWindow {
 public:
  explicit LauncherUpdateWindow(std::FILE* out = stdout) : printer_(out) {}

  void ShowBubbleTips(const std::string& text) override;
  void SetSliderShow(bool show) override;
  void SetSliderValue(float fillAmount) override;
  void SetdownloadSpeedTxt(const std::string& text) override;
  void ShowTipsOneKey(const std::string& text, EventUtils::EventWithBool evt) override;
  void ShowTipsTwoKey(const std::string& text, EventUtils::EventWithBool evt) override;
  void ReportProgress(const hotfix::UpdateProgress& progress) override;

  // The last figures reported (files and bytes of the update, for a summary).
  const hotfix::UpdateProgress& LastProgress() const { return printer_.LastProgress(); }

 private:
  hotfix::HeadlessUpdateWindow printer_;
};

}  // namespace shell
