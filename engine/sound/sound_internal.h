// The sound module's side for the host, the music module and the tests: opening and
// closing the mixer, the state of the device, and what a file passes before it reaches
// the decoder.
#pragma once
#include <cstdint>
#include <cstdio>

#include "engine/sound/sound.h"
#include "engine/sound/sound_check.h"

// Opens the audio device and the mixer, or logs that sound is off; tried once between two
// shutdowns, so a machine without a device is told once. The first call that needs the
// device (a load, a play, a volume, music) makes it, from either thread, so a run that
// makes no sound never opens one. True when sound is on.
bool sound_open_device();
// Main thread, at shutdown once only the main thread runs, the exit handlers are done and
// the music module has released its track (music_shutdown): releases every loaded sound,
// closes the mixer if it was opened; the next call that needs the device opens it again.
void sound_shutdown();
// Either thread: true between a sound_open_device that opened a device and sound_shutdown.
bool sound_on();

// The device's format as the mixer opened it (zeros while sound is off).
struct SoundSpec {
  int rate;      // samples a second, per channel
  int channels;  // 2: interleaved left, right
  int buffer;    // samples per channel in one mixer buffer
};
SoundSpec sound_spec();

// ---- Shared with the music module; any thread ----

// Opens a plain file without blocking (a FIFO with no writer, a device or a folder is
// refused at once, as image packs are); otherwise reports "Could not WHAT 'PATH': reason."
// and returns null. *size gets the file's size.
FILE* sound_open_file(const char* what, const char* path, uint64_t* size);
// Reports "Could not WHAT 'PATH': REASON." through engine_error; call it with no lock held.
void sound_report(const char* what, const char* path, const char* reason);
// What the check bounds a file's samples by: the device's format, and whether the file is
// an effect (decoded whole) or music (streamed).
SoundTarget sound_target(bool effect);
// A value outside [low, high] is reported (engine_error, `message`) and brought in; NaN
// becomes `otherwise`.
float sound_clamp(float value, float low, float high, float otherwise, const char* message);
// A volume of 0 to 1 as the mixer's level, 0 to MIX_MAX_VOLUME.
int sound_level(float volume);
