// Input: window events, the arrow keys as two axes, and eight player slots fed by the
// keyboard or a controller. input_update runs on the main thread once a render pass; the
// axes and the player slots it fills may be read by any handler on either thread.
#pragma once
#include <atomic>

#include <SDL.h>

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
extern SDL_Event g_event;                     // target of every poll (main thread)
extern Uint8* g_key_state;                    // SDL's key array (main thread)
extern SDL_Joystick* g_controllers[CONTROLLER_MAX];  // null where the open failed
extern int g_controller_count;                // handles input_init filled

