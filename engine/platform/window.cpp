#include "engine/platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The window's X display and id, with SDL's lock on the display taken while in use.
class SdlX11Window {
 public:
  SdlX11Window() {
    SDL_VERSION(&info_.version);
    ok_ = SDL_GetWMInfo(&info_) == 1 && info_.subsystem == SDL_SYSWM_X11 && info_.info.x11.display &&
          info_.info.x11.window;
    if (ok_ && info_.info.x11.lock_func) info_.info.x11.lock_func();
  }
  ~SdlX11Window() {
    if (ok_ && info_.info.x11.unlock_func) info_.info.x11.unlock_func();
  }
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
  return XTranslateCoordinates(w.display(), w.window(), DefaultRootWindow(w.display()), 0, 0, x, y, &child) != 0;
}

void platform_window_move(int x, int y) {
  SdlX11Window w;
  if (!w.ok()) return;
  XMoveWindow(w.display(), w.window(), x, y);
  XSync(w.display(), False);
}

// A colour channel of an X pixel under `mask`, scaled to 8 bits.
static unsigned char x_channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!(mask >> shift & 1)) shift++;
  unsigned long top = mask >> shift;
  return static_cast<unsigned char>((pixel >> shift & top) * 255 / top);
}

bool platform_window_pixels(int w, int h, unsigned char* rgb) {
  SdlX11Window win;
  if (!win.ok()) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(win.display(), win.window(), &a) || a.width != w || a.height != h) return false;
  XSync(win.display(), False);  // the server has the last swap's pixels
  XImage* image = XGetImage(win.display(), win.window(), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  if (!image) return false;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned long p = XGetPixel(image, x, y);
      unsigned char* out = rgb + (size_t(y) * size_t(w) + size_t(x)) * 3;
      out[0] = x_channel(p, image->red_mask);
      out[1] = x_channel(p, image->green_mask);
      out[2] = x_channel(p, image->blue_mask);
    }
  XDestroyImage(image);
  return true;
}
