// The input module's side for the host: start-up, one update a render pass, shutdown.
// Main thread only.
#pragma once
#include "engine/input/input.h"

void input_init();
void input_update();               // events, the keyboard axes, the player slots
void input_read_players();
void input_close_controllers();    // shutdown: closes every controller input_init opened
