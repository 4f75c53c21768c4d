// The host's side for tests, benchmarks and the test harness: one whole frame as the render
// loop draws it, and the world lent to a test's thread between passes.
#pragma once
#include "engine/host/host.h"

// Main thread: video's frame begin, the draw handlers (current mode, then the global
// modes in index order), video's frame end.
void host_render_frame();

// The test harness's thread, between the passes it lets through: takes the world (waiting
// for it) and gives it back. Not from either loop.
void host_world_borrow();
void host_world_return();
