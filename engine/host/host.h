// The host: start-up, the render loop on the main thread, the logic loop on its own
// thread, the hand-off of the world between them, and the orderly shutdown. It stands on
// every module and no module includes it.
#pragma once

// Runs the engine: start-up, both loops until g_running falls, shutdown. Call it from the
// main thread, after creating the modes; it returns after the log is closed. One run at a
// time: called while a run is going (from one of its handlers, or from another thread), it
// reports "engine_run is called while a run is going." and returns at once, and the run
// going ends as after any error.
// It may be called again after it returns: a run is a whole game. When it returns, every
// module is back at its program-start value: the modes, the caption and the full-screen
// flag, the window's and the stage's sizes and choices, Escape's quitting, the rates, the
// camera (position, zoom, turn) and the clear colour, the images and the font, the entities,
// the players, sound (closed) and the memory counts. So a second run behaves as a first
// (its own log from the banner on, its own memory line, its global modes entered and
// exited, a first time step of 1.0), provided the game creates its modes and makes its
// settings again before it. Two things outlive a run: g_error_count, which the program
// reads after it for its exit status (the next run starts it from 0), and the error box
// set with engine_set_error_box, which belongs to the program, not to a run.
void engine_run();

// At most `fps` frames a second: the render loop sleeps between frames. 0 (the default)
// draws as fast as the driver presents. Any thread, before or during the run; each run
// starts from the default.
void engine_set_frame_limit(int fps);

// At most `hz` logic passes a second: the logic loop sleeps between passes. 0 (the
// default) runs pass after pass. g_time_step stays the true time between passes. Any
// thread, before or during the run; each run starts from the default.
void engine_set_logic_rate(int hz);

// Seconds since engine_run started, never going back: for animations in draw handlers.
// Any thread; 0 before the run.
double engine_seconds();
