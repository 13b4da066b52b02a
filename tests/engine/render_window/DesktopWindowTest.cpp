// The desktop window on a virtual X display started by the test (Xvfb): it
// opens, a click pushed through the window system's event queue reaches a
// button, and what it shows matches the headless device's frame.
#include "engine/render/ui/UiRenderer.h"
#include "engine/render/window/DesktopWindow.h"

#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "tests/support/FreshRuntime.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace engine::render {
namespace {

// A virtual display on a free number, for the whole program.
class VirtualDisplay {
 public:
  // Starts Xvfb in a child process and blocks until it reports its display number. With no number,
  // display_ stays empty, which is how the tests know to skip.
  VirtualDisplay() {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
      why_ = "Xvfb is not installed";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child keeps only the write end. pipe() sets no close-on-exec flag, so that end stays
      // open in Xvfb, which gets its number as text after -displayfd.
      close(fds[0]);
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive the test
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit leaves without running the test program's exit
      // handlers or flushing its copied stdio buffers a second time.
      _exit(127);
    }
    // The parent must drop its own write end, or the read below would never see end of file if the
    // child died early.
    close(fds[1]);
    std::string number;
    // Bytes are taken one at a time up to the newline. If the child exits first, read returns 0
    // and number stays empty.
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      why_ = "Xvfb did not start";
      return;
    }
    display_ = ":" + number;
  }
  ~VirtualDisplay() {
    // pid_ is -1 when nothing was forked, and kill(-1, ...) would signal every process the user
    // may signal. The wait then reaps the child.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }
  const std::string& why() const { return why_; }

 private:
  pid_t pid_ = -1;
  std::string display_, why_;
};

// The server starts on the first call, is shared by later ones, and is stopped by the static's
// destructor at program exit.
VirtualDisplay& Display() {
  static VirtualDisplay d;
  return d;
}

struct Clicks : Behaviour, IPointerClickHandler {
  const char* TypeName() const override { return "Clicks"; }
  int count = 0;
  void OnPointerClick(PointerEventData&) override { ++count; }
};

class DesktopWindowTest : public rttest::FreshRuntime {
 protected:
  // A grey backdrop and a red 20x10 button with its bottom-left corner at (8, 40).
  GameObject* BuildUi() {
    GameObject* cgo = world.CreateGameObject("canvas");
    cgo->AddComponent<RectTransform>();
    cgo->AddComponent<Canvas>()->FitToScreen({64, 64});
    // Anchors and pivot at (0, 0) make x and y the distance from the canvas's bottom-left corner
    // to the element's own.
    auto place = [&](float x, float y, float w, float h, Color c) {
      GameObject* go = world.CreateGameObject("g", cgo->transform());
      auto* rt = go->AddComponent<RectTransform>();
      rt->set_anchorMin({0, 0});
      rt->set_anchorMax({0, 0});
      rt->set_pivot({0, 0});
      rt->set_sizeDelta({w, h});
      rt->set_anchoredPosition({x, y});
      rt->Apply();
      go->AddComponent<engine::Image>()->set_color(c);
      return go;
    };
    // The backdrop covers the whole canvas, so it is taken out of raycasts and a click beside the
    // button finds no target.
    place(0, 0, 64, 64, Color{0.5f, 0.5f, 0.5f, 1})->GetComponent<engine::Image>()->raycastTarget = false;
    GameObject* button = place(8, 40, 20, 10, Color::Red());
    button->AddComponent<Clicks>();
    return button;
  }
  // Both devices are drawn through this one sequence, so a difference in the pictures comes from
  // the device and not from the setup.
  static render::Image Draw(GraphicsDevice& d, UiRenderer& ui) {
    d.SetRenderTarget({});
    d.SetViewport({0, 0, 64, 64});
    d.Clear(true, true, true, Color::Black());
    CanvasUpdateRegistry::PerformUpdate();
    ui.DrawOverlay(64, 64);
    return d.ReadPixels({});
  }
};

