// Platform layer: what a browser build needs of the host's frame, the log and the page. In a
// desktop build these are empty and cost nothing; in the web build (engine/platform/web/)
// the render loop gives the browser its turn once a frame, the log is echoed to the page,
// and the page hears of the settings it shows the game by.
#pragma once
#include <cstddef>

#ifdef __EMSCRIPTEN__
// Main thread, once a render pass: returns after the browser has had its turn (its events,
// the canvas shown), at its next animation frame.
void platform_frame_yield();
// Any thread: one whole log line (with its newline) echoed to the page's log and the
// browser's console.
void platform_log_line(const char* text, size_t n);
// Any thread, never waiting for the page: whether Escape ends the game (the page's status
// line says so), and whether the stage is shown at whole-number scales only (the page then
// scales its canvas by whole numbers of pixels too).
void platform_page_escape_quits(bool on);
void platform_page_pixel_perfect(bool on);
// Batched drawing by default: WebGL has no immediate mode, and quads emulated one call at a
// time are slow.
constexpr bool PLATFORM_BATCHING_DEFAULT = true;
#else
inline void platform_frame_yield() {}
inline void platform_log_line(const char*, size_t) {}
inline void platform_page_escape_quits(bool) {}
inline void platform_page_pixel_perfect(bool) {}
constexpr bool PLATFORM_BATCHING_DEFAULT = false;
#endif
