/*
 * Opens an SDL window with an OpenGL context, gives that context to a GlDevice and turns SDL
 * events into UI input. SDL is called through a table of function pointers that Open fills at run
 * time, before any other member can need it. From then on Pump collects pointer events in a queue,
 * Drain hands them over and Present shows the screen target. Keys bypass the queue and go straight
 * from Pump to the current EventSystem.
 */
#include "engine/render/window/DesktopWindow.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>

namespace engine::render {
namespace {

// SDL, and the desktop libraries behind it (X11, Wayland, sound servers), is
// loaded when the first window opens: a headless run never maps them.
#define RT_SDL_FUNCTIONS(X)    \
  X(SDL_CreateWindow)          \
  X(SDL_DestroyWindow)         \
  X(SDL_GL_CreateContext)      \
  X(SDL_GL_DeleteContext)      \
  X(SDL_GL_GetDrawableSize)    \
  X(SDL_GL_SetAttribute)       \
  X(SDL_GL_SetSwapInterval)    \
  X(SDL_GL_SwapWindow)         \
  X(SDL_GetCurrentVideoDriver) \
  X(SDL_GetError)              \
  X(SDL_GetMouseState)         \
  X(SDL_GetWindowID)           \
  X(SDL_GetWindowSize)         \
  X(SDL_InitSubSystem)         \
  X(SDL_PollEvent)             \
  X(SDL_QuitSubSystem)

// One pointer per listed function, typed from SDL's own declarations, so calls through the table
// are type-checked like direct ones. Using a name inside decltype creates no link dependency on
// the library.
struct Sdl {
#define X(f) decltype(&::f) f = nullptr;
  RT_SDL_FUNCTIONS(X)
#undef X
};

const Sdl* sdl = nullptr;  // set by the first Open; every other call is on an open window

// The table, or nullptr with why set. Loaded once; never unloaded.
const Sdl* LoadSdl(std::string& why) {
  // A function-local static is initialised once, even with several threads calling, so a failed
  // load is not retried: later calls get the same message.
  static const std::string failure = [] {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL
    // keeps SDL's symbols out of the lookup of other libraries.
    void* lib = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::string("SDL2 cannot be loaded: ") + ::dlerror();
    static Sdl table;
#define X(f)                                                       \
  table.f = reinterpret_cast<decltype(table.f)>(::dlsym(lib, #f)); \
  if (!table.f) return std::string("SDL2 cannot be loaded: it has no " #f);
    // Each expansion returns from the lambda if its symbol is missing, so sdl stays null unless
    // the whole table is filled.
    RT_SDL_FUNCTIONS(X)
#undef X
    sdl = &table;
    return std::string();
  }();
  why = failure;
  return sdl;
}

}  // namespace

// Throws at the first step that fails. Window and context are stored as soon as they exist, so
// that the destructor of w undoes exactly what was done.
std::unique_ptr<DesktopWindow> DesktopWindow::Open(const std::string& title, int width, int height) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Checked before SDL is loaded, so a machine without a display never maps it. An empty variable
  // counts as unset, and either display server is enough.
  if ((!x11 || !*x11) && (!wayland || !*wayland)) throw WindowUnavailable("no display (DISPLAY is not set)");
  std::string why;
  if (!LoadSdl(why)) throw WindowUnavailable(why);
  // A failure here throws before w exists, so the subsystem is not quit without having been
  // started.
  if (sdl->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    throw WindowUnavailable(std::string("no display: ") + sdl->SDL_GetError());
  }
  std::unique_ptr<DesktopWindow> w(new DesktopWindow());  // from here its destructor quits the subsystem
  // SDL falls back to off-screen drivers; a window nobody can see is no window.
  const std::string driver = sdl->SDL_GetCurrentVideoDriver() ? sdl->SDL_GetCurrentVideoDriver() : "";
  if (driver != "x11" && driver != "wayland") {
    throw WindowUnavailable("no display (SDL video driver '" + driver + "')");
  }
  // SDL applies these when it creates the window and context, so they must be set first.
  sdl->SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  sdl->SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  sdl->SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  sdl->SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* win = sdl->SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                          height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!win) throw WindowUnavailable(std::string("no window: ") + sdl->SDL_GetError());
  w->window_ = win;
  SDL_GLContext ctx = sdl->SDL_GL_CreateContext(win);
  if (!ctx) throw WindowUnavailable(std::string("no OpenGL 4.5 core context on the display: ") + sdl->SDL_GetError());
  w->context_ = ctx;
  // Interval 0 makes swaps not wait for the vertical blank; pacing is left to the caller's loop.
  sdl->SDL_GL_SetSwapInterval(0);
  try {
    // SDL_GL_CreateContext has also made the context current on this thread, as the device
    // requires.
    w->device_ = GlDevice::CreateOnCurrentContext(width, height);
  } catch (const GlUnavailable& e) {
    throw WindowUnavailable(e.what());
  }
  return w;
}

// Runs Open's steps backwards and also cleans up a partly opened window, where the device, context
// or window may still be null.
DesktopWindow::~DesktopWindow() {
  device_.reset();  // its GL objects go while the context is current
  if (context_) sdl->SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) sdl->SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
  sdl->SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::uint32_t DesktopWindow::id() const { return sdl->SDL_GetWindowID(static_cast<SDL_Window*>(window_)); }

// The scale is worked out on each call, so it follows changes of window or target size. With an
// 800 x 600 window and a 1600 x 1200 target, (0, 0) becomes (1, 1199). The lower bound of 1
// prevents a division by zero.
Vector2 DesktopWindow::ToScreen(float x, float y) const {
  int ww = 1, wh = 1;
  sdl->SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &ww, &wh);
  const float sx = static_cast<float>(device_->ScreenWidth()) / static_cast<float>(std::max(ww, 1));
  const float sy = static_cast<float>(device_->ScreenHeight()) / static_cast<float>(std::max(wh, 1));
  // Window rows run downwards; the screen target's upwards. A point names the
  // pixel centre it falls in.
  return {(x + 0.5f) * sx, (static_cast<float>(wh) - y - 0.5f) * sy};
}

// Empties SDL's queue without waiting. quit_ is never reset, so once a close is requested every
// later call returns false as well.
bool DesktopWindow::Pump() {
  SDL_Event e;
  while (sdl->SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        quit_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit_ = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        // SDL can report touches as mouse events too, under SDL_TOUCH_MOUSEID. Dropping those here
        // and in the motion case keeps a tap from arriving twice, since the finger events are
        // handled below.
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
        // The position comes from SDL's current mouse state, so a scroll is placed where the
        // pointer was last seen.
        sdl->SDL_GetMouseState(&x, &y);
        events_.push_back({PointerInputEvent::Kind::Scroll,
                           -1,
                           ToScreen(static_cast<float>(x), static_cast<float>(y)),
                           {static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)}});
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERUP:
      case SDL_FINGERMOTION: {
        // SDL gives finger positions as fractions of the window, while ToScreen wants window
        // points: 0.5 across a window 800 wide becomes 400.
        int ww = 1, wh = 1;
        sdl->SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &ww, &wh);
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
        // Acted on at once, so a key takes effect before pointer events of the same Pump that are
        // still waiting for Drain. Without a current EventSystem the key is dropped. SDL repeats
        // SDL_KEYDOWN while a key is held, so a held arrow keeps moving.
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

// Appends to whatever out already holds, then clears the queue so that each event is delivered
// once.
void DesktopWindow::Drain(std::vector<PointerInputEvent>& out) {
  out.insert(out.end(), events_.begin(), events_.end());
  events_.clear();
}

void DesktopWindow::Present() {
  int dw = 0, dh = 0;
  // The drawable is measured in pixels and can be larger than the window's size on high-density
  // displays. Asking every time follows resizes.
  sdl->SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &dw, &dh);
  device_->Present(dw, dh);
  sdl->SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
}

}  // namespace engine::render
