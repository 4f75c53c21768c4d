// The gate of a replayed or fed run: where the logic thread waits for a test's next pass or
// for a frame the main thread draws, and where a test's thread hands over input, lets passes
// through and asks for frames. The replay module's own; its lock is never held while a
// handler runs or an error is reported.
#pragma once
#include <cstdint>
#include <vector>

// The start of a run, when no thread can be waiting at the gate: everything back to none.
void gate_reset();
// The run has ended (its loops have stopped): every wait gives up.
void gate_end();

// ---- The logic thread ----

// The next pass of a fed run: false, and the gate idle, while the test has not let it
// through. The pass's input, when the test gave some and `with_input`, is handed to the
// input module.
bool gate_take(bool with_input);
// Waits until the test lets a pass through, the run ends or g_running falls.
void gate_wait_pass();
// Asks the main thread for a frame and waits until it is drawn (or the run stops).
void gate_frame_wait();
// The logic thread waits for the main thread's step: a render loop idling at the gate wakes.
void gate_poke();

// ---- The main thread ----

bool gate_frame_due();
bool gate_frame_for_test();
// The frame asked for is drawn: `pixels` (RGBA, rows top first, w x h), when a test asked,
// are handed over; the waiting thread goes on.
void gate_frame_done(std::vector<uint8_t>* pixels, int w, int h);
// A render pass with nothing to draw: waits a moment, or until the logic thread pokes or a
// frame is asked for.
void gate_main_idle();