TEST_F(DesktopWindowTest, WithoutADisplayItSaysSo) {
  // The values are copied before unsetenv, because getenv's pointer may not stay valid once the
  // environment changes.
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old ? old : "";
  unsetenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  const std::string savedWl = wl ? wl : "";
  unsetenv("WAYLAND_DISPLAY");
  try {
    // ADD_FAILURE does not return from the test, so the variables below are restored even when a
    // window does open.
    DesktopWindow::Open("t", 64, 64);
    ADD_FAILURE() << "a window opened without a display";
  } catch (const WindowUnavailable& e) {
    EXPECT_STREQ(e.what(), "no display (DISPLAY is not set)");
  }
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
  if (!savedWl.empty()) setenv("WAYLAND_DISPLAY", savedWl.c_str(), 1);
}

TEST_F(DesktopWindowTest, OpensTakesAClickAndShowsTheHeadlessFrame) {
  if (Display().display().empty()) GTEST_SKIP() << Display().why();
  // Must come before Open, which looks for the display in the environment.
  setenv("DISPLAY", Display().display().c_str(), 1);
  std::unique_ptr<DesktopWindow> window;
  try {
    window = DesktopWindow::Open("rtshell test", 64, 64);
  } catch (const WindowUnavailable& e) {
    FAIL() << "the virtual display gave no window: " << e.what();
  }
  GameObject* button = BuildUi();
  auto* es = world.CreateGameObject("es")->AddComponent<EventSystem>();
  // This is a plain pointer to the window, so the world must not be stepped after window is reset
  // below.
  es->input = window.get();

  auto windowUi = std::make_unique<UiRenderer>(window->device());
  // The pixels are read before Present, so the comparison does not depend on what a buffer swap
  // leaves behind.
  const render::Image shown = Draw(window->device(), *windowUi);
  window->Present();

  // A click at window point (12, 18): rows run down, so screen (12.5, 45.5), on the button.
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = window->id();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = 12;
    e.button.y = 18;
    // SDL_PushEvent returns 1 when the event is queued, 0 when it is filtered out and a negative
    // number on error.
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  // Pump takes the queued events and Step lets the event system act on them. Press and release
  // arrive in the same frame and must still count as one click.
  ASSERT_TRUE(window->Pump());
  world.Step(0.05);
  EXPECT_EQ(button->GetComponent<Clicks>()->count, 1);
  // A click beside the button reaches nothing.
  SDL_Event miss{};
  // Window point (40, 40) is screen (40.5, 23.5), outside the button's 8 to 28 by 40 to 50. SDL
  // copies an event when it is pushed, so the struct can be reused for the release.
  miss.type = SDL_MOUSEBUTTONDOWN;
  miss.button.windowID = window->id();
  miss.button.button = SDL_BUTTON_LEFT;
  miss.button.x = 40;
  miss.button.y = 40;
  SDL_PushEvent(&miss);
  miss.type = SDL_MOUSEBUTTONUP;
  SDL_PushEvent(&miss);
  window->Pump();
  world.Step(0.05);
  EXPECT_EQ(button->GetComponent<Clicks>()->count, 1);

  // The same UI on the headless device gives the same picture.
  windowUi.reset();
  // The renderer was built on the window's device, so it goes first and the window after it.
  window.reset();
  auto headless = GlDevice::CreateHeadless(64, 64);
  UiRenderer headlessUi(*headless);
  const render::Image offscreen = Draw(*headless, headlessUi);
  ASSERT_EQ(shown.rgba.size(), offscreen.rgba.size());
  // The largest difference in any channel; one step out of 255 is allowed for rounding.
  int worst = 0;
  for (std::size_t i = 0; i < shown.rgba.size(); ++i)
    worst = std::max(worst, std::abs(shown.rgba[i] - offscreen.rgba[i]));
  EXPECT_LE(worst, 1);
  // Two equally blank pictures would pass the comparison, so two known pixels are checked as well.
  // At counts rows from the bottom: (10, 42) is in the red button, and (40, 20) is backdrop, where
  // 0.5 * 255 = 127.5 rounds to 128.
  EXPECT_EQ(shown.At(10, 42)[0], 255);  // the button is there at all
  EXPECT_EQ(shown.At(40, 20)[0], 128);
}

}  // namespace
}  // namespace engine::render
