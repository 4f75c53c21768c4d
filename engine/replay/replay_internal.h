// The replay module's side for the host and the test harness: the hooks of a run that
// records or replays, and the gate through which a test hands the logic thread its passes.
//
// The host asks at four places: the start and the end of a run; each logic pass's turn
// (before its input mark), its time step and its end; each entry and leave step (before
// the world is taken, then around the handlers); and each render pass (a frame to draw, a
// recorded step that can no longer come). In a run that neither records nor replays every
// answer is the plain one and costs an atomic load.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/replay/replay.h"
#include "engine/replay/replay_file.h"

// ---- The run ----

bool replay_replaying();  // replays or is fed: the replay, not the logic rate, paces the passes
// Start-up, main thread, once the log is open and before video_init: the seed, the window's
// and the stage's sizes from a recording, the input's source; the log line.
void replay_run_start(int logic_rate);
// Shutdown, main thread, once the logic thread has ended: the end record and the replay's
// summary; every choice back to its default.
void replay_run_end();

// ---- The logic thread ----

enum ReplayTurn {
  REPLAY_GO,          // run the pass (its input has been given to it)
  REPLAY_STEP_FIRST,  // an entry or a leave step comes first: let the main thread have the world
  REPLAY_FRAME_FIRST, // a frame of this moment is to be drawn first
  REPLAY_LATER,       // the pass is not due yet (a replay at its recorded pace)
  REPLAY_WAIT,        // a test has not handed over the next pass
  REPLAY_STOP,        // the recording ends here: so does the run
};
// Holding the world, before the pass's input mark.
int replay_pass_turn();
// Without the world, after a turn that was not REPLAY_GO: waits as the turn says. False
// when the run ends.
bool replay_pass_wait(int turn);
// Holding the world, after the mark: the pass's time step. `measured` is the step the clock
// gave, from `ticks` milliseconds.
double replay_time_step(double measured, uint32_t ticks);
// Holding the world, after the pass: recorded, or checked against the recording.
void replay_pass_done();
// engine_seconds on the logic thread of a recorded or replayed run: the logic's own clock.
bool replay_logic_seconds(double* seconds);

// ---- The main thread ----

// Before taking the world for an entry (REPLAY_ENTRY) or a leave (REPLAY_LEAVE) step: false
// while a replay has a pass to run before it.
bool replay_step_ready(ReplayKind kind);
// Holding the world, around the step's handlers: the step recorded or taken from the
// recording, the main thread reading input as the last pass did and its random numbers
// restarted. begin returns what end puts back.
int replay_step_begin(ReplayKind kind);
void replay_step_end(int restore);
// Each render pass: a recorded step whose switch the replay never asked for is dropped (the
// run has left the recording; the log says where). True when one was: the logic thread no
// longer waits for it. A recording that ends where an entry is due ends the run there.
bool replay_steps_settle();
// Whether the render pass draws its frame: not in a replay as fast as it goes without a
// window, unless a frame is asked for.
bool replay_draws();
// A frame asked for (by the frames of engine_set_replay_frames, or a test): draw it, and
// before it is presented call replay_frame_drawn, which writes it as the next numbered PNG
// or reads its pixels for the test.
bool replay_frame_due();
void replay_frame_drawn();
// A render pass that drew nothing in a replay: waits a moment, or until the logic thread
// needs the main thread.
void replay_main_idle();

// ---- A test's gate (the harness) ----

// Before engine_run: the run is fed by a test. Without a recording to replay, each pass's
// input is what the test gives it and each pass's step `step_units`; with one, the
// recording's. Either way no pass runs until the test lets it through. `step_units` 0: the
// logic rate's step, or a sixtieth of a second for a free-running game.
void replay_feed_start(double step_units);
// The next pass's input: events as input_update takes real ones, the pointer in stage units.
void replay_feed_input(const void* sdl_events, int count, float mouse_x, float mouse_y);
// Lets `passes` more passes run and waits until they have, the switches they asked for are
// made and the logic thread waits again, or until the run has ended (`ended`: its loops have
// stopped and its shutdown goes on). The passes run so far.
uint64_t replay_feed_run(uint64_t passes, bool* ended);
uint64_t replay_feed_passes();
// The run's thread, once engine_run has returned: the run is over for a test that waits,
// also one engine_run refused before it started.
void replay_feed_end();
// True once the test's run has ended (or been refused).
bool replay_feed_over();
// The test's thread, before it takes the world between passes: false once the run is
// ending (it then takes nothing). replay_feed_return after it has given the world back.
bool replay_feed_borrow();
void replay_feed_return();
// The host's shutdown, once the logic thread has ended: the run is over for the test, and
// a world the test's thread holds is waited for, so the exit handlers and the release of
// the table never run under it. At once when no test holds it.
void replay_feed_close();
// Asks the main thread for a frame of the world as it stands and waits for its pixels
// (RGBA, top row first). False when the run ended first.
bool replay_feed_frame(std::vector<uint8_t>* rgba, int* width, int* height);
