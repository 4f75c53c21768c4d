// The web build's side of the platform: the SDL 1.2 calls the browser's SDL lacks or gives
// in another form (include/SDL.h renames them to these), SDL 1.2's key numbers, the
// browser's turn each frame and the log echoed to the page.
#include <emscripten.h>
#include <pthread.h>

#include <SDL.h>
#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/platform/browser.h"

// The browser's own calls, which the headers in front of SDL.h and SDL_opengl.h renamed away.
#undef SDL_PollEvent
#undef SDL_GetKeyState
#undef glTexEnvf
#undef glPixelStorei
#undef glTexImage2D

// ---- Keys ----

// The browser's SDL numbers a key by its character (below 1024) or by its SDL 1.3 scan code
// plus 1024. Characters are SDL 1.2's numbers already; the rest are looked up here.
static int key_from_scan(int scan) {
  switch (scan) {
    case 79: return SDLK_RIGHT;
    case 80: return SDLK_LEFT;
    case 81: return SDLK_DOWN;
    case 82: return SDLK_UP;
    case 73: return SDLK_INSERT;
    case 74: return SDLK_HOME;
    case 75: return SDLK_PAGEUP;
    case 77: return SDLK_END;
    case 78: return SDLK_PAGEDOWN;
    case 83: return SDLK_NUMLOCK;
    case 57: return SDLK_CAPSLOCK;
    case 71: return SDLK_SCROLLOCK;
    case 225: return SDLK_LSHIFT;
    case 229: return SDLK_RSHIFT;
    case 224: return SDLK_LCTRL;
    case 228: return SDLK_RCTRL;
    case 226: return SDLK_LALT;
    case 230: return SDLK_RALT;
    case 227: return SDLK_LSUPER;
    case 231: return SDLK_RSUPER;
    case 101: return SDLK_MENU;
    case 98: return SDLK_KP0;
    case 99: return SDLK_KP_PERIOD;
    case 84: return SDLK_KP_DIVIDE;
    case 85: return SDLK_KP_MULTIPLY;
    case 86: return SDLK_KP_MINUS;
    case 87: return SDLK_KP_PLUS;
    case 88: return SDLK_KP_ENTER;
    case 103: return SDLK_KP_EQUALS;
    default: break;
  }
  if (scan >= 89 && scan <= 97) return SDLK_KP1 + (scan - 89);  // keypad 1 .. 9
  if (scan >= 58 && scan <= 69) return SDLK_F1 + (scan - 58);   // F1 .. F12
  if (scan >= 104 && scan <= 106) return SDLK_F13 + (scan - 104);
  return SDLK_UNKNOWN;
}

static int key_from_browser(int code) {
  if (code >= SDLK_SCANCODE_MASK) return key_from_scan(code - SDLK_SCANCODE_MASK);
  return code > 0 && code < SDLK_LAST ? code : SDLK_UNKNOWN;
}

// The highest number the browser's SDL gives a key: 1024 plus the largest scan code.
constexpr int BROWSER_KEYS = SDLK_SCANCODE_MASK + 512;

Uint8* tm_web_key_state(int* count) {
  static Uint8 held[SDLK_LAST];
  const Uint8* browser = SDL_GetKeyboardState(nullptr);
  memset(held, 0, sizeof held);
  for (int code = 1; code < BROWSER_KEYS; code++) {
    if (!browser[code]) continue;
    int key = key_from_browser(code);
    if (key != SDLK_UNKNOWN) held[key] = 1;
  }
  if (count) *count = SDLK_LAST;
  return held;
}

// ---- Events ----

static int (*s_filter)(const SDL_Event*) = nullptr;

// The event types dropped before the filter, by SDL_EventState.
constexpr int IGNORED_MAX = 8;
static Uint32 s_ignored[IGNORED_MAX];
static int s_ignored_count = 0;

static bool event_ignored(Uint32 type) {
  for (int i = 0; i < s_ignored_count; i++)
    if (s_ignored[i] == type) return true;
  return false;
}

Uint8 tm_web_event_state(Uint32 type, int state) {
  bool was = event_ignored(type);
  if (state == SDL_IGNORE && !was && s_ignored_count < IGNORED_MAX) s_ignored[s_ignored_count++] = type;
  if (state == SDL_ENABLE && was) {
    for (int i = 0; i < s_ignored_count; i++)
      if (s_ignored[i] == type) s_ignored[i] = s_ignored[--s_ignored_count];
  }
  return was ? SDL_IGNORE : SDL_ENABLE;
}

void tm_web_set_event_filter(int (*filter)(const SDL_Event*)) { s_filter = filter; }

