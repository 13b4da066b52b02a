#pragma once
// A desktop window (SDL2) showing the OpenGL device's screen target. Its
// input feeds the UI's event system: the mouse as pointer -1, touches as
// pointers 0 and up, Return as submit and the arrow keys as moves. Points
// are in screen-target pixels, origin bottom-left.
#include "engine/render/gl/GlDevice.h"
#include "engine/ui/EventSystem.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace engine::render {

// No window can be opened (no display, or no OpenGL 4.5 on it).
class WindowUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DesktopWindow final : public InputSource {
 public:
  // Throws WindowUnavailable naming the reason.
  static std::unique_ptr<DesktopWindow> Open(const std::string& title, int width, int height);
  ~DesktopWindow() override;

  GlDevice& device() { return *device_; }
  // Handles the window's pending events; false once it was asked to close.
  bool Pump();
  // Shows the screen target and swaps.
  void Present();
  // The window's id, for events a test pushes.
  std::uint32_t id() const;

  void Drain(std::vector<PointerInputEvent>& out) override;

 private:
  DesktopWindow() = default;
  Vector2 ToScreen(float x, float y) const;  // window points to screen-target pixels

  void* window_ = nullptr;   // SDL_Window
  void* context_ = nullptr;  // SDL_GLContext
  std::unique_ptr<GlDevice> device_;
  std::vector<PointerInputEvent> events_;
  bool quit_ = false;
};

}  // namespace engine::render
