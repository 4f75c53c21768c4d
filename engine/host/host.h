// The host: start-up, the render loop on the main thread, the logic loop on its own
// thread, the hand-off of the world between them, and the orderly shutdown. It stands on
// every module and no module includes it.
#pragma once

// Runs the engine: start-up, both loops until g_running falls, shutdown. Call it once,
// from the main thread, after creating the modes; it returns after the log is closed.
void engine_run();
