// Input: window events, the arrow keys as two axes, and eight player slots fed by the
// keyboard or a controller. Everything here runs on the main thread; only the two
// keyboard axes are read by the logic thread.
#pragma once
#include <atomic>

#include <SDL.h>

constexpr int PLAYER_MAX = 8;
constexpr int CONTROLLER_MAX = 7;  // slot 0 is the keyboard's, so seven are left

struct PlayerInput {
  int button_a;
  int button_b;
  double axis_x;
  double axis_y;
  int device;  // -1 none, 0 keyboard, n >= 1 controller n-1
};

extern PlayerInput g_players[PLAYER_MAX];  // main thread only
extern std::atomic<double> g_axis_x;       // written whole by the main thread, read by both
extern std::atomic<double> g_axis_y;
extern SDL_Event g_event;                     // target of every poll
extern Uint8* g_key_state;                    // SDL's key array, fetched every update
extern SDL_Joystick* g_controllers[CONTROLLER_MAX];  // null where the open failed
extern int g_controller_count;                // handles input_init filled

void input_init();
void input_update();
void input_read_players();
void input_close_controllers();  // shutdown: closes every controller input_init opened
