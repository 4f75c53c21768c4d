// SDL_mixer in the web build: emscripten's, backed by the browser's audio, which decodes
// WAV and OGG itself. It has no MIDI synthesizer, so there are no sound fonts to set.
#pragma once
#include_next <SDL_mixer.h>

#define Mix_SetSoundFonts(paths) ((void)(paths), 1)
