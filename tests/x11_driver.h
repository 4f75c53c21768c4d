// Drives the engine's window from outside, as a user would: finds it by caption, gives
// it the keyboard focus, sends real key events through XTest, asks it to close, and
// reads what it shows. Uses a display connection of its own.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tmx {

// Windows come and go while the driver looks at them (SDL's own, the engine's at
// shutdown): a request on a window that just went away is no failure, while Xlib's
// default handler would end the process. The handler is process-wide, so it is set
// before main, before any thread or SDL could touch it.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }
inline const bool kXErrorsIgnored = (XSetErrorHandler(ignore_x_error), true);

// Polls `done` every `poll` seconds until it holds or `seconds` pass; events travel
// through the X server, so a test waits for them to arrive instead of assuming when. A
// costly `done` (one that reads the window back) asks for a longer poll.
inline bool wait_for(const std::function<bool()>& done, double seconds = 10.0, double poll = 0.005) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::duration<double>(poll));
  }
  return done();
}

inline std::string window_name(Display* dpy, Window w) {
  char* name = nullptr;
  std::string out;
  if (XFetchName(dpy, w, &name) && name) out = name;
  if (name) XFree(name);
  return out;
}

// A viewable top-level window with this exact caption, or 0.
inline Window find_window(Display* dpy, const std::string& name) {
  Window root_ret, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; i++) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable &&
        window_name(dpy, children[i]) == name)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// Every pixel of a window as the X server holds it (0xRRGGBB, row by row) and its size;
// empty, with a size of 0 x 0, once the window is gone.
inline std::vector<unsigned long> window_pixels(Display* dpy, Window win, int* w, int* h) {
  *w = *h = 0;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, win, &a)) return {};
  XImage* img = XGetImage(dpy, win, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return {};
  std::vector<unsigned long> px(size_t(a.width) * a.height);
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) px[size_t(y) * a.width + x] = XGetPixel(img, x, y) & 0xFFFFFF;
  XDestroyImage(img);
  *w = a.width;
  *h = a.height;
  return px;
}

class Driver {
 public:
  Driver() : dpy_(XOpenDisplay(nullptr)) {}
  ~Driver() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  Display* display() const { return dpy_; }

  // Waits for the window, then gives it the keyboard focus.
  Window attach(const std::string& caption, double seconds = 20.0) {
    if (!dpy_) return 0;
    Window w = 0;
    wait_for([&] { return (w = find_window(dpy_, caption)) != 0; }, seconds);
    if (!w) return 0;
    window_ = w;
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
    return w;
  }

  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down ? True : False, CurrentTime);
    XSync(dpy_, False);
  }
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }

  // What a window manager sends when the user clicks the close button.
  void request_close() {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, window_, False, NoEventMask, &e);
    XSync(dpy_, False);
  }

  // Counts the pixels of the window that are not black, as the X server holds them.
  long lit_pixels() {
    int w, h;
    std::vector<unsigned long> px = window_pixels(dpy_, window_, &w, &h);
    if (px.empty()) return -1;
    long lit = 0;
    for (unsigned long p : px) lit += p != 0;
    return lit;
  }

  bool window_size(int* w, int* h) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, window_, &a)) return false;
    *w = a.width;
    *h = a.height;
    return true;
  }

 private:
  Display* dpy_;
  Window window_ = 0;
};

}  // namespace tmx

// Xlib's short macro names collide with GoogleTest's and the engine's identifiers.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Always
#undef Success
