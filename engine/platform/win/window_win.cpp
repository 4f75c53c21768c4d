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

// SDL 1.2.15's windowless driver ("dummy") draws no OpenGL.
const char* platform_windowless_driver() { return nullptr; }

// What the screen shows where the window's drawing area lies, read through GDI from the
// screen, as the X11 side reads the window: a part covered by another window is that
// window's, and a window not wholly on the screens is refused.
bool platform_window_pixels(int w, int h, unsigned char* rgb) {
  HWND window = platform_sdl_window();
  RECT area;
  POINT corner = {0, 0};
  if (!window || IsIconic(window) || !IsWindowVisible(window) || !GetClientRect(window, &area) ||
      area.right - area.left != w || area.bottom - area.top != h || !ClientToScreen(window, &corner))
    return false;
  int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  if (corner.x < left || corner.y < top || corner.x + w > left + GetSystemMetrics(SM_CXVIRTUALSCREEN) ||
      corner.y + h > top + GetSystemMetrics(SM_CYVIRTUALSCREEN))
    return false;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // rows top first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC copy = screen ? CreateCompatibleDC(screen) : nullptr;
  void* bits = nullptr;
  HBITMAP bitmap = copy ? CreateDIBSection(copy, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  HGDIOBJ before = bitmap ? SelectObject(copy, bitmap) : nullptr;
  bool read = before && BitBlt(copy, 0, 0, w, h, screen, corner.x, corner.y, SRCCOPY) && GdiFlush();
  if (read) {
    const unsigned char* bgrx = static_cast<const unsigned char*>(bits);
    for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
      rgb[i * 3] = bgrx[i * 4 + 2];
      rgb[i * 3 + 1] = bgrx[i * 4 + 1];
      rgb[i * 3 + 2] = bgrx[i * 4];
    }
  }
  if (before) SelectObject(copy, before);
  if (bitmap) DeleteObject(bitmap);
  if (copy) DeleteDC(copy);
  if (screen) ReleaseDC(nullptr, screen);
  return read;
}
