#pragma once
// The launcher window as the resource update sees it: every operation goes to
// HotFixWindow, and the download figures are also printed on the terminal
// (one redrawn line) or the log output, as the headless window prints them.
// The version labels show the resources in use and the server's once the
// update knows both.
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
  // The window's version labels: the resources in use and the server's.
  void ShowVersions();
  hotfix::HeadlessUpdateWindow printer_;
  std::int64_t shownLocal_ = -1, shownNew_ = -1;
};

}  // namespace shell
