/*
 * Lets Lua drive the launcher window through static calls alone, so scripts never hold a window
 * object. One group of calls opens a question or panel and takes a callback that later receives
 * true or false. Another group shows progress: bar, percentage, speed label and versions. The
 * questions share one pending callback, which is the state to watch: ask one at a time, and do not
 * switch to ShowBubbleTips while an answer is still awaited. OnDestroy ends the window's life, and
 * a later call starts a new one.
 */
#include "shell/launch/window/HotFixWindow.h"

#include "shell/luaapi/Surface.h"

#include <optional>

namespace shell::luaapi {

// The callbacks are taken by value and moved on, so the window side receives the script's function
// without another copy. A callback may run long after the Show call has returned, or, for
// ShowTipsTwoKey during a hotfix, before it returns. Scripts should therefore set up whatever the
// callback uses before they ask the question.
void BindHotFixWindow(const lua::bind::Namespace& ns) {
  using W = HotFixWindow;
  using Answer = EventUtils::EventWithBool;
  // The percentage label drops the fraction: a fill of 0.756 is shown as 75, so 100 appears only
  // once the fill reaches 1. In ShowLogo the pointer from c_str() is valid only while panel
  // exists, which covers the call but would not cover keeping the pointer afterwards. Both
  // agreement entries keep their own name for scripts, though they lead to the same panel.
  ns.Class<W>("HotFixWindow")
      .Doc(
          "The launcher window: background, logo, progress panel and the launcher's questions; every question is "
          "answered through one pending callback (true: the confirming button)")
      .Static("ShowTipsOneKey",
              [](const std::string& text, Answer evt, std::optional<bool> bg) {
                // An argument left out in Lua arrives as an empty optional and counts as false.
                // The default is applied here because a bound function does not carry C++ default
                // arguments.
                W::ShowTipsOneKey(text, std::move(evt), bg.value_or(false));
              })
      .Doc("(text: string, evt: EventWithBool?, showBackGround: boolean = false)",
           "a message with one button, which answers true")
      .Static("ShowTipsTwoKey",
              [](const std::string& text, Answer evt, std::optional<bool> bg) {
                // The same default as for ShowTipsOneKey; an explicit false and a missing argument
                // are treated alike.
                W::ShowTipsTwoKey(text, std::move(evt), bg.value_or(false));
              })
      .Doc("(text: string, evt: EventWithBool?, showBackGround: boolean = false)",
           "a question with confirm (true) and cancel or close (false); with AssetDataPath.IsHotfixNow nothing is "
           "shown and evt(true) runs before this returns")
      .Static("ShowPermissionYN", [](Answer evt) { W::ShowPermissionYN(std::move(evt)); })
      .Doc("(evt: EventWithBool?)", "the permission panel whose button hides it and answers true")
      .Static("ShowPermissionRK", [](Answer evt) { W::ShowPermissionRK(std::move(evt)); })
      .Doc("(evt: EventWithBool?)", "the permission request panel; its apply button answers true, the panel stays")
      .Static("ShowPermissionTipsRK",
              [](Answer evt, const std::string& title, const std::string& desc, const std::string& txt1,
                 const std::string& txt2) { W::ShowPermissionTipsRK(std::move(evt), title, desc, txt1, txt2); })
      .Doc("(evt: EventWithBool?, title: string, desc: string, txt1: string, txt2: string)",
           "the tips box of the permission panel; its first button answers true, its second false, both hide it")
      .Static("HidePermissionTipsRK", [] { W::HidePermissionTipsRK(); })
      .Doc("()", "hides the permission tips box")
      .Static("ShowUserAgreementPanel", [](Answer evt) { W::ShowUserAgreementPanel(std::move(evt)); })
      .Doc("(evt: EventWithBool?)", "the user agreement; agreeing stores \"UserAgreement\" = 1 and answers true")
      .Static("ShowPermissionApplicationPanel", [](Answer evt) { W::ShowPermissionApplicationPanel(std::move(evt)); })
      .Doc("(evt: EventWithBool?)", "the same as ShowUserAgreementPanel")
      .Static("ShowSettPlatPanel", [](Answer evt) { W::ShowSettPlatPanel(std::move(evt)); })
      .Doc("(evt: EventWithBool?)",
           "the tester's platform panel; its start button sets AssetDataPath.Plat and Ditch and answers true once "
           "both ids are typed")
      .Static("ShowLogo", [](const std::string& panel) { W::ShowLogo(panel.c_str()); })
      .Doc("(logo: string)", "shows that panel (\"Logo\") with the start-up logo picture, when there is one")
      .Static("ShowDynamicPanel", [] { W::ShowDynamicPanel(); })
      .Doc("()", "puts the loading picture on the window's background again (nothing without window or picture)")
      .Static("ShowBubbleTips",
              [](const std::string& text, std::optional<bool> bg) { W::ShowBubbleTips(text, bg.value_or(false)); })
      .Doc("(text: string, showBackGround: boolean = false)",
           "the progress panel with this text; forgets the pending question")
      .Static("SetSliderShow", [](bool show) { W::SetSliderShow(show); })
      .Doc("(show: boolean)", "shows or hides the progress bar")
      .Static("SetSliderValue", [](float v) { W::SetSliderValue(v); })
      .Doc("(fillAmount: number)", "the bar's fill (0 to 1) and the percentage, the integer part of fillAmount x 100")
      .Static("SetdownloadSpeedTxt", [](const std::string& text) { W::SetdownloadSpeedTxt(text); })
      .Doc("(value: string)", "the download-speed label")
      .Static("OnResLoading", [](float percent, const std::string& text) { W::OnResLoading(percent, text); })
      .Doc("(percent: number, language: string)", "the bar shown at percent with this bubble text")
      .Static("OnCompleteLoading", [] { W::OnCompleteLoading(); })
      .Doc("()", "the bar at 100%")
      .Static("SetVersionValue", [](std::int64_t local, std::int64_t latest) { W::SetVersionValue(local, latest); })
      .Doc("(localVersions: integer, newVersions: integer)",
           "the local and latest versions in dotted form (1000407 shows as 1.0.00407)")
      .Static("OnDestroy", [] { W::OnDestroy(); })
      .Doc("()", "destroys the window and the start-up pictures; the next call makes a new window");
}

}  // namespace shell::luaapi
