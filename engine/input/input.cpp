#include "engine/input/input_internal.h"

#include <cstring>
#include <mutex>

#include "engine/core/core_internal.h"
#include "engine/input/input_state_internal.h"
#include "engine/video/video_internal.h"

PlayerInput g_players[PLAYER_MAX];
std::atomic<double> g_axis_x{0};
std::atomic<double> g_axis_y{0};
SDL_Event g_event;
Uint8* g_key_state = nullptr;
SDL_Joystick* g_controllers[CONTROLLER_MAX];
int g_controller_count = 0;

// SDL may report more joysticks than there are handles; the rest go unserved.
static int input_joystick_count() {
  int n = SDL_NumJoysticks();
  if (n < 0) return 0;
  return n < CONTROLLER_MAX ? n : CONTROLLER_MAX;
}

static bool input_is_quit(const SDL_Event& e) {
  return e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE && engine_escape_quits());
}

// A button of a controller whose open failed, or past the handles, counts nothing.
static bool input_unserved_pad(const SDL_Event& e) {
  if (e.type != SDL_JOYBUTTONDOWN && e.type != SDL_JOYBUTTONUP) return false;
  return e.jbutton.which >= g_controller_count || !g_controllers[e.jbutton.which];
}

static void input_take(const SDL_Event& e) {
  if (input_given()) {
    input_take_given(e);
    return;
  }
  if (input_is_quit(e)) g_running = 0;
  if (!input_unserved_pad(e)) input_take_event(e);
}

// SDL's queue holds 128 events and drops what comes past that, so between two slow frames
// a moving pointer alone would crowd out presses and releases (keys then stick). SDL hands
// each event to this filter as it queues it: presses, releases and quits are taken in on
// the spot and never queued. Events queued from another thread are left to input_update,
// which takes them in on the main thread, as every count is written.
static int SDLCALL input_filter(const SDL_Event* e) {
  if (!engine_on_main_thread()) return 1;
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_QUIT:
      input_take(*e);
      return 0;
    default:
      return 1;
  }
}

static void input_log_device(int i) {
  if (i == 0) {
    log_write("[INPUT] ", "Keyboard", " is ready\n");
    return;
  }
  log_write("[INPUT] ", SDL_JoystickName(i - 1), " (Buttons: ",
            SDL_JoystickNumButtons(g_controllers[i - 1]), ") ", " is ready\n");
}

// The slots, the axes and every count as at program start: no device, nothing held.
static void input_reset() {
  for (PlayerInput& p : g_players) {
    p.button_a = 0;
    p.button_b = 0;
    p.axis_x = 0;
    p.axis_y = 0;
    p.device = -1;
  }
  g_axis_x = 0;
  g_axis_y = 0;
  g_key_state = nullptr;
  g_controller_count = 0;
  s_input.shared.reset();
  input_edges_reset();  // the main thread reads for no loop until it marks again
}

void input_init() {
  input_reset();  // keeps the source, the host's choice for this run
  SDL_EnableUNICODE(1);  // key events carry the character typed
  // The pointer is read from the mouse state each update: its motion need not queue.
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  SDL_SetEventFilter(input_filter);
  for (int i = 0; i < input_joystick_count() + 1; i++) {
    g_players[i].device = i;
    if (i > 0) {
      g_controllers[i - 1] = SDL_JoystickOpen(i - 1);
      g_controller_count = i;
      if (!g_controllers[i - 1]) engine_error("Joystick opening error");
    }
    input_log_device(i);
  }
  input_staged_reset();  // nothing staged but what the slots hold now
  log_write("[INPUT] Systems are go\n");
}

// Whether a key is held: by SDL's key state as the update read it, or, for given input, by
// the counts (input_edges_key_held). The keyboard's bindings below read keys through one.
using InputKeyHeld = bool (*)(int key);
static bool input_key_state_held(int key) { return g_key_state[key] != 0; }

// The arrow keys as two axes, tested in this order so that down and right win; an axis
// whose keys are both up keeps the value it came with.
static void input_arrows(InputKeyHeld held, double* x, double* y) {
  if (held(SDLK_UP)) *y = -1;
  if (held(SDLK_DOWN)) *y = 1;
  if (held(SDLK_LEFT)) *x = -1;
  if (held(SDLK_RIGHT)) *x = 1;
}

// A keyboard player: z is button a, x button b, the arrows its axes.
static void input_read_keyboard(InputKeyHeld held, InputPlayerValues& p) {
  if (held(SDLK_z)) p.button_a = 1;
  if (held(SDLK_x)) p.button_b = 1;
  input_arrows(held, &p.axis_x, &p.axis_y);
}