// An event as SDL 1.2 gives it: keys by SDL 1.2 number, with the character typed (none for
// keys that type nothing); the wheel as presses of buttons 4 and 5.
static bool event_to_sdl12(SDL_Event* e) {
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int code = e->key.keysym.sym;
      e->key.keysym.sym = key_from_browser(code);
      // The browser's SDL fills the character with the key's own number when none was typed.
      if (code >= SDLK_SCANCODE_MASK && e->key.keysym.unicode == Uint32(code)) e->key.keysym.unicode = 0;
      return true;
    }
    case SDL_MOUSEWHEEL: {
      int steps = e->wheel.y;
      if (steps == 0) return false;
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      SDL_Event press;
      memset(&press, 0, sizeof press);
      press.type = SDL_MOUSEBUTTONDOWN;
      press.button.state = SDL_PRESSED;
      // The page's wheel reports pixels, down positive: one step a notch, whatever its size.
      press.button.button = steps < 0 ? SDL_BUTTON_WHEELUP : SDL_BUTTON_WHEELDOWN;
      press.button.x = x;
      press.button.y = y;
      *e = press;
      return true;
    }
    default:
      return true;
  }
}

int tm_web_poll_event(SDL_Event* event) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (event_ignored(e.type) || !event_to_sdl12(&e)) continue;
    if (s_filter && !s_filter(&e)) continue;  // taken in by the filter, as SDL 1.2 does on queueing
    if (event) *event = e;
    return 1;
  }
  return 0;
}

// ---- Controllers ----

// The browser lists its gamepads with empty places (Chromium's list always has four); a
// place counts once a pad is there, and the count stops at the first empty one, since SDL
// opens controller i at place i.
int tm_web_num_joysticks(void) {
  return MAIN_THREAD_EM_ASM_INT({
    var pads = navigator.getGamepads ? navigator.getGamepads() : [];
    var n = 0;
    while (n < pads.length && pads[n]) n++;
    return n;
  });
}

// ---- Threads ----

struct SDL_Thread {
  pthread_t id;
  int (*fn)(void*);
  void* data;
  int status;
};

static void* thread_start(void* arg) {
  SDL_Thread* t = static_cast<SDL_Thread*>(arg);
  t->status = t->fn(t->data);
  return nullptr;
}

SDL_Thread* tm_web_create_thread(int (*fn)(void*), void* data) {
  SDL_Thread* t = static_cast<SDL_Thread*>(calloc(1, sizeof(SDL_Thread)));
  if (!t) return nullptr;
  t->fn = fn;
  t->data = data;
  if (pthread_create(&t->id, nullptr, thread_start, t) != 0) {
    free(t);
    return nullptr;
  }
  return t;
}

void tm_web_wait_thread(SDL_Thread* thread, int* status) {
  if (!thread) return;
  pthread_join(thread->id, nullptr);
  if (status) *status = thread->status;
  free(thread);
}

// ---- OpenGL 1.1 on WebGL 1 (main thread, as every OpenGL call) ----

void tm_web_tex_envf(GLenum target, GLenum name, GLfloat value) {
  if (name == GL_TEXTURE_ENV_MODE)
    glTexEnvi(target, name, GLint(value));
  else
    glTexEnvf(target, name, value);
}

static GLint s_row_length = 0;  // GL_UNPACK_ROW_LENGTH as the engine set it

void tm_web_pixel_storei(GLenum name, GLint value) {
  if (name == GL_UNPACK_ROW_LENGTH)
    s_row_length = value;
  else
    glPixelStorei(name, value);
}

static GLint format_of(GLint internal_format) {
  switch (internal_format) {
    case 1: return GL_LUMINANCE;
    case 2: return GL_LUMINANCE_ALPHA;
    case 3: return GL_RGB;
    case 4: return GL_RGBA;
    default: return internal_format;
  }
}

void tm_web_tex_image_2d(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                         GLint border, GLenum format, GLenum type, const void* pixels) {
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  std::vector<unsigned char> packed;
  if (pixels && s_row_length > width && format == GL_RGBA && type == GL_UNSIGNED_BYTE) {
    // Rows of s_row_length pixels, of which the texture takes the first `width`.
    const unsigned char* from = static_cast<const unsigned char*>(pixels);
    size_t row = size_t(width) * 4;
    packed.resize(row * size_t(height));
    for (GLsizei y = 0; y < height; y++) memcpy(&packed[row * y], from + size_t(s_row_length) * 4 * y, row);
    pixels = packed.data();
  }
  glTexImage2D(target, level, format_of(internal_format), width, height, border, format, type, pixels);
}

// ---- The browser's turn and the log ----

// The page may name its own way to wait for the next frame (the benchmark's, unthrottled);
// otherwise the next animation frame.
EM_ASYNC_JS(void, tm_web_next_frame, (), {
  await new Promise(function(resume) { (Module['tmNextFrame'] || requestAnimationFrame)(resume); });
});

void platform_frame_yield() { tm_web_next_frame(); }

void platform_log_line(const char* text, size_t n) {
  if (n > 0 && text[n - 1] == '\n') n--;
  // out() reaches the page's print from the main thread and from a worker alike.
  EM_ASM({ out(UTF8ToString($0, $1)); }, text, static_cast<int>(n));
}
