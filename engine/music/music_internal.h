// The music module's side for the host and the tests: its shutdown.
#pragma once
#include "engine/music/music.h"

// Main thread, at shutdown once only the main thread runs and the exit handlers are done,
// before the sound module's (which closes the mixer): stops the track and releases it,
// and puts the module back to its program-start values.
void music_shutdown();
