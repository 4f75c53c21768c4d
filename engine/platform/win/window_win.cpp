// The game's window on Windows, through the window handle SDL gives: its place is the
// place of its drawing area's top-left corner, as on X11.
#include "engine/platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>

// The SDL window's handle; null when there is none.
static HWND platform_sdl_window() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return SDL_GetWMInfo(&info) == 1 ? info.window : nullptr;
}

bool platform_window_position(int* x, int* y) {
  HWND window = platform_sdl_window();
  POINT corner = {0, 0};
  if (!window || !ClientToScreen(window, &corner)) return false;
  *x = corner.x;
  *y = corner.y;
  return true;
}

void platform_window_move(int x, int y) {
  HWND window = platform_sdl_window();
  RECT frame;
  POINT corner = {0, 0};
  if (!window || !GetWindowRect(window, &frame) || !ClientToScreen(window, &corner)) return;
  // The frame moves so that the drawing area's corner lands at x, y.
  SetWindowPos(window, nullptr, x - (corner.x - frame.left), y - (corner.y - frame.top), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Windows has no X errors to catch and no connection to lose: a window's calls fail one by
// one, with SDL's own reports.
void platform_window_catch_errors() {}
void platform_window_watch() {}
bool platform_window_lost() { return false; }
bool platform_window_alive() { return true; }
bool platform_window_take_error(char*, size_t) { return false; }

// The size this guards is Mesa's under X11 (a drawable of 32767 a side brings llvmpipe
// down); Windows holds a window a player drags to what the screens allow.
void platform_window_bound(int) {}

// SDL 1.2.15's windowless driver ("dummy") draws no OpenGL.
const char* platform_windowless_driver() { return nullptr; }
