// The window calls of X11's own making where the window system is not X11 (the browser,
// Windows): no X errors to catch and no connection to lose, since each call of the window
// system fails alone with SDL's own report; and no drawable size to bound, that being Mesa's
// under X11 (a drawable of 32767 a side brings llvmpipe down).
#include "engine/platform/window.h"

void platform_window_catch_errors() {}

void platform_window_watch() {}

bool platform_window_lost() { return false; }

bool platform_window_alive() { return true; }

bool platform_window_take_error(char*, size_t) { return false; }

void platform_window_bound(int) {}
