// Platform layer: what SDL 1.2 cannot do to the game's window, done through the window
// system (X11). It includes nothing of the engine.
#pragma once
#include <cstddef>

// The SDL window's top-left corner on the screen; false when there is no window or the
// window system cannot tell.
bool platform_window_position(int* x, int* y);
// Moves the SDL window's top-left corner to x, y of the screen. A full-screen window is
// put at 0, 0: a window manager does that itself, but without one the window would stay
// where it was, its far part off the screen.
void platform_window_move(int x, int y);

// X errors on the game's window, caught instead of ending the process as Xlib's default
// handlers do (exit(1) in the middle of a pass, while the other thread waits on the host):
// a request the server refuses, or the connection to it lost. Called before SDL opens its
// display, so SDL's own handler passes errors on to these; errors on any other display go
// to the handlers found before. The handlers stay for the process; the window of a run
// before is forgotten. Main thread, before each run's window opens.
void platform_window_catch_errors();
// Names the open window's display as the one whose errors are caught, and forgets any
// error caught before. Main thread, once the window is open.
void platform_window_watch();
// True once the connection to the window's display is lost (until the next watch). Any thread.
bool platform_window_lost();
// Whether the connection still stands, after reading what the server sent (a connection
// that has gone is found so, here, rather than inside the OpenGL driver). Main thread.
bool platform_window_alive();
// The first error caught on the window's display since it was watched or last taken, in
// words, into `text` (terminated, cut to `size`); false when there is none. Any thread.
bool platform_window_take_error(char* text, size_t size);

// Keeps the window's size within `max` a side, whatever another client asks: a resize by
// anyone but SDL (a window manager, another program) reaches the engine as a request,
// which this carries out cut to `max`, so the window, and the drawable the OpenGL driver
// sizes from it, never grows past it (a window of 32767 a side brings Mesa's llvmpipe
// down). Asks for those requests on a window not seen before. Main thread, each frame,
// once the window is open.
void platform_window_bound(int max);

// The SDL video driver a run without a window takes, which draws OpenGL where no one sees
// it ("offscreen", which sdl12-compat's SDL2 has); null where SDL has none (Windows' SDL
// 1.2.15): such a run opens its window as any other. Any thread.
const char* platform_windowless_driver();

// The SDL window's pixels as the window system shows them, w x h of them, as RGB bytes with
// the rows top first into `rgb` (w * h * 3 bytes): what the last swap presented. False
// when there is no window, it is not w x h, or the window system cannot give them.
bool platform_window_pixels(int w, int h, unsigned char* rgb);
