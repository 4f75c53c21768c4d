// Platform layer: what SDL 1.2 cannot do to the game's window, done through the window
// system (X11). It includes nothing of the engine.
#pragma once

// The SDL window's top-left corner on the screen; false when there is no window or the
// window system cannot tell.
bool platform_window_position(int* x, int* y);
// Moves the SDL window's top-left corner to x, y of the screen. A full-screen window is
// put at 0, 0: a window manager does that itself, but without one the window would stay
// where it was, its far part off the screen.
void platform_window_move(int x, int y);
// The SDL window's pixels as the window system shows them, w x h of them, as RGB bytes with
// the rows top first into `rgb` (w * h * 3 bytes): what the last swap presented. False
// when there is no window, it is not w x h, or the window system cannot give them.
bool platform_window_pixels(int w, int h, unsigned char* rgb);
