// The sound module's side for the host and the tests: opening and closing the mixer, the
// state of the device, and the check a file passes before it reaches the decoder.
#pragma once
#include "engine/sound/sound.h"

// Opens the audio device and the mixer, or logs that sound is off; tried once between two
// shutdowns, so a machine without a device is told once. The first call that needs the
// device (a load, a play, a volume, music) makes it, from either thread, so a run that
// makes no sound never opens one. True when sound is on.
bool sound_open_device();
// Main thread, at shutdown once only the main thread runs and the exit handlers are done:
// stops the music, releases every loaded sound, closes the mixer if it was opened; the
// next call that needs the device opens it again.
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
