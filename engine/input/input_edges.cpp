// Keys, mouse buttons, the wheel, typed text and controller buttons, read against each
// loop's marks.
//
// The main thread's input_update keeps running counts (a press count and a release count
// for every key and button, the wheel steps, the bytes of text typed) in one table of
// atomics, and bumps a generation number after each update that changed any. Each loop
// copies the table at its mark; a question compares the copy at the thread's current mark
// with the copy at its previous one. A press is counted only on the way down and a release
// only on the way up, so "held" is simply "more presses than releases".
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "engine/core/core_internal.h"
#include "engine/input/input_internal.h"
#include "engine/input/input_state_internal.h"
#include "engine/video/video.h"
#include "engine/video/video_internal.h"

// ---- What each loop has seen ----

constexpr int SIDE_FRAME = 0;
constexpr int SIDE_PASS = 1;

static thread_local int t_side = -1;  // the loop the calling thread reads for; -1 none

void input_edges_reset() {
  s_input.edges.reset();
  t_side = -1;  // the calling thread reads for no loop until it marks again
}

static void input_mark(int side) {
  InputEdgesState& edges = s_input.edges;
  t_side = side;
  InputSide& s = edges.sides[side];
  uint32_t generation = edges.generation.load(std::memory_order_acquire);
  if (generation == s.generation[s.current]) {
    s.quiet = true;
    return;
  }
  s.current ^= 1;
  s.quiet = false;
  uint32_t* seen = s.seen[s.current];
  for (int i = 0; i < COUNT_MAX; i++) seen[i] = edges.live[i].load(std::memory_order_relaxed);
  s.mouse_x[s.current] = edges.live_mouse_x.load(std::memory_order_relaxed);
  s.mouse_y[s.current] = edges.live_mouse_y.load(std::memory_order_relaxed);
  s.generation[s.current] = generation;
}

void input_mark_frame() { input_mark(SIDE_FRAME); }
void input_edges_mark_pass() { input_mark(SIDE_PASS); }

// ---- Reading ----

static uint32_t input_now(int i) {
  if (t_side < 0) return s_input.edges.live[i].load(std::memory_order_relaxed);
  const InputSide& s = s_input.edges.sides[t_side];
  return s.seen[s.current][i];
}

// The count at the thread's previous mark; a thread that never marked has none to tell.
static uint32_t input_before(int i) {
  if (t_side < 0) return s_input.edges.live[i].load(std::memory_order_relaxed);
  const InputSide& s = s_input.edges.sides[t_side];
  return s.seen[s.quiet ? s.current : s.current ^ 1][i];
}

static int input_moved(int i) { return input_now(i) != input_before(i) ? 1 : 0; }

static bool key_valid(int key) { return key > 0 && key < SDLK_LAST; }  // 0 is SDLK_UNKNOWN
static bool mouse_valid(int button) { return button >= 1 && button <= INPUT_MOUSE_BUTTONS; }
static int pad_index(int slot, int button) {
  if (slot < 1 || slot > CONTROLLER_MAX || button < 0 || button >= INPUT_PAD_BUTTONS) return -1;
  return (slot - 1) * INPUT_PAD_BUTTONS + button;
}

int input_key_down(int key) {
  if (!key_valid(key)) return 0;
  return input_now(KEY_PRESS + key) != input_now(KEY_RELEASE + key) ? 1 : 0;
}
int input_key_pressed(int key) { return key_valid(key) ? input_moved(KEY_PRESS + key) : 0; }
int input_key_released(int key) { return key_valid(key) ? input_moved(KEY_RELEASE + key) : 0; }

int input_mouse_down(int button) {
  if (!mouse_valid(button)) return 0;
  return input_now(MOUSE_PRESS + button) != input_now(MOUSE_RELEASE + button) ? 1 : 0;
}
int input_mouse_pressed(int button) { return mouse_valid(button) ? input_moved(MOUSE_PRESS + button) : 0; }
int input_mouse_released(int button) { return mouse_valid(button) ? input_moved(MOUSE_RELEASE + button) : 0; }
int input_mouse_wheel() { return static_cast<int32_t>(input_now(WHEEL) - input_before(WHEEL)); }

float input_mouse_x() {
  if (t_side < 0) return s_input.edges.live_mouse_x.load();
  const InputSide& s = s_input.edges.sides[t_side];
  return s.mouse_x[s.current];
}
float input_mouse_y() {
  if (t_side < 0) return s_input.edges.live_mouse_y.load();
  const InputSide& s = s_input.edges.sides[t_side];
  return s.mouse_y[s.current];
}

int input_pad_down(int slot, int button) {
  int i = pad_index(slot, button);
  if (i < 0) return 0;
  return input_now(PAD_PRESS + i) != input_now(PAD_RELEASE + i) ? 1 : 0;
}
int input_pad_pressed(int slot, int button) {
  int i = pad_index(slot, button);
  return i < 0 ? 0 : input_moved(PAD_PRESS + i);
}
int input_pad_released(int slot, int button) {
  int i = pad_index(slot, button);
  return i < 0 ? 0 : input_moved(PAD_RELEASE + i);
}

static bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int input_text(char* out, int size) {
  InputEdgesState& edges = s_input.edges;
  if (!out || size <= 0) return 0;
  std::lock_guard<std::mutex> guard(edges.text_lock);
  uint32_t from = input_before(TEXT), to = input_now(TEXT);
  uint32_t written = edges.live[TEXT].load(std::memory_order_relaxed);
  // Bytes the ring has already written over are lost; the text resumes at a whole character.
  if (written - from > TEXT_RING) from = written - TEXT_RING;
  if (static_cast<int32_t>(to - from) < 0) from = to;
  while (from != to && utf8_continuation(edges.text_ring[from % TEXT_RING])) from++;
  uint32_t n = to - from;
  if (n > static_cast<uint32_t>(size - 1)) {
    n = static_cast<uint32_t>(size - 1);
    while (n > 0 && utf8_continuation(edges.text_ring[(from + n) % TEXT_RING])) n--;
  }
  for (uint32_t i = 0; i < n; i++) out[i] = edges.text_ring[(from + i) % TEXT_RING];
  out[n] = '\0';
  return static_cast<int>(n);
}

// ---- Writing (main thread, from input_update) ----

// One transition of a key or button; a repeat of the state it is already in counts nothing.
static void input_count(int press, int release, bool down) {
  InputEdgesState& edges = s_input.edges;
  bool held = edges.live[press].load(std::memory_order_relaxed) != edges.live[release].load(std::memory_order_relaxed);
  if (down == held) return;
  edges.live[down ? press : release].fetch_add(1, std::memory_order_relaxed);
  edges.changed = true;
}

static void input_count_pad(int pad, int button, bool down) {
  if (pad < 0 || pad >= CONTROLLER_MAX || button < 0 || button >= INPUT_PAD_BUTTONS) return;
  int i = pad * INPUT_PAD_BUTTONS + button;
  input_count(PAD_PRESS + i, PAD_RELEASE + i, down);
}

static int utf8_encode(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

static void input_text_append(uint32_t c) {
  InputEdgesState& edges = s_input.edges;
  char bytes[4];
  int n = utf8_encode(c, bytes);
  std::lock_guard<std::mutex> guard(edges.text_lock);
  uint32_t at = edges.live[TEXT].load(std::memory_order_relaxed);
  for (int i = 0; i < n; i++) edges.text_ring[(at + i) % TEXT_RING] = bytes[i];
  edges.live[TEXT].store(at + n, std::memory_order_relaxed);
  edges.changed = true;
}

// SDL 1.2 gives a key's character as one UTF-16 unit; characters beyond it come as a
// pair of surrogates in two events. Control characters (Return, Backspace, Tab) are keys.
static void input_take_unicode(uint32_t unit) {
  if (unit >= 0xD800 && unit < 0xDC00) {
    s_input.edges.high_surrogate = unit;
    return;
  }
  uint32_t high = s_input.edges.high_surrogate;
  s_input.edges.high_surrogate = 0;
  if (unit >= 0xDC00 && unit < 0xE000) {
    if (high) input_text_append(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
    return;
  }
  if (unit >= 0x20 && unit != 0x7F) input_text_append(unit);
}

void input_take_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      bool down = e.type == SDL_KEYDOWN;
      int key = e.key.keysym.sym;
      if (key_valid(key)) input_count(KEY_PRESS + key, KEY_RELEASE + key, down);
      if (down && e.key.keysym.unicode) input_take_unicode(e.key.keysym.unicode);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      int button = e.button.button;
      if (mouse_valid(button)) input_count(MOUSE_PRESS + button, MOUSE_RELEASE + button, down);
      // The wheel is two buttons in SDL 1.2; each step is a press and a release.
      if (down && (button == SDL_BUTTON_WHEELUP || button == SDL_BUTTON_WHEELDOWN)) {
        s_input.edges.live[WHEEL].fetch_add(button == SDL_BUTTON_WHEELUP ? 1u : ~0u, std::memory_order_relaxed);
        s_input.edges.changed = true;
      }
      break;
    }
    case SDL_VIDEORESIZE:
      video_window_resized(e.resize.w, e.resize.h);
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      input_count_pad(e.jbutton.which, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN);
      break;
    default:
      break;
  }
}

// The buttons as the joystick update left them: a change whose event has not come yet is
// counted now (its event, when it comes, finds the button already in that state).
static void input_read_pads(SDL_Joystick* const pads[], int count) {
  for (int pad = 0; pad < count; pad++) {
    SDL_Joystick* h = pads[pad];
    if (!h) continue;
    int n = SDL_JoystickNumButtons(h);
    for (int b = 0; b < n && b < INPUT_PAD_BUTTONS; b++) input_count_pad(pad, b, SDL_JoystickGetButton(h, b) != 0);
  }
}

