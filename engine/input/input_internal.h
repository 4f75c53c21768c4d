// The input module's side for the host: start-up, one update a render pass, shutdown.
// Main thread only.
#pragma once
#include <SDL.h>

#include <cstdint>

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
void input_edges_mark_pass();  // the counts' part of the logic pass's mark

// input_update's parts for the keys, the mouse, text and controller buttons (main thread).
void input_take_event(const SDL_Event& e);  // every polled event; a button only of an open controller
// After the joystick update: the buttons of the `count` controllers (null where the open
// failed), then the pointer.
void input_edges_finish(SDL_Joystick* const pads[], int count);
// The counts' part alone: every count and both marks to zero, and the calling thread
// reading for no loop (input_init and input_quit reset the whole record).
void input_edges_reset();

// ---- Where the logic passes take their input from ----
//
// INPUT_LIVE (every run that neither records nor replays): input_update writes what the
// loops share (the arrow axes, the player slots, the controllers' axes and hats) as it
// reads the devices. INPUT_STAGED (a recorded run): it stages them instead, and each logic
// pass's mark stores them, so a pass reads one set of values from its start to its end.
// INPUT_GIVEN (a replay, a test's script): the devices are not read and real input is
// ignored but for closing the window; the logic thread gives each pass its input before
// the mark (input_give_words, input_give_events).
constexpr int INPUT_LIVE = 0;
constexpr int INPUT_STAGED = 1;
constexpr int INPUT_GIVEN = 2;
void input_set_source(int source);  // the host, at start-up; input_quit puts back INPUT_LIVE
bool input_given();

// A player slot's values while they are worked out and handed on. No padding: the shared
// values are compared and recorded byte for byte.
struct InputPlayerValues {
  int32_t button_a, button_b;
  int32_t device;
  int32_t unused;
  double axis_x, axis_y;
};
// Every value the loops share besides the counts.
struct InputShared {
  double axis_x, axis_y;
  InputPlayerValues players[PLAYER_MAX];
  double pad_axes[CONTROLLER_MAX][INPUT_PAD_AXES];
  int32_t pad_hats[CONTROLLER_MAX][INPUT_PAD_HATS];
};
static_assert(sizeof(InputShared) % 4 == 0, "the shared values are whole words");
InputShared input_shared_now();
void input_store(const InputShared& v);  // writes them all
void input_share(const InputShared& v);  // LIVE: stores them; otherwise stages them for the next mark
void input_staged_reset();              // start-up: staged as they are now

// ---- A logic pass's input as words (recording and replaying) ----

// How many 32-bit words a pass's input is: the counts and the pointer its mark took, then
// the shared values.
uint32_t input_words();
// Logic thread, after its mark: the words the pass reads, the text typed since the previous
// pass (up to `max` bytes, returned), and whether any word may have changed since then.
bool input_pass_words(uint32_t* words);
uint32_t input_pass_text(char* out, uint32_t max);
// GIVEN, logic thread before its mark: the pass reads `words`, and `text` is what was typed
// since the previous pass.
void input_give_words(const uint32_t* words, const char* text, uint32_t text_bytes);
// GIVEN, logic thread before its mark: events taken in as input_update takes a real one
// (keys with their characters, mouse buttons, the wheel; Escape ends the run unless the
// game takes it), the pointer placed in stage units, and the shared values worked out from
// the keys held (the arrows, z and x).
void input_give_events(const SDL_Event* events, int count, float mouse_x, float mouse_y);
// GIVEN, main thread: what input_update does with a real event (closing the window).
void input_take_given(const SDL_Event& e);

// Which loop's marks the calling thread reads against; the host lets the main thread read
// as the logic pass did while it enters and leaves modes in a recorded or replayed run.
constexpr int INPUT_READ_NONE = -1;  // a thread that never marked: everything as it is now
constexpr int INPUT_READ_FRAME = 0;
constexpr int INPUT_READ_PASS = 1;
int input_read_as(int side);  // returns the side read before, to be put back

// The counts' side of the words (input_edges.cpp).
uint32_t input_edges_words();
bool input_edges_pass(uint32_t* words);
uint32_t input_edges_pass_text(char* out, uint32_t max);
void input_edges_give(const uint32_t* words, const char* text, uint32_t text_bytes);
void input_edges_give_events(const SDL_Event* events, int count, float mouse_x, float mouse_y);
bool input_edges_key_held(int key);  // the live counts: the key held
