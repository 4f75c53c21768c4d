// The host's side for tests and benchmarks: one whole frame as the render loop draws it.
#pragma once
#include "engine/host/host.h"

// Main thread: video's frame begin, the draw handlers (current mode, then the global
// modes in index order), video's frame end.
void host_render_frame();