static void input_read_pad_axes(InputShared* v) {
  for (int pad = 0; pad < g_controller_count; pad++) {
    SDL_Joystick* h = g_controllers[pad];
    int axes = h ? SDL_JoystickNumAxes(h) : 0, hats = h ? SDL_JoystickNumHats(h) : 0;
    for (int a = 0; a < INPUT_PAD_AXES; a++)
      v->pad_axes[pad][a] = a < axes ? SDL_JoystickGetAxis(h, a) * 3.0517578125e-05 : 0.0;
    for (int i = 0; i < INPUT_PAD_HATS; i++) v->pad_hats[pad][i] = i < hats ? SDL_JoystickGetHat(h, i) : 0;
  }
}

static void input_read_players_into(InputShared* v);

void input_update() {
  // Drained to the end even after a quit, so no stale event outlives the frame.
  while (SDL_PollEvent(&g_event)) input_take(g_event);
  // A resize just polled, or full screen asked for, takes effect before the pointer is
  // read and the frame is drawn.
  video_apply_window();
  if (input_given()) return;  // each pass is given its input; the devices are not read
  g_key_state = SDL_GetKeyState(nullptr);
  InputShared v = {};
  input_arrows(input_key_state_held, &v.axis_x, &v.axis_y);
  SDL_JoystickUpdate();
  input_read_pad_axes(&v);
  input_edges_finish(g_controllers, g_controller_count);
  input_read_players_into(&v);
  input_share(v);
}

// The hat, when off-centre, overrides the stick; the stick has no dead zone.
static void input_read_controller(InputPlayerValues& p, SDL_Joystick* h) {
  if (!h) return;  // a controller whose open failed reads as released and centred
  if (SDL_JoystickGetButton(h, 0)) p.button_a = 1;
  if (SDL_JoystickGetButton(h, 1)) p.button_b = 1;
  Uint8 hat = SDL_JoystickGetHat(h, 0);
  if (hat) {
    if (hat & SDL_HAT_UP) p.axis_y = -1;
    if (hat & SDL_HAT_DOWN) p.axis_y = 1;
    if (hat & SDL_HAT_LEFT) p.axis_x = -1;
    if (hat & SDL_HAT_RIGHT) p.axis_x = 1;
    return;
  }
  p.axis_x = SDL_JoystickGetAxis(h, 0) * 3.0517578125e-05;
  p.axis_y = SDL_JoystickGetAxis(h, 1) * 3.0517578125e-05;
}

double input_pad_axis(int slot, int axis) {
  if (slot < 1 || slot > CONTROLLER_MAX || axis < 0 || axis >= INPUT_PAD_AXES) return 0;
  return s_input.shared.pad_axes[slot - 1][axis].load();
}

int input_pad_hat(int slot, int hat) {
  if (slot < 1 || slot > CONTROLLER_MAX || hat < 0 || hat >= INPUT_PAD_HATS) return 0;
  return s_input.shared.pad_hats[slot - 1][hat].load();
}

static void input_read_players_into(InputShared* v) {
  for (int i = 0; i < PLAYER_MAX; i++) {
    InputPlayerValues p = {0, 0, g_players[i].device.load(), 0, 0.0, 0.0};
    if (p.device == 0 && g_key_state) input_read_keyboard(input_key_state_held, p);
    if (p.device >= 1 && p.device <= g_controller_count) input_read_controller(p, g_controllers[p.device - 1]);
    v->players[i] = p;
  }
}

void input_read_players() {
  InputShared v = input_shared_now();
  input_read_players_into(&v);
  input_store(v);
}

void input_close_controllers() {
  SDL_SetEventFilter(nullptr);
  SDL_EventState(SDL_MOUSEMOTION, SDL_ENABLE);
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n && i < g_controller_count; i++) {
    if (g_controllers[i]) SDL_JoystickClose(g_controllers[i]);
    g_controllers[i] = nullptr;
  }
  g_controller_count = 0;
}

void input_quit() {
  input_close_controllers();
  input_reset();
  s_input.shared.source.store(INPUT_LIVE);
  engine_set_escape_quits(1);
}

// ---- The shared values, and where each pass takes them from ----

void input_set_source(int source) { s_input.shared.source.store(source); }
bool input_given() { return s_input.shared.source.load() == INPUT_GIVEN; }

