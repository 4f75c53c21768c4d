// The browser's SDL under the engine's SDL 1.2 calls. Emscripten's built-in SDL (a
// JavaScript library) has SDL 1.3's headers: a few calls differ in form or are missing,
// and its key numbers are not SDL 1.2's. This header stands in front of it in the web
// build only (SDL_ttf is built against it too); the calls it renames are implemented in
// engine/platform/web/sdl_web.cpp and surface_web.cpp, so the engine's own sources are the
// same in both builds.
#pragma once

// SDL 1.2's key numbers. Emscripten's SDL numbers keys as SDL 1.3 does (the arrows and
// function keys differ); a game reads SDL 1.2's numbers in every build, so its key header
// (SDL_keycode.h) is kept out, and what SDL 1.3's headers need of it is given here: the key
// type, and SDL 1.2's key symbols (SDL_keysym.h, copied from the system's SDL 1.2 headers
// at configure time). sdl_web.cpp turns the browser's numbers into these.
#define _SDL_keycode_h
#include "SDL_stdinc.h"
#include "SDL_scancode.h"
#include <SDL_keysym.h>

typedef Sint32 SDL_Keycode;
typedef SDLMod SDL_Keymod;
#define SDLK_SCANCODE_MASK (1 << 10)
#define SDL_SCANCODE_TO_KEYCODE(X) (X | SDLK_SCANCODE_MASK)
// SDL 1.3's names that its compatibility header maps SDL 1.2's onto.
enum {
  SDLK_KP_0 = SDLK_KP0, SDLK_KP_1 = SDLK_KP1, SDLK_KP_2 = SDLK_KP2, SDLK_KP_3 = SDLK_KP3,
  SDLK_KP_4 = SDLK_KP4, SDLK_KP_5 = SDLK_KP5, SDLK_KP_6 = SDLK_KP6, SDLK_KP_7 = SDLK_KP7,
  SDLK_KP_8 = SDLK_KP8, SDLK_KP_9 = SDLK_KP9, SDLK_NUMLOCKCLEAR = SDLK_NUMLOCK,
  SDLK_SCROLLLOCK = SDLK_SCROLLOCK, SDLK_PRINTSCREEN = SDLK_PRINT, SDLK_LGUI = SDLK_LMETA,
  SDLK_RGUI = SDLK_RMETA, SDLK_APPLICATION = SDLK_COMPOSE, SDLK_STOP = SDLK_BREAK
};
enum { KMOD_LGUI = KMOD_LMETA, KMOD_RGUI = KMOD_RMETA, KMOD_GUI = KMOD_LMETA | KMOD_RMETA };

#undef KMOD_META  // SDL 1.3's compatibility header names it again
#include_next <SDL.h>

#ifdef __cplusplus
extern "C" {
#endif
// Events with SDL 1.2's key numbers and wheel buttons, passed through the filter.
int tm_web_poll_event(SDL_Event* event);
// The held keys, indexed by SDL 1.2 key number.
Uint8* tm_web_key_state(int* count);
// Event types to drop or keep (SDL_IGNORE, SDL_ENABLE, SDL_QUERY).
Uint8 tm_web_event_state(Uint32 type, int state);
// SDL 1.2's filter: one argument, nonzero to queue.
void tm_web_set_event_filter(int (*filter)(const SDL_Event*));
// Milliseconds, read on the calling thread (the browser's SDL asks the main thread, so a
// logic pass would wait for a frame).
Uint32 tm_web_get_ticks(void);
// Controllers connected: the browser's SDL counts the empty places of the browser's list too.
int tm_web_num_joysticks(void);
// Threads: the browser's SDL has none; the engine's are pthreads (emscripten's workers).
SDL_Thread* tm_web_create_thread(int (*fn)(void*), void* data);
void tm_web_wait_thread(SDL_Thread* thread, int* status);
// The window (main thread): full screen is the page's, at the window's size (the page has
// no desktop size, so the video info's is 0 x 0).
SDL_Surface* tm_web_set_video_mode(int w, int h, int bpp, Uint32 flags);
const SDL_VideoInfo* tm_web_get_video_info(void);
// Surfaces and memory streams in the program's memory, and the error text they and SDL_ttf
// set (surface_web.cpp), from any thread: the browser's SDL backs a surface with a canvas
// and gives streams as numbers. The window's surface stays the browser's; a surface made
// here is freed here. The error text is the calling thread's.
SDL_Surface* tm_web_create_rgb_surface(Uint32 flags, int w, int h, int depth, Uint32 rmask, Uint32 gmask,
                                       Uint32 bmask, Uint32 amask);
void tm_web_free_surface(SDL_Surface* surface);
int tm_web_lock_surface(SDL_Surface* surface);
void tm_web_unlock_surface(SDL_Surface* surface);
int tm_web_fill_rect(SDL_Surface* surface, const SDL_Rect* rect, Uint32 colour);
int tm_web_set_color_key(SDL_Surface* surface, int flag, Uint32 key);
SDL_RWops* tm_web_rw_from_const_mem(const void* bytes, int size);
SDL_RWops* tm_web_rw_from_mem(void* bytes, int size);
void tm_web_set_error(const char* format, ...);
const char* tm_web_get_error(void);
#ifdef __cplusplus
}
#endif

// Swap control: the browser shows a frame at the display's own rate (its frame callback),
// so the page always has what SDL 1.2 calls a swap interval of 1. The browser's SDL knows no
// such attribute and stops the program at one it does not know.
#define SDL_GL_SWAP_CONTROL ((SDL_GLattr)-1)
static inline int tm_web_gl_set_attribute(SDL_GLattr attr, int value) {
  return attr == SDL_GL_SWAP_CONTROL ? 0 : SDL_GL_SetAttribute(attr, value);
}
static inline int tm_web_gl_get_attribute(SDL_GLattr attr, int* value) {
  if (attr != SDL_GL_SWAP_CONTROL) return SDL_GL_GetAttribute(attr, value);
  *value = 1;
  return 0;
}

#undef SDL_CreateThread
#define SDL_GL_SetAttribute tm_web_gl_set_attribute
#define SDL_GL_GetAttribute tm_web_gl_get_attribute
#define SDL_PollEvent tm_web_poll_event
#define SDL_GetKeyState tm_web_key_state
#define SDL_SetEventFilter tm_web_set_event_filter
#define SDL_EventState tm_web_event_state
#define SDL_NumJoysticks tm_web_num_joysticks
#define SDL_GetTicks tm_web_get_ticks
#define SDL_CreateThread tm_web_create_thread
#define SDL_WaitThread tm_web_wait_thread
#define SDL_SetVideoMode tm_web_set_video_mode
#define SDL_GetVideoInfo tm_web_get_video_info
#define SDL_CreateRGBSurface tm_web_create_rgb_surface
#define SDL_FreeSurface tm_web_free_surface
#define SDL_LockSurface tm_web_lock_surface
#define SDL_UnlockSurface tm_web_unlock_surface
#define SDL_FillRect tm_web_fill_rect
#define SDL_SetColorKey tm_web_set_color_key
#define SDL_RWFromConstMem tm_web_rw_from_const_mem
#define SDL_RWFromMem tm_web_rw_from_mem
#define SDL_SetError tm_web_set_error
#define SDL_GetError tm_web_get_error
