// Engine run loop: start-up, the render loop on the main thread, the logic loop on
// its own thread with its time step, and the orderly shutdown.
#pragma once
#include <atomic>
#include <cstdint>

extern std::atomic<int> g_running;        // 1 while both loops run
extern std::atomic<double> g_time_step;   // last logic pass, in units of 62.5 ms

// Runs the engine: start-up, render loop, shutdown. Returns after the log is closed.
void engine_run();

// Body of the logic thread.
int logic_thread(void* unused);

// Time step of a pass that read the millisecond counter at start and end; the
// difference is taken in unsigned 32-bit arithmetic, so a counter wrap still gives it.
double engine_time_step(uint32_t start_ticks, uint32_t end_ticks);
