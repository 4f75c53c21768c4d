// The web build's side of the platform: the SDL 1.2 calls the browser's SDL lacks or gives
// in another form (include/SDL.h renames them to these), SDL 1.2's key numbers, full screen
// as the page's, the browser's turn each frame, the log echoed to the page and the settings
// the page shows the game by.
#include <emscripten.h>
#include <emscripten/threading.h>
#include <pthread.h>

#include <SDL.h>
#include <SDL_mixer.h>
#include <GL/gl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/platform/browser.h"

// The browser's own calls, which the headers in front of SDL.h and SDL_opengl.h renamed away.
#undef SDL_PollEvent
#undef SDL_GetKeyState
#undef SDL_SetVideoMode
#undef SDL_GetVideoInfo
#undef glTexEnvf
#undef glPixelStorei
#undef glTexImage2D
#undef Mix_OpenAudio
#undef Mix_CloseAudio
#undef Mix_QuerySpec
#undef Mix_LoadWAV_RW
#undef Mix_QuickLoad_RAW
#undef Mix_FreeChunk
#undef Mix_VolumeChunk
#undef Mix_PlayChannel
#undef Mix_Volume
#undef Mix_SetPanning

// ---- The state ----

constexpr int IGNORED_MAX = 8;     // event types SDL_EventState may drop
constexpr int CHANNELS_KEPT = 64;  // mixer channels whose chunk volume is kept
constexpr int STAND_INS = 256;     // plays sent from another thread, in flight at once

// What the calls below keep, for the process, as SDL's own state lasts.
struct WebState {
  Uint8 held[SDLK_LAST] = {};  // the keys as SDL 1.2 numbers them, rebuilt at each call
  int (*filter)(const SDL_Event*) = nullptr;
  // The event types dropped before the filter, by SDL_EventState.
  Uint32 ignored[IGNORED_MAX] = {};
  int ignored_count = 0;
  GLint row_length = 0;  // GL_UNPACK_ROW_LENGTH as the engine set it
  // The device as it was opened: the browser's mixer does not say.
  std::atomic<int> mix_frequency{0}, mix_format{0}, mix_channels{0};
  std::atomic<int> sound_files{0};  // files written for sounds' streams, to name the next
  // The volume of the chunk each channel last started, which scales the channel's own.
  std::atomic<int> channel_chunk_volume[CHANNELS_KEPT] = {};
  // The mixer channel each stand-in stands for (main thread only), and the next stand-in.
  int stand_ins[STAND_INS] = {};
  std::atomic<int> next_stand_in{0};
};
static WebState s_web;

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
  Uint8* held = s_web.held;
  const Uint8* browser = SDL_GetKeyboardState(nullptr);
  memset(held, 0, sizeof s_web.held);
  for (int code = 1; code < BROWSER_KEYS; code++) {
    if (!browser[code]) continue;
    int key = key_from_browser(code);
    if (key != SDLK_UNKNOWN) held[key] = 1;
  }
  if (count) *count = SDLK_LAST;
  return held;
}

// ---- Events ----

static bool event_ignored(Uint32 type) {
  for (int i = 0; i < s_web.ignored_count; i++)
    if (s_web.ignored[i] == type) return true;
  return false;
}

Uint8 tm_web_event_state(Uint32 type, int state) {
  bool was = event_ignored(type);
  if (state == SDL_IGNORE && !was && s_web.ignored_count < IGNORED_MAX) s_web.ignored[s_web.ignored_count++] = type;
  if (state == SDL_ENABLE && was) {
    for (int i = 0; i < s_web.ignored_count; i++)
      if (s_web.ignored[i] == type) s_web.ignored[i] = s_web.ignored[--s_web.ignored_count];
  }
  return was ? SDL_IGNORE : SDL_ENABLE;
}

void tm_web_set_event_filter(int (*filter)(const SDL_Event*)) { s_web.filter = filter; }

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
    if (s_web.filter && !s_web.filter(&e)) continue;  // taken in by the filter, as SDL 1.2 does on queueing
    if (event) *event = e;
    return 1;
  }
  return 0;
}

// ---- The window ----

// The page has no desktop whose size a full screen mode takes: full screen keeps the
// window's size, and the page shows its canvas on the whole screen at the largest scale
// that keeps its shape. A game asks for it at a key press or a click (a browser grants full
// screen only then); the player may also ask, with the page's own button.
const SDL_VideoInfo* tm_web_get_video_info(void) {
  static const SDL_VideoInfo s_none = {};
  return &s_none;
}

SDL_Surface* tm_web_set_video_mode(int w, int h, int bpp, Uint32 flags) {
  MAIN_THREAD_EM_ASM({ if (Module['tmFullscreen']) Module['tmFullscreen']($0 != 0); }, (flags & SDL_FULLSCREEN) != 0);
  return SDL_SetVideoMode(w, h, bpp, flags & ~Uint32(SDL_FULLSCREEN));
}

// ---- Time ----

