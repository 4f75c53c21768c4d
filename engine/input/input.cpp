#include "engine/input/input.h"

// Placeholder until input lands.
PlayerInput g_players[PLAYER_MAX];
std::atomic<double> g_axis_x{0};
std::atomic<double> g_axis_y{0};

void input_init() {}
void input_update() {}
void input_read_players() {}
void input_close_controllers() {}
