#pragma once
// The client's entry point, the component of the start-up scene: permission
// panel, the packaged platform marker and the tester's platform panel, the
// user agreement, the loading picture and the SDK start, the logo, the
// packaged application configuration and the server configuration (one
// request at a time, resent when it has not answered within 10 s of real
// time, resent by the error panel's button), then the update takes over.
// Every panel is the launcher window's.
//
// Each step that waits for an answer (a panel, the SDK) continues once: an
// answer given again, or to a step the sequence has already left, is ignored.
// Main thread only.
#include "engine/core/Behaviour.h"
#include "engine/web/WebRequest.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace shell {

class LaunchMono : public engine::Behaviour {
 public:
  enum class Step {
    Permission,    // the permission panel is up
    Marker,        // reading the packaged platform marker
    Platform,      // the tester's platform panel is up
    Agreement,     // the agreement panel is up
    SdkStart,      // loading picture, "Init" to the SDK
    SdkWait,       // waiting for the SDK's "InitCall"
    Logo,          // logo and the packaged application configuration
    ServerConfig,  // the server-configuration request is out
    ConfigError,   // its error panel waits for the button
    Updating,      // the update has been started
    Failed,        // a broken build: its panel is up
    Done,          // a second run in the same process: nothing to do
  };

  const char* TypeName() const override { return "LaunchMono"; }

  // The sequence has not run yet in this process.
  static bool LaunchGame;
  // Starts the resource update once the server configuration has been read:
  // puts the launcher window in for the update and makes the update manager.
  // Throws when it cannot; the error panel follows.
  static std::function<void()> StartUpdate;

  bool _isInitStop = false;
  std::string _sRightStorage = "android.permission.WRITE_EXTERNAL_STORAGE";
  std::string _sRightAudio = "android.permission.RECORD_AUDIO";

  void Start() override;
  void Update() override;
  void OnDestroy() override;

  Step step() const { return step_; }
  static const char* StepName(Step step);
  // Each step with the real time (seconds since start-up) it was reached.
  const std::vector<std::pair<Step, double>>& Reached() const { return reached_; }
  // The message of a broken build ("" otherwise).
  const std::string& Failure() const { return failure_; }
  bool RequestPending() const { return static_cast<bool>(_http); }

  // The logged copy of a response is cut to this many bytes.
  static constexpr std::size_t kLoggedBodyBytes = 4096;
  // Tests: the next sequence runs as in a fresh process.
  static void ResetForTests();

 private:
  void ShowTipsPermissionPanelRK();
  engine::Routine StartGame();
  void ShowUserAgreementPanel();
  engine::Routine Start_AskRight();
  engine::Routine Start_SdkInit();
  void ConfigUrl();
  void ConfigUrl_End();
  void UpdateHttp();
  void Enter(Step step);
  // A callback that runs then() only while the sequence is still at step,
  // and only once.
  std::function<void(bool)> Once(Step at, std::function<void(bool)> then);
  void Fail(const std::string& message);

  Step step_ = Step::Permission;
  std::unique_ptr<engine::web::WebRequest> _http;
  double _t = 0;
  std::vector<std::pair<Step, double>> reached_;
  std::string failure_;
};

}  // namespace shell