// From the first reading on, as SDL counts from its start; only differences are used.
Uint32 tm_web_get_ticks(void) {
  static const double s_start = emscripten_get_now();
  return Uint32(int64_t(emscripten_get_now() - s_start));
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

void tm_web_pixel_storei(GLenum name, GLint value) {
  if (name == GL_UNPACK_ROW_LENGTH)
    s_web.row_length = value;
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
  if (pixels && s_web.row_length > width && format == GL_RGBA && type == GL_UNSIGNED_BYTE) {
    // Rows of s_web.row_length pixels, of which the texture takes the first `width`.
    const unsigned char* from = static_cast<const unsigned char*>(pixels);
    size_t row = size_t(width) * 4;
    packed.resize(row * size_t(height));
    for (GLsizei y = 0; y < height; y++) memcpy(&packed[row * y], from + size_t(s_web.row_length) * 4 * y, row);
    pixels = packed.data();
  }
  glTexImage2D(target, level, format_of(internal_format), width, height, border, format, type, pixels);
}

// ---- Sound ----

int tm_web_mix_open_audio(int frequency, Uint16 format, int channels, int chunk_size) {
  int result = Mix_OpenAudio(frequency, format, channels, chunk_size);
  if (result == 0) {
    s_web.mix_frequency = frequency;
    s_web.mix_format = format;
    s_web.mix_channels = channels;
  }
  return result;
}

void tm_web_mix_close_audio(void) {
  Mix_CloseAudio();
  s_web.mix_frequency = 0;
  s_web.mix_format = 0;
  s_web.mix_channels = 0;
}

int tm_web_mix_query_spec(int* frequency, Uint16* format, int* channels) {
  if (frequency) *frequency = s_web.mix_frequency;
  if (format) *format = Uint16(s_web.mix_format.load());
  if (channels) *channels = s_web.mix_channels;
  return s_web.mix_frequency.load() != 0 ? 1 : 0;
}

// A sound's stream as a file of its own, which the browser's mixer reads into a buffer it
// can hand to the decoder (it takes only streams of files, and refuses a view of shared
// memory). False when the file could not be written whole; none is left then.
static bool stream_to_file(SDL_RWops* source, const char* path) {
  FILE* file = fopen(path, "wb");
  if (!file) return false;
  char block[16384];
  bool written = true;
  for (size_t n; written && (n = SDL_RWread(source, block, 1, sizeof block)) > 0;)
    written = fwrite(block, 1, n, file) == n;
  if (fclose(file) != 0 || !written) {
    remove(path);
    return false;
  }
  return true;
}

// What a loaded chunk's buffer holds: the browser's number of its sound.
struct SoundToken {
  char magic[8];
  int sound;
};
static const char kTokenMagic[8] = {'t', 'm', 'w', 'e', 'b', 's', 'n', 'd'};

// A chunk as the engine sees it, with the browser's sound behind it. `owner`: freeing the
// chunk frees the sound (a chunk made from a token owns it; the loaded one passes it on).
struct WebChunk {
  Mix_Chunk chunk;
  int sound;
  bool owner;
  SoundToken token;
};

static Mix_Chunk* chunk_make(int sound, bool owner) {
  WebChunk* c = static_cast<WebChunk*>(calloc(1, sizeof(WebChunk)));
  if (!c) return nullptr;
  c->sound = sound;
  c->owner = owner;
  memcpy(c->token.magic, kTokenMagic, sizeof kTokenMagic);
  c->token.sound = sound;
  c->chunk.allocated = 1;
  c->chunk.abuf = reinterpret_cast<Uint8*>(&c->token);
  c->chunk.alen = sizeof(SoundToken);
  c->chunk.volume = MIX_MAX_VOLUME;
  return &c->chunk;
}

static WebChunk* chunk_of(Mix_Chunk* chunk) { return reinterpret_cast<WebChunk*>(chunk); }

// The browser's calls take a sound's number where a chunk pointer stands.
static Mix_Chunk* browser_sound(int sound) { return reinterpret_cast<Mix_Chunk*>(static_cast<intptr_t>(sound)); }

Mix_Chunk* tm_web_mix_load_wav_rw(SDL_RWops* source, int free_source) {
  if (!source) return nullptr;
  char path[64];
  snprintf(path, sizeof path, "/tmp/tessermoor-sound-%d", s_web.sound_files++);
  bool written = stream_to_file(source, path);
  if (free_source) SDL_RWclose(source);
  if (!written) return nullptr;
  // The file goes once the browser's mixer has read it.
  Mix_Chunk* sound = Mix_LoadWAV_RW(SDL_RWFromFile(path, "rb"), 1);
  remove(path);
  if (!sound) return nullptr;
  return chunk_make(int(reinterpret_cast<intptr_t>(sound)), false);
}

Mix_Chunk* tm_web_mix_quick_load_raw(Uint8* samples, Uint32 length) {
  SoundToken token;
  if (samples && length == sizeof token) {
    memcpy(&token, samples, sizeof token);
    if (memcmp(token.magic, kTokenMagic, sizeof kTokenMagic) == 0) return chunk_make(token.sound, true);
  }
  Mix_Chunk* sound = Mix_QuickLoad_RAW(samples, length);
  if (!sound) return nullptr;
  return chunk_make(int(reinterpret_cast<intptr_t>(sound)), true);
}

void tm_web_mix_free_chunk(Mix_Chunk* chunk) {
  if (!chunk) return;
  if (chunk_of(chunk)->owner) Mix_FreeChunk(browser_sound(chunk_of(chunk)->sound));
  free(chunk_of(chunk));
}

int tm_web_mix_volume_chunk(Mix_Chunk* chunk, int volume) {
  if (!chunk) return -1;
  int before = chunk->volume;
  if (volume >= 0) chunk->volume = Uint8(volume > MIX_MAX_VOLUME ? MIX_MAX_VOLUME : volume);
  return before;
}

static int play_here(int channel, int sound, int volume, int loops) {
  int playing = Mix_PlayChannelTimed(channel, browser_sound(sound), loops, -1);
  if (playing >= 0 && playing < CHANNELS_KEPT) {
    s_web.channel_chunk_volume[playing] = volume;
    Mix_Volume(playing, volume);
  }
  return playing;
}

static int volume_here(int channel, int volume) {
  if (channel >= 0 && channel < CHANNELS_KEPT && volume >= 0)
    volume = volume * s_web.channel_chunk_volume[channel].load() / MIX_MAX_VOLUME;
  return Mix_Volume(channel, volume);
}

// A play sent from another thread answers with a stand-in channel of its own, which the
// volume and pan calls that follow name; the main thread, running them in order, knows
// which mixer channel it stands for (main thread only: s_web.stand_ins).
constexpr int STAND_IN_BASE = 1 << 20;

static bool is_stand_in(int channel) { return channel >= STAND_IN_BASE; }
static int& stand_in_slot(int channel) { return s_web.stand_ins[(channel - STAND_IN_BASE) % STAND_INS]; }

static void play_sent(int stand_in, int sound, int volume) { stand_in_slot(stand_in) = play_here(-1, sound, volume, 0); }
static void volume_sent(int stand_in, int volume) {
  int channel = stand_in_slot(stand_in);
  if (channel >= 0) volume_here(channel, volume);
}
static void panning_sent(int stand_in, int left, int right) {
  int channel = stand_in_slot(stand_in);
  if (channel >= 0) Mix_SetPanning(channel, Uint8(left), Uint8(right));
}

int tm_web_mix_play_channel(int channel, Mix_Chunk* chunk, int loops) {
  if (!chunk) return -1;
  int sound = chunk_of(chunk)->sound;
  if (emscripten_is_main_browser_thread() || channel != -1 || loops != 0)
    return play_here(channel, sound, chunk->volume, loops);
  int stand_in = STAND_IN_BASE + s_web.next_stand_in.fetch_add(1) % STAND_INS;
  emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_VIII, play_sent, stand_in, sound, int(chunk->volume));
  return stand_in;
}

