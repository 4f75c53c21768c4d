/*
 * Finds and moves SDL's window through Xlib; each call holds a scoped object that keeps SDL's
 * display lock until return.
 */
#include "engine/platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

// The window's X display and id, with SDL's lock on the display taken while in use.
class SdlX11Window {
 public:
  SdlX11Window() {
    // SDL_GetWMInfo fails unless the caller's version is filled in first.
    SDL_VERSION(&info_.version);
    ok_ = SDL_GetWMInfo(&info_) == 1 && info_.subsystem == SDL_SYSWM_X11 && info_.info.x11.display &&
          info_.info.x11.window;
    if (ok_ && info_.info.x11.lock_func) info_.info.x11.lock_func();
  }
  ~SdlX11Window() {
    if (ok_ && info_.info.x11.unlock_func) info_.info.x11.unlock_func();
  }
  // A copy would unlock the display a second time.
  SdlX11Window(const SdlX11Window&) = delete;
  SdlX11Window& operator=(const SdlX11Window&) = delete;
  bool ok() const { return ok_; }
  Display* display() const { return info_.info.x11.display; }
  Window window() const { return info_.info.x11.window; }

 private:
  SDL_SysWMinfo info_;
  bool ok_ = false;
};

bool platform_window_position(int* x, int* y) {
  SdlX11Window w;
  if (!w.ok()) return false;
  Window child;
  // Translating the window's own 0, 0 to the root works even inside a window manager's frame.
  return XTranslateCoordinates(w.display(), w.window(), DefaultRootWindow(w.display()), 0, 0, x, y, &child) != 0;
}

void platform_window_move(int x, int y) {
  SdlX11Window w;
  if (!w.ok()) return;
  XMoveWindow(w.display(), w.window(), x, y);
  // Sends the move and waits for the server; False keeps queued events for SDL.
  XSync(w.display(), False);
}
