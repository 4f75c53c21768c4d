// Input: window events, the arrow keys as two axes, and eight player slots fed by the
// keyboard or a controller.
#pragma once
#include <atomic>

constexpr int PLAYER_MAX = 8;
constexpr int CONTROLLER_MAX = 7;

struct PlayerInput {
  int button_a;
  int button_b;
  double axis_x;
  double axis_y;
  int device;  // -1 none, 0 keyboard, n >= 1 controller n-1
};

extern PlayerInput g_players[PLAYER_MAX];  // main thread only
extern std::atomic<double> g_axis_x;       // written by the main thread, read by both
extern std::atomic<double> g_axis_y;

void input_init();
void input_update();
void input_read_players();
void input_close_controllers();  // shutdown: closes every controller input_init opened
