// Input: window events, the arrow keys as two axes, eight player slots fed by the keyboard
// or a controller, and every key, mouse button, wheel step, typed character and controller
// button with its presses and releases. input_update runs on the main thread once a render
// pass; what it fills may be read by any handler on either thread.
#pragma once
#include <atomic>

// The key symbols alone (SDLK_SPACE, SDLK_a, ...), not the whole of SDL.
#include <SDL_keysym.h>

constexpr int PLAYER_MAX = 8;
constexpr int CONTROLLER_MAX = 7;  // slot 0 is the keyboard's, so seven are left

// One player slot. Each field is read and written whole; input_update works a slot out
// first and then stores it, so a reader never sees a held button flicker off.
struct PlayerInput {
  std::atomic<int> button_a;
  std::atomic<int> button_b;
  std::atomic<double> axis_x;  // -1 .. +1
  std::atomic<double> axis_y;
  std::atomic<int> device;     // -1 none, 0 keyboard, n >= 1 controller n-1
};

extern PlayerInput g_players[PLAYER_MAX];
extern std::atomic<double> g_axis_x;       // written whole by the main thread, read by both
extern std::atomic<double> g_axis_y;


// ---- Keys, the mouse, typed text and controller buttons ----
//
// input_update counts every press and release SDL reports, and the typed text. Each loop
// reads them against its own marks: the host marks the main thread at each render pass
// (after input_update) and the logic thread at the start of each logic pass. So every call
// within one frame or pass gives the same answer (held keys and the pointer as they were
// at the thread's latest mark), and each thread sees every press exactly once, at its next
// frame or pass, even a tap that went down and up inside one frame. A key held across a
// mode switch is not a new press. On a thread that is neither loop's, held keys, buttons
// and the pointer read as they are now, and presses, releases, wheel steps and text as
// none. Out-of-range keys, buttons and slots give 0.

constexpr int INPUT_MOUSE_BUTTONS = 3;  // 1 left, 2 middle, 3 right
constexpr int INPUT_PAD_BUTTONS = 32;   // controller buttons 0 .. 31, numbered as SDL does
constexpr int INPUT_PAD_AXES = 16;      // controller axes 0 .. 15 (two sticks and triggers: 0 .. 5)
constexpr int INPUT_PAD_HATS = 4;       // controller hats 0 .. 3

// Keys by SDL 1.2 key symbol (SDLK_SPACE, SDLK_RETURN, SDLK_a, ...). Either thread.
int input_key_down(int key);      // 1 while held
int input_key_pressed(int key);   // 1 if it went down since this thread's previous frame or pass
int input_key_released(int key);  // 1 if it went up since then

// The pointer in stage units (video_stage_width x video_stage_height over the stage's part
// of the window, origin top left; on the bars beyond the stage it reads below 0 or past
// the stage's size). Either thread.
float input_mouse_x();
float input_mouse_y();
// Mouse buttons 1 (left), 2 (middle), 3 (right), with the keys' rule. Either thread.
int input_mouse_down(int button);
int input_mouse_pressed(int button);
int input_mouse_released(int button);
// Wheel steps since this thread's previous frame or pass, up positive. Either thread.
int input_mouse_wheel();

// The text typed since this thread's previous frame or pass, as NUL-terminated UTF-8, cut
// at whole characters to fit `size` bytes; returns the bytes written, not counting the NUL.
// Backspace and Return are keys, not text. Either thread.
int input_text(char* out, int size);

// Button `button` (from 0) of the controller in player slot `slot` (1 .. 7), with the
// keys' rule. Either thread.
int input_pad_down(int slot, int button);
int input_pad_pressed(int slot, int button);
int input_pad_released(int slot, int button);
// Axis `axis` (from 0, numbered as SDL does: usually 0, 1 the left stick, 2, 3 or 3, 4 the
// right one) of the controller in player slot `slot` (1 .. 7), from -1 to 1 (the raw value
// divided by 32768, no dead zone), as of the last input_update. Hat `hat` (from 0): its
// SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN and SDL_HAT_LEFT bits held, 0 when centred. An
// axis or hat the controller lacks, or a slot with no controller, reads 0. Either thread.
double input_pad_axis(int slot, int axis);
int input_pad_hat(int slot, int hat);

// ---- Earlier names ----
// Each does what the name it points to does, from the same threads, and warns where a game
// uses it.
[[deprecated("use input_pad_down")]] inline int input_pad_button(int slot, int button) {
  return input_pad_down(slot, button);
}
