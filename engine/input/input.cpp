#include "engine/input/input_internal.h"

#include "engine/core/core_internal.h"
#include "engine/video/video_internal.h"

PlayerInput g_players[PLAYER_MAX];
std::atomic<double> g_axis_x{0};
std::atomic<double> g_axis_y{0};
SDL_Event g_event;
Uint8* g_key_state = nullptr;
SDL_Joystick* g_controllers[CONTROLLER_MAX];
int g_controller_count = 0;

struct InputState {
  // Every axis and hat of every controller, as the last update read them (main thread
  // writes, either thread reads).
  std::atomic<double> pad_axes[CONTROLLER_MAX][INPUT_PAD_AXES] = {};
  std::atomic<int> pad_hats[CONTROLLER_MAX][INPUT_PAD_HATS] = {};
};
static InputState s_input;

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
  engine_reset_record(s_input);
  input_edges_reset();
}

void input_init() {
  input_reset();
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
  log_write("[INPUT] Systems are go\n");
}

// The arrow keys as two axes, tested in this order so that down and right win; an axis
// whose keys are both up keeps the value it came with.
static void input_arrows(double* x, double* y) {
  if (g_key_state[SDLK_UP]) *y = -1;
  if (g_key_state[SDLK_DOWN]) *y = 1;
  if (g_key_state[SDLK_LEFT]) *x = -1;
  if (g_key_state[SDLK_RIGHT]) *x = 1;
}

static void input_read_pad_axes() {
  for (int pad = 0; pad < g_controller_count; pad++) {
    SDL_Joystick* h = g_controllers[pad];
    int axes = h ? SDL_JoystickNumAxes(h) : 0, hats = h ? SDL_JoystickNumHats(h) : 0;
    for (int a = 0; a < INPUT_PAD_AXES; a++)
      s_input.pad_axes[pad][a] = a < axes ? SDL_JoystickGetAxis(h, a) * 3.0517578125e-05 : 0.0;
    for (int i = 0; i < INPUT_PAD_HATS; i++) s_input.pad_hats[pad][i] = i < hats ? SDL_JoystickGetHat(h, i) : 0;
  }
}

void input_update() {
  // Drained to the end even after a quit, so no stale event outlives the frame.
  while (SDL_PollEvent(&g_event)) input_take(g_event);
  // A resize just polled, or full screen asked for, takes effect before the pointer is
  // read and the frame is drawn.
  video_apply_window();
  g_key_state = SDL_GetKeyState(nullptr);
  double x = 0, y = 0;
  input_arrows(&x, &y);
  g_axis_x = x;
  g_axis_y = y;
  SDL_JoystickUpdate();
  input_read_pad_axes();
  input_edges_finish(g_controllers, g_controller_count);
  input_read_players();
}

// A slot's values while they are worked out.
struct PlayerValues {
  int button_a, button_b;
  double axis_x, axis_y;
};

static void input_read_keyboard(PlayerValues& p) {
  if (g_key_state[SDLK_z]) p.button_a = 1;
  if (g_key_state[SDLK_x]) p.button_b = 1;
  input_arrows(&p.axis_x, &p.axis_y);
}

// The hat, when off-centre, overrides the stick; the stick has no dead zone.
static void input_read_controller(PlayerValues& p, SDL_Joystick* h) {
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
  return s_input.pad_axes[slot - 1][axis].load();
}

int input_pad_hat(int slot, int hat) {
  if (slot < 1 || slot > CONTROLLER_MAX || hat < 0 || hat >= INPUT_PAD_HATS) return 0;
  return s_input.pad_hats[slot - 1][hat].load();
}

void input_read_players() {
  for (PlayerInput& slot : g_players) {
    PlayerValues p = {0, 0, 0.0, 0.0};
    int device = slot.device.load();
    if (device == 0 && g_key_state) input_read_keyboard(p);
    if (device >= 1 && device <= g_controller_count) input_read_controller(p, g_controllers[device - 1]);
    slot.button_a = p.button_a;
    slot.button_b = p.button_b;
    slot.axis_x = p.axis_x;
    slot.axis_y = p.axis_y;
  }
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
  engine_set_escape_quits(1);
}
