#pragma once
// The launcher's only screen before the scripts take over: background, logo,
// the progress panel (bubble text, bar, percentage, download speed), one- and
// two-button questions, the permission, agreement and platform panels. One
// window object, made on first use from the template "CSWindow/Prefabs/
// HotFixView" (a package's built-in resource of that path, else the built-in
// copy) and kept across scene loads. Every question is answered through one
// pending callback: true for the confirming button, false for the refusing
// one. The callback stays stored after an answer; callers that must act only
// once guard themselves. Main thread only.
//
// Build settings: launcher.agreement_host_ch6, launcher.web_host (the hosts
// of the agreement pages).
#include "engine/assets/Asset.h"
#include "engine/core/GameObject.h"
#include "shell/events/EventUtils.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace shell {

class LauncherText;

class HotFixWindow {
 public:
  using EventWithBool = EventUtils::EventWithBool;

  static const std::array<const char*, 10> sPanel;

  // The panel's object (null for a null name), making the window on first
  // use; shows exactly that panel when it is not the one shown now. Throws
  // std::invalid_argument for a name that is no panel.
  static engine::GameObject* InitWindow(const char* panel);
  // InitWindow, and the background picture on "DynamicPanel" once it exists.
  static engine::GameObject* ShowHotFixWindow(const char* panel);

  // Questions: each stores evt before showing its panel.
  static void ShowTipsOneKey(const std::string& text, EventWithBool evt, bool showBackGround = false);
  // With AssetDataPath::IsHotfixNow: nothing is shown and evt(true) runs now.
  static void ShowTipsTwoKey(const std::string& text, EventWithBool evt, bool showBackGround = false);
  static void ShowPermissionYN(EventWithBool evt);
  static void ShowPermissionRK(EventWithBool evt);
  static void ShowPermissionTipsRK(EventWithBool evt, const std::string& title, const std::string& desc,
                                   const std::string& txt1, const std::string& txt2);
  static void ShowUserAgreementPanel(EventWithBool evt);
  static void ShowPermissionApplicationPanel(EventWithBool evt) { ShowUserAgreementPanel(std::move(evt)); }
  static void ShowSettPlatPanel(EventWithBool evt);

  // Display.
  static void ShowBubbleTips(const std::string& text, bool showBackGround = false);
  static void SetSliderShow(bool show);
  static void SetSliderValue(float fillAmount);
  static void SetdownloadSpeedTxt(const std::string& value);
  static void OnResLoading(float percent, const std::string& language);
  static void OnCompleteLoading() { SetSliderValue(1); }
  static void SetVersionValue(std::int64_t localVersions, std::int64_t newVersions);
  static void ShowLogo(const char* logo);
  static void ShowDynamicPanel();
  static void ShowPermissionPanelYN(bool isShow);
  static void ShowPermissionPanelRK(bool isShow);
  static void ShowUserAgreementPanel(bool isShow);
  static void ShowPermissionTips(bool isShow, const std::string& title, const std::string& desc,
                                 const std::string& txt1, const std::string& txt2);
  static void ShowPermissionTips(bool isShow);
  static void HidePermissionTipsRK() { ShowPermissionTips(false); }
  // Destroys the window and both start-up pictures; the next call makes a new one.
  static void OnDestroy();

  // The start-up pictures (the loading background and the logo).
  static std::shared_ptr<engine::assets::Texture> DynamicTexture;
  static std::shared_ptr<engine::assets::Texture> DynamicLogo;

  // --- state, for the start-up sequence, the update and tests ---
  static engine::GameObject* hotFixView();  // null until made
  static const std::string& sPanelNow();
  static bool HasPendingAnswer();
  // The element at a slash path below the root (throws when missing), and
  // its text ("" without a text).
  static engine::GameObject* Element(const std::string& path);
  static std::string TextOf(const std::string& path);
  // Presses the button at path below the root, as a click does.
  static void Click(const std::string& path);
  // Types into the input field at path below the root.
  static void Type(const std::string& path, const std::string& text);

  // Launcher text by id; in channel 14 an id its table lacks comes from the
  // default table.
  static std::string Text(int id);
  // "1.0.00407" for 1000407.
  static std::string DottedVersion(std::int64_t version);
  // The integer part of fraction x 100, in float arithmetic; NaN gives 0,
  // the result is clamped to the int32 range.
  static std::int32_t Percent(float fraction);

  // Tests: forget the window (a test's runtime took its objects).
  static void ResetForTests();
};

}  // namespace shell
