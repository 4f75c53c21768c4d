// The page's canvas has no place on a screen of its own: the browser lays it out, and full
// screen is the browser's too.
#include "engine/platform/window.h"

bool platform_window_position(int*, int*) { return false; }

void platform_window_move(int, int) {}

const char* platform_windowless_driver() { return "offscreen"; }

// The page reads the canvas through WebGL (engine/video/video_screenshot.cpp).
bool platform_window_pixels(int, int, unsigned char*) { return false; }
