// Recording a run and replaying it exactly: a player's bug as a file, a regression test
// that replays known input, a clean take for a trailer.
//
// What a run's logic sees is known to the engine: the seed of engine_random, every logic
// pass's time step, the input each pass reads, and where the mode switches fell between the
// passes. A recording keeps them, written as the run goes, so a run ended by a crash or an
// error keeps what came before. A replay gives them back: each pass gets its recorded time
// step and input, the switches land between the same passes, the random numbers repeat, so
// the game's logic does what it did, and the run ends as it did. Real input is ignored but
// for closing the window.
//
// While a run records or replays:
// - at a fixed logic rate (engine_set_logic_rate) each pass is given the rate's step, 16 /
//   rate time units, rather than the time it measured: the steps are known and not stored;
//   free-running, every measured step is stored;
// - a pass reads one set of input from its start to its end: g_axis_x, g_axis_y, g_players
//   and the controllers' axes change at the logic pass's mark (draw handlers see them as
//   the latest pass did);
// - enter and exit handlers read input as the last pass did, and draw their random numbers
//   from a stream restarted for each switch;
// - engine_seconds() on the logic thread is the logic's own clock, the sum of the steps.
// The recording checks the world (the entity table, the current mode and what the game
// published) often enough to point at the pass where a replay first differs; a replay that
// differs says so in the log ("[REPLAY] ") and goes on. The guide lists what makes a game
// unreplayable (the wall clock, a random generator of its own, state that draw handlers
// write and the logic reads) and how to avoid each.
#pragma once

// Before engine_run, on the main thread: the run is recorded to `path` (created, or
// emptied). 0, or -1 after a clear error (the file cannot be created; called during a run,
// "engine_record is called before engine_run."). Lasts one run.
int engine_record(const char* path);

// Before engine_run, on the main thread: the run replays the recording at `path`, read and
// checked whole here. 0, or -1 after a clear error naming the file (missing, not a
// recording, damaged, of another version). A recording cut short (its run crashed) replays
// as far as it goes, and the log says so. Lasts one run; the window and the stage take the
// recording's sizes, and the seed its seed.
int engine_replay(const char* path);

// The replay's pace: 1 (the default) as recorded, 2 twice as fast, 0 as fast as the machine
// goes, drawing frames only as often as the frame limit allows, and none without a window
// (SDL's offscreen driver). Any thread, before or during the run; each run starts from 1.
void engine_set_replay_speed(double speed);

// Before engine_run, with engine_replay: while it replays, the run writes a frame every
// 1 / fps seconds of the recording's time as `folder`/frame-000001.png and on, the world
// as it stands after the pass at that time. 0, or -1 when `folder` cannot be written to,
// fps is not 1 .. 1000, or a run is going (each reported). tools/tm-replay-frames does it
// for any game, with GIF and video.
int engine_set_replay_frames(const char* folder, int fps);

// The same for any game without a change to it, from the environment at engine_run:
// TESSERMOOR_RECORD=path records the run; TESSERMOOR_REPLAY=path replays one, at
// TESSERMOOR_REPLAY_SPEED, writing its frames to TESSERMOOR_REPLAY_FRAMES=folder at
// TESSERMOOR_REPLAY_FPS (30 unless set) a second. What the game chose itself comes first.
