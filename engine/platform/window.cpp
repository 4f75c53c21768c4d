#include "engine/platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

// Xlib's own side, for XESetWireToEvent; it defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

#include "engine/platform/platform_internal.h"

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

// ---- The window's errors and size ----

namespace {

void errors_keep(const char* text) {
  std::lock_guard<std::mutex> guard(s_platform.window.errors_lock);
  if (s_platform.window.caught || s_platform.window.trapping) return;
  snprintf(s_platform.window.text, sizeof s_platform.window.text, "%s", text);
  s_platform.window.caught = true;
}

int errors_on_request(Display* dpy, XErrorEvent* event) {
  if (dpy != s_platform.window.display.load())
    return s_platform.window.previous ? s_platform.window.previous(dpy, event) : 0;
  char what[128] = "", request[64] = "", number[16];
  XGetErrorText(dpy, event->error_code, what, sizeof what);
  snprintf(number, sizeof number, "%d", event->request_code);
  XGetErrorDatabaseText(dpy, "XRequest", number, number, request, sizeof request);
  char text[256];
  snprintf(text, sizeof text, "The window system refused a request (%s): %s.", request, what);
  errors_keep(text);
  return 0;
}

// The connection is gone: every later call on the display does nothing (Xlib marks it),
// and the exit below returns instead of ending the process, so the engine shuts down.
int errors_on_connection(Display* dpy) {
  if (dpy != s_platform.window.display.load())
    return s_platform.window.previous_io ? s_platform.window.previous_io(dpy) : 0;
  s_platform.window.lost.store(true);
  errors_keep("The connection to the window system was lost.");
  return 0;
}

// Instead of ending the process. SDL waits for the window's UnmapNotify when it hides the
// window at shutdown, and Xlib would look for it on a dead connection for ever: it is put
// in the queue now. Xlib let go of the display's lock before the handlers, and the call
// that met the error lets go of it again on its way out: it is taken back for that.
void errors_on_exit(Display* dpy, void*) {
  XEvent unmapped = {};
  unmapped.type = UnmapNotify;
  unmapped.xunmap.display = dpy;
  unmapped.xunmap.event = unmapped.xunmap.window = s_platform.window.window.load();
  XPutBackEvent(dpy, &unmapped);
  LockDisplay(dpy);
}

Bool bound_on_wire(Display* dpy, XEvent* event, xEvent* wire) {
  if (dpy == s_platform.window.bound_display && wire->u.resizeRequest.window == s_platform.window.bound_window) {
    s_platform.window.asked_w.store(wire->u.resizeRequest.width);
    s_platform.window.asked_h.store(wire->u.resizeRequest.height);
    return False;  // carried out by platform_window_bound, not queued for SDL
  }
  return s_platform.window.previous_wire ? s_platform.window.previous_wire(dpy, event, wire) : False;
}

// Asks for the resize requests of the window (only one client may: if another already
// does, the server refuses, and the window stays as it was).
// Errors expected from the requests made while on (a request the server may refuse): not
// ones to report.
void errors_trap(bool on) {
  std::lock_guard<std::mutex> guard(s_platform.window.errors_lock);
  s_platform.window.trapping = on;
}

void bound_watch(Display* dpy, Window window) {
  Bool (*previous)(Display*, XEvent*, xEvent*) = XESetWireToEvent(dpy, ResizeRequest, bound_on_wire);
  if (previous != bound_on_wire) s_platform.window.previous_wire = previous;
  s_platform.window.bound_display = dpy;
  s_platform.window.bound_window = window;
  s_platform.window.asked_w.store(0);
  s_platform.window.asked_h.store(0);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(dpy, window, &attributes)) return;
  errors_trap(true);
  XSelectInput(dpy, window, attributes.your_event_mask | ResizeRedirectMask);
  XSync(dpy, False);
  errors_trap(false);
}

// A colour channel of an X pixel under `mask`, scaled to 8 bits.
unsigned char x_channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!(mask >> shift & 1)) shift++;
  unsigned long top = mask >> shift;
  return static_cast<unsigned char>((pixel >> shift & top) * 255 / top);
}

}  // namespace

void platform_window_catch_errors() {
  // A run's display and window are new, though they may have the last one's addresses.
  s_platform.window.bound_display = nullptr;
  s_platform.window.bound_window = 0;
  if (s_platform.window.installed) return;
  s_platform.window.installed = true;
  s_platform.window.previous = XSetErrorHandler(errors_on_request);
  s_platform.window.previous_io = XSetIOErrorHandler(errors_on_connection);
}

void platform_window_watch() {
  Display* display = nullptr;
  {
    SdlX11Window w;
    if (w.ok()) {
      display = w.display();
      s_platform.window.window.store(w.window());
      XSetIOErrorExitHandler(display, errors_on_exit, nullptr);
    }
  }
  s_platform.window.display.store(display);
  s_platform.window.lost.store(false);
  std::lock_guard<std::mutex> guard(s_platform.window.errors_lock);
  s_platform.window.caught = false;
}

bool platform_window_lost() { return s_platform.window.lost.load(); }

bool platform_window_alive() {
  if (s_platform.window.lost.load()) return false;
  SdlX11Window w;
  if (w.ok()) XEventsQueued(w.display(), QueuedAfterReading);
  return !s_platform.window.lost.load();
}

bool platform_window_take_error(char* text, size_t size) {
  std::lock_guard<std::mutex> guard(s_platform.window.errors_lock);
  if (!s_platform.window.caught) return false;
  snprintf(text, size, "%s", s_platform.window.text);
  s_platform.window.caught = false;
  return true;
}

void platform_window_bound(int max) {
  SdlX11Window w;
  if (!w.ok()) return;
  if (w.display() != s_platform.window.bound_display || w.window() != s_platform.window.bound_window)
    bound_watch(w.display(), w.window());
  XEventsQueued(w.display(), QueuedAfterReading);  // what the server sent, through bound_on_wire
  int asked_w = s_platform.window.asked_w.exchange(0), asked_h = s_platform.window.asked_h.exchange(0);
  if (asked_w <= 0 || asked_h <= 0) return;
  XResizeWindow(w.display(), w.window(), unsigned(std::min(asked_w, max)), unsigned(std::min(asked_h, max)));
  XFlush(w.display());
}

const char* platform_windowless_driver() { return "offscreen"; }

bool platform_window_pixels(int w, int h, unsigned char* rgb) {
  SdlX11Window win;
  if (!win.ok()) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(win.display(), win.window(), &a) || a.width != w || a.height != h) return false;
  XSync(win.display(), False);  // the server has the last swap's pixels
  // A window partly off the screen is refused (BadMatch): no pixels, and no error to report.
  errors_trap(true);
  XImage* image = XGetImage(win.display(), win.window(), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  XSync(win.display(), False);
  errors_trap(false);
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
