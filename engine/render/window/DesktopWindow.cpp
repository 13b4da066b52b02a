#include "engine/render/window/DesktopWindow.h"

#include <SDL.h>

#include <cstdlib>

namespace engine::render {

std::unique_ptr<DesktopWindow> DesktopWindow::Open(const std::string& title, int width, int height) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) throw WindowUnavailable("no display (DISPLAY is not set)");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    throw WindowUnavailable(std::string("no display: ") + SDL_GetError());
  }
  std::unique_ptr<DesktopWindow> w(new DesktopWindow());  // from here its destructor quits the subsystem
  // SDL falls back to off-screen drivers; a window nobody can see is no window.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver != "x11" && driver != "wayland") {
    throw WindowUnavailable("no display (SDL video driver '" + driver + "')");
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* win = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!win) throw WindowUnavailable(std::string("no window: ") + SDL_GetError());
  w->window_ = win;
  SDL_GLContext ctx = SDL_GL_CreateContext(win);
  if (!ctx) throw WindowUnavailable(std::string("no OpenGL 4.5 core context on the display: ") + SDL_GetError());
  w->context_ = ctx;
  SDL_GL_SetSwapInterval(0);
  try {
    w->device_ = GlDevice::CreateOnCurrentContext(width, height);
  } catch (const GlUnavailable& e) {
    throw WindowUnavailable(e.what());
  }
  return w;
}

DesktopWindow::~DesktopWindow() {
  device_.reset();  // its GL objects go while the context is current
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::uint32_t DesktopWindow::id() const { return SDL_GetWindowID(static_cast<SDL_Window*>(window_)); }

Vector2 DesktopWindow::ToScreen(float x, float y) const {
  int ww = 1, wh = 1;
  SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &ww, &wh);
  const float sx = static_cast<float>(device_->ScreenWidth()) / static_cast<float>(std::max(ww, 1));
  const float sy = static_cast<float>(device_->ScreenHeight()) / static_cast<float>(std::max(wh, 1));
  // Window rows run downwards; the screen target's upwards. A point names the
  // pixel centre it falls in.
  return {(x + 0.5f) * sx, (static_cast<float>(wh) - y - 0.5f) * sy};
}

bool DesktopWindow::Pump() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        quit_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit_ = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        events_.push_back(
            {e.type == SDL_MOUSEBUTTONDOWN ? PointerInputEvent::Kind::Press : PointerInputEvent::Kind::Release,
             -1,
             ToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y)),
             {}});
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        events_.push_back({PointerInputEvent::Kind::Move,
                           -1,
                           ToScreen(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)),
                           {}});
        break;
      case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        events_.push_back({PointerInputEvent::Kind::Scroll,
                           -1,
                           ToScreen(static_cast<float>(x), static_cast<float>(y)),
                           {static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)}});
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERUP:
      case SDL_FINGERMOTION: {
        int ww = 1, wh = 1;
        SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &ww, &wh);
        const auto kind = e.type == SDL_FINGERDOWN ? PointerInputEvent::Kind::Press
                          : e.type == SDL_FINGERUP ? PointerInputEvent::Kind::Release
                                                   : PointerInputEvent::Kind::Move;
        // Finger ids are arbitrary 64-bit numbers; the UI wants small ones.
        events_.push_back({kind,
                           static_cast<int>(e.tfinger.fingerId & 0xffff),
                           ToScreen(e.tfinger.x * static_cast<float>(ww), e.tfinger.y * static_cast<float>(wh)),
                           {}});
        break;
      }
      case SDL_KEYDOWN:
        if (EventSystem* es = EventSystem::current()) {
          switch (e.key.keysym.sym) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
              es->Submit();
              break;
            case SDLK_LEFT:
              es->SendMove(MoveDirection::Left);
              break;
            case SDLK_RIGHT:
              es->SendMove(MoveDirection::Right);
              break;
            case SDLK_UP:
              es->SendMove(MoveDirection::Up);
              break;
            case SDLK_DOWN:
              es->SendMove(MoveDirection::Down);
              break;
            default:
              break;
          }
        }
        break;
      default:
        break;
    }
  }
  return !quit_;
}

void DesktopWindow::Drain(std::vector<PointerInputEvent>& out) {
  out.insert(out.end(), events_.begin(), events_.end());
  events_.clear();
}

void DesktopWindow::Present() {
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &dw, &dh);
  device_->Present(dw, dh);
  SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
}

}  // namespace engine::render
