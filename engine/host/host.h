// The host: start-up, the render loop on the main thread, the logic loop on its own
// thread, the hand-off of the world between them, and the orderly shutdown. It stands on
// every module and no module includes it.
#pragma once

// Runs the engine: start-up, both loops until g_running falls, shutdown. Call it once,
// from the main thread, after creating the modes; it returns after the log is closed.
void engine_run();

// At most `fps` frames a second: the render loop sleeps between frames. 0 (the default)
// draws as fast as the driver presents. Any thread, before or during the run.
void engine_set_frame_limit(int fps);

// At most `hz` logic passes a second: the logic loop sleeps between passes. 0 (the
// default) runs pass after pass. g_time_step stays the true time between passes. Any
// thread, before or during the run.
void engine_set_logic_rate(int hz);

// Seconds since engine_run started, never going back: for animations in draw handlers.
// Any thread; 0 before the run.
double engine_seconds();