int tm_web_mix_volume(int channel, int volume) {
  if (!is_stand_in(channel)) return volume_here(channel, volume);
  emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_VII, volume_sent, channel, volume);
  return volume;
}

int tm_web_mix_set_panning(int channel, Uint8 left, Uint8 right) {
  if (!is_stand_in(channel)) return Mix_SetPanning(channel, left, right);
  emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_VIII, panning_sent, channel, int(left), int(right));
  return 1;
}

// ---- The browser's turn and the log ----

// The page may name its own way to wait for the next frame (the benchmark's, unthrottled);
// otherwise the next animation frame.
EM_ASYNC_JS(void, tm_web_next_frame, (), {
  await new Promise(function(resume) { (Module['tmNextFrame'] || requestAnimationFrame)(resume); });
});

void platform_frame_yield() { tm_web_next_frame(); }

// The page's settings, sent to the main thread in the order they are made; the caller does
// not wait for them to be shown.
void platform_page_escape_quits(bool on) {
  MAIN_THREAD_ASYNC_EM_ASM({ if (Module['tmPageSet']) Module['tmPageSet']('escapeQuits', $0 != 0); }, on);
}

void platform_page_pixel_perfect(bool on) {
  MAIN_THREAD_ASYNC_EM_ASM({ if (Module['tmPageSet']) Module['tmPageSet']('pixelPerfect', $0 != 0); }, on);
}

// The page's print is on the main thread (a worker's prints go to its own console): a line
// from another thread goes there as a copy, which the main thread prints and frees, so the
// logic loop never waits for the page.
void platform_log_line(const char* text, size_t n) {
  if (n > 0 && text[n - 1] == '\n') n--;
  if (emscripten_is_main_browser_thread()) {
    EM_ASM({ out(UTF8ToString($0, $1)); }, text, static_cast<int>(n));
    return;
  }
  char* copy = static_cast<char*>(malloc(n + 1));
  if (!copy) return;
  memcpy(copy, text, n);
  copy[n] = '\0';
  MAIN_THREAD_ASYNC_EM_ASM({ out(UTF8ToString($0)); _free($0); }, copy);
}