InputShared input_shared_now() {
  InputShared v = {};
  v.axis_x = g_axis_x.load();
  v.axis_y = g_axis_y.load();
  for (int i = 0; i < PLAYER_MAX; i++) {
    const PlayerInput& slot = g_players[i];
    v.players[i] = {slot.button_a.load(), slot.button_b.load(), slot.device.load(), 0, slot.axis_x.load(),
                    slot.axis_y.load()};
  }
  for (int pad = 0; pad < CONTROLLER_MAX; pad++) {
    for (int a = 0; a < INPUT_PAD_AXES; a++) v.pad_axes[pad][a] = s_input.shared.pad_axes[pad][a].load();
    for (int h = 0; h < INPUT_PAD_HATS; h++) v.pad_hats[pad][h] = s_input.shared.pad_hats[pad][h].load();
  }
  return v;
}

void input_store(const InputShared& v) {
  g_axis_x = v.axis_x;
  g_axis_y = v.axis_y;
  for (int i = 0; i < PLAYER_MAX; i++) {
    PlayerInput& slot = g_players[i];
    slot.button_a = v.players[i].button_a;
    slot.button_b = v.players[i].button_b;
    slot.axis_x = v.players[i].axis_x;
    slot.axis_y = v.players[i].axis_y;
    slot.device = v.players[i].device;
  }
  for (int pad = 0; pad < CONTROLLER_MAX; pad++) {
    for (int a = 0; a < INPUT_PAD_AXES; a++) s_input.shared.pad_axes[pad][a] = v.pad_axes[pad][a];
    for (int h = 0; h < INPUT_PAD_HATS; h++) s_input.shared.pad_hats[pad][h] = v.pad_hats[pad][h];
  }
}

void input_share(const InputShared& v) {
  InputSharedState& shared = s_input.shared;
  if (shared.source.load() == INPUT_LIVE) {
    input_store(v);
    return;
  }
  std::lock_guard<std::mutex> guard(shared.staged_lock);
  if (memcmp(&v, &shared.staged, sizeof v) == 0) return;
  shared.staged = v;
  shared.staged_generation++;
}

// The logic pass's mark: what was staged since the last one becomes what the pass reads.
static void input_take_staged() {
  InputSharedState& shared = s_input.shared;
  InputShared v;
  {
    std::lock_guard<std::mutex> guard(shared.staged_lock);
    shared.pass_staged_changed = shared.staged_generation != shared.staged_taken;
    if (!shared.pass_staged_changed) return;
    shared.staged_taken = shared.staged_generation;
    v = shared.staged;
  }
  input_store(v);
}

void input_staged_reset() {
  InputShared now = input_shared_now();
  std::lock_guard<std::mutex> guard(s_input.shared.staged_lock);
  s_input.shared.staged = now;
  s_input.shared.staged_generation++;
}

void input_mark_pass() {
  if (s_input.shared.source.load() != INPUT_LIVE) input_take_staged();
  input_edges_mark_pass();
}

// ---- A logic pass's input as words ----

static constexpr uint32_t kSharedWords = sizeof(InputShared) / 4;

uint32_t input_words() { return input_edges_words() + kSharedWords; }

bool input_pass_words(uint32_t* words) {
  bool changed = input_edges_pass(words);
  InputShared v = input_shared_now();
  memcpy(words + input_edges_words(), &v, sizeof v);
  return changed || s_input.shared.pass_staged_changed;
}

uint32_t input_pass_text(char* out, uint32_t max) { return input_edges_pass_text(out, max); }

void input_give_words(const uint32_t* words, const char* text, uint32_t text_bytes) {
  input_edges_give(words, text, text_bytes);
  InputShared v;
  memcpy(&v, words + input_edges_words(), sizeof v);
  input_share(v);
}

void input_give_events(const SDL_Event* events, int count, float mouse_x, float mouse_y) {
  for (int i = 0; i < count; i++)
    if (input_is_quit(events[i])) g_running = 0;
  input_edges_give_events(events, count, mouse_x, mouse_y);
  InputShared v = input_shared_now();
  v.axis_x = v.axis_y = 0;
  input_arrows(input_edges_key_held, &v.axis_x, &v.axis_y);
  for (InputPlayerValues& p : v.players) {
    if (p.device != 0) continue;
    p.button_a = p.button_b = 0;
    p.axis_x = p.axis_y = 0;
    input_read_keyboard(input_edges_key_held, p);
  }
  input_share(v);
}

void input_take_given(const SDL_Event& e) {
  if (e.type == SDL_QUIT) g_running = 0;
  if (e.type == SDL_VIDEORESIZE) video_window_resized(e.resize.w, e.resize.h);
}
