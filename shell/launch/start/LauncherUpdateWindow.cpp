/*
 * Passes the resource update's messages, slider and questions on to the static HotFixWindow, and
 * its download figures to a headless printer. The bubble text and the two slider calls also
 * refresh the version labels, since the update has no call of its own for them. The pair last
 * shown is remembered, so frequent slider calls do not set unchanged labels again.
 */
#include "shell/launch/start/LauncherUpdateWindow.h"

#include "shell/hotfix/HotFixManager.h"
#include "shell/launch/ServerConfig.h"
#include "shell/launch/window/HotFixWindow.h"

namespace shell {

// HasInstance is asked first, because GetInstance would make the manager merely to fill a label. A
// local version of 0 counts as not known yet and shows nothing. With local 120 and latest 125 the
// first call sets the labels, repeats return early, and a local version of 125 sets them again.
// The remembered values start at -1, so the first known pair differs from them.
void LauncherUpdateWindow::ShowVersions() {
  if (!hotfix::HotFixManager::HasInstance()) return;
  const std::int64_t local = hotfix::HotFixManager::GetInstance().LocalResVersion(), latest = ServerConfig::ResVersion;
  if (local == 0 || (local == shownLocal_ && latest == shownNew_)) return;
  HotFixWindow::SetVersionValue(local, latest);
  shownLocal_ = local;
  shownNew_ = latest;
}

// Forwards first, then takes the chance to refresh the labels; the two slider calls below work the
// same way.
void LauncherUpdateWindow::ShowBubbleTips(const std::string& text) {
  HotFixWindow::ShowBubbleTips(text);
  ShowVersions();
}
void LauncherUpdateWindow::SetSliderShow(bool show) {
  HotFixWindow::SetSliderShow(show);
  ShowVersions();
}
void LauncherUpdateWindow::SetSliderValue(float fillAmount) {
  HotFixWindow::SetSliderValue(fillAmount);
  ShowVersions();
}
// Does not refresh the labels; the slider and bubble calls take care of that.
void LauncherUpdateWindow::SetdownloadSpeedTxt(const std::string& text) { HotFixWindow::SetdownloadSpeedTxt(text); }
// The callback is moved on to the window, so this object keeps nothing of the question; the same
// holds for the two-button form.
void LauncherUpdateWindow::ShowTipsOneKey(const std::string& text, EventUtils::EventWithBool evt) {
  HotFixWindow::ShowTipsOneKey(text, std::move(evt));
}
void LauncherUpdateWindow::ShowTipsTwoKey(const std::string& text, EventUtils::EventWithBool evt) {
  HotFixWindow::ShowTipsTwoKey(text, std::move(evt));
}
// Only the printer gets the figures, and LastProgress reads them back from it. The window's slider
// and speed text change through their own calls.
void LauncherUpdateWindow::ReportProgress(const hotfix::UpdateProgress& progress) { printer_.ReportProgress(progress); }

}  // namespace shell
