#include "shell/launch/start/LauncherUpdateWindow.h"

#include "shell/launch/window/HotFixWindow.h"

namespace shell {

void LauncherUpdateWindow::ShowBubbleTips(const std::string& text) { HotFixWindow::ShowBubbleTips(text); }
void LauncherUpdateWindow::SetSliderShow(bool show) { HotFixWindow::SetSliderShow(show); }
void LauncherUpdateWindow::SetSliderValue(float fillAmount) { HotFixWindow::SetSliderValue(fillAmount); }
void LauncherUpdateWindow::SetdownloadSpeedTxt(const std::string& text) { HotFixWindow::SetdownloadSpeedTxt(text); }
void LauncherUpdateWindow::ShowTipsOneKey(const std::string& text, EventUtils::EventWithBool evt) {
  HotFixWindow::ShowTipsOneKey(text, std::move(evt));
}
void LauncherUpdateWindow::ShowTipsTwoKey(const std::string& text, EventUtils::EventWithBool evt) {
  HotFixWindow::ShowTipsTwoKey(text, std::move(evt));
}
void LauncherUpdateWindow::ReportProgress(const hotfix::UpdateProgress& progress) { printer_.ReportProgress(progress); }

}  // namespace shell
