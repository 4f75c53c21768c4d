// The platform layer's state on a POSIX system, for its own files alone: one record,
// s_platform (signal.cpp, which every POSIX build has), with a part for each file that
// keeps state. The browser's build has the signals' part alone: window.cpp, X11's, is the
// desktop's.
#pragma once
#include <signal.h>

#include <atomic>

#include "engine/platform/signal.h"

#ifndef __EMSCRIPTEN__
#include <X11/Xlib.h>

#include <mutex>

struct _xEvent;  // Xlib's wire event (X11/Xproto.h)
#endif

// What was there before platform_termination_catch, put back at its release (main thread),
// and the handler, which a signal handler reads on whichever thread the signal lands.
struct PlatformSignals {
  struct sigaction old_term, old_int, old_xfsz;
  std::atomic<PlatformTerminationHandler> handler{nullptr};
};

#ifndef __EMSCRIPTEN__
// The window's errors and its size, as X reports them. The handlers stay for the process;
// each run's watch sets the display, the window and what was caught afresh.
struct PlatformWindow {
  // The handlers found before, and the watched display and window.
  XErrorHandler previous = nullptr;
  XIOErrorHandler previous_io = nullptr;
  Bool (*previous_wire)(Display*, XEvent*, _xEvent*) = nullptr;
  bool installed = false;
  std::atomic<Display*> display{nullptr};
  std::atomic<Window> window{0};
  std::atomic<bool> lost{false};  // the connection to the display is gone
  // The first error caught, written by whichever thread met it.
  std::mutex errors_lock;
  bool caught = false;
  bool trapping = false;  // an error expected, and not one to report (a request that may be refused)
  char text[256] = "";
  // The window whose resize requests are asked for, and the size another client last
  // asked (0: none waiting), taken as Xlib reads it off the connection, before SDL could.
  Display* bound_display = nullptr;
  Window bound_window = 0;
  std::atomic<int> asked_w{0}, asked_h{0};
};
#endif

struct PlatformState {
  PlatformSignals signals;  // signal.cpp
#ifndef __EMSCRIPTEN__
  PlatformWindow window;  // window.cpp
#endif
};
extern PlatformState s_platform;