// The pointer in stage units; a place it already has changes nothing.
static void input_set_pointer(float x, float y) {
  InputEdgesState& edges = s_input.edges;
  if (x == edges.live_mouse_x.load(std::memory_order_relaxed) &&
      y == edges.live_mouse_y.load(std::memory_order_relaxed))
    return;
  edges.live_mouse_x.store(x, std::memory_order_relaxed);
  edges.live_mouse_y.store(y, std::memory_order_relaxed);
  edges.changed = true;
}

// After an update that changed the table, the generation moves, so the next mark copies it.
static void input_edges_publish() {
  if (!s_input.edges.changed) return;
  s_input.edges.changed = false;
  s_input.edges.generation.fetch_add(1, std::memory_order_release);
}

static void input_read_pointer() {
  int x = 0, y = 0;
  SDL_GetMouseState(&x, &y);
  // Window pixels to stage units, through the stage's place in the window (a pointer on
  // the bars reads beyond the stage's edges).
  VideoRect r = video_stage_rect();
  if (r.w <= 0 || r.h <= 0) r = {0, 0, VIDEO_WIDTH, VIDEO_HEIGHT};
  float sx = static_cast<float>(x - r.x) * video_stage_width() / r.w;
  float sy = static_cast<float>(y - r.y) * video_stage_height() / r.h;
  input_set_pointer(sx, sy);
}

void input_edges_finish(SDL_Joystick* const pads[], int count) {
  input_read_pads(pads, count);
  input_read_pointer();
  input_edges_publish();
}

// ---- A logic pass's input as words (recording and replaying) ----

constexpr uint32_t EDGE_WORDS = COUNT_MAX + 2;  // the counts, then the pointer's x and y

uint32_t input_edges_words() { return EDGE_WORDS; }

bool input_edges_pass(uint32_t* words) {
  const InputSide& s = s_input.edges.sides[SIDE_PASS];
  memcpy(words, s.seen[s.current], sizeof(uint32_t) * COUNT_MAX);
  memcpy(words + COUNT_MAX, &s.mouse_x[s.current], sizeof(float));
  memcpy(words + COUNT_MAX + 1, &s.mouse_y[s.current], sizeof(float));
  return !s.quiet;
}

uint32_t input_edges_pass_text(char* out, uint32_t max) {
  InputEdgesState& edges = s_input.edges;
  const InputSide& s = edges.sides[SIDE_PASS];
  uint32_t to = s.seen[s.current][TEXT];
  uint32_t from = s.quiet ? to : s.seen[s.current ^ 1][TEXT];
  std::lock_guard<std::mutex> guard(edges.text_lock);
  uint32_t written = edges.live[TEXT].load(std::memory_order_relaxed);
  if (written - from > TEXT_RING) from = written - TEXT_RING;  // written over: lost
  if (static_cast<int32_t>(to - from) < 0) from = to;
  uint32_t n = std::min(to - from, max);
  for (uint32_t i = 0; i < n; i++) out[i] = edges.text_ring[(to - n + i) % TEXT_RING];
  return n;
}

void input_edges_give(const uint32_t* words, const char* text, uint32_t text_bytes) {
  InputEdgesState& edges = s_input.edges;
  for (uint32_t i = 0; i < COUNT_MAX; i++) {
    if (edges.live[i].load(std::memory_order_relaxed) == words[i]) continue;
    edges.live[i].store(words[i], std::memory_order_relaxed);
    edges.changed = true;
  }
  float x, y;
  memcpy(&x, words + COUNT_MAX, sizeof x);
  memcpy(&y, words + COUNT_MAX + 1, sizeof y);
  input_set_pointer(x, y);
  if (text_bytes > 0) {
    // The text ends where the count of bytes typed now stands.
    std::lock_guard<std::mutex> guard(edges.text_lock);
    uint32_t end = words[TEXT];
    for (uint32_t i = 0; i < text_bytes; i++) edges.text_ring[(end - text_bytes + i) % TEXT_RING] = text[i];
  }
  // Given input that differs from the live table moves the generation, as a real update does.
  input_edges_publish();
}

void input_edges_give_events(const SDL_Event* events, int count, float mouse_x, float mouse_y) {
  for (int i = 0; i < count; i++) input_take_event(events[i]);
  input_set_pointer(mouse_x, mouse_y);
  input_edges_publish();
}

bool input_edges_key_held(int key) {
  if (!key_valid(key)) return false;
  return s_input.edges.live[KEY_PRESS + key].load(std::memory_order_relaxed) !=
         s_input.edges.live[KEY_RELEASE + key].load(std::memory_order_relaxed);
}

static_assert(INPUT_READ_FRAME == SIDE_FRAME && INPUT_READ_PASS == SIDE_PASS, "one numbering");

int input_read_as(int side) {
  int before = t_side;
  t_side = side == SIDE_PASS || side == SIDE_FRAME ? side : -1;
  return before;
}
