// The input module's side for the host: start-up, one update a render pass, shutdown.
// Main thread only.
#pragma once
#include <SDL.h>

#include "engine/input/input.h"

extern SDL_Event g_event;                     // target of every poll (main thread)
extern Uint8* g_key_state;                    // SDL's key array (main thread)
extern SDL_Joystick* g_controllers[CONTROLLER_MAX];  // null where the open failed
extern int g_controller_count;                // handles input_init filled

void input_init();
void input_update();               // events, the keyboard axes, the player slots
void input_read_players();
// Closes every controller input_init opened and gives SDL back its event filter and the
// pointer's motion events.
void input_close_controllers();
// Shutdown: closes the controllers, then every slot, axis, count and mark back to its
// program-start value.
void input_quit();

// The marks of the two loops, against which each thread reads presses, releases, wheel
// steps and text. The calling thread becomes that loop's reader.
void input_mark_frame();  // main thread, after input_update in each render pass
void input_mark_pass();   // logic thread, at the start of each logic pass

// input_update's parts for the keys, the mouse, text and controller buttons (main thread).
void input_take_event(const SDL_Event& e);  // every polled event; a button only of an open controller
// After the joystick update: the buttons of the `count` controllers (null where the open
// failed), then the pointer.
void input_edges_finish(SDL_Joystick* const pads[], int count);
void input_edges_reset();                   // input_init: every count and both marks to zero
