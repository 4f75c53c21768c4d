// Music: one track at a time, streamed from its file on the mixer the sound module opens.
// With no audio device every call does nothing, so a game runs the same on a silent
// machine.
#pragma once

// Any thread. Streams an OGG or WAV file as the music, replacing the track playing;
// loops -1 repeats it forever, 0 plays it once, n plays it n more times. A file that is
// missing, not a plain file, or refused by the sound module's check or the decoder is
// reported through engine_error, naming the file and the reason, and the track playing
// plays on.
void music_play(const char* path, int loops);
// Any thread. Stops the music and releases its file.
void music_stop();
// Any thread. The music's volume, 0 to 1 (clamped, with a report).
void music_set_volume(float volume);
// Any thread. Holds the music where it is, and plays it on from there; harmless (nothing
// happens, nothing is reported) without music, without a device, or when already paused or
// playing. music_play starts its track playing, paused or not before; music_stop ends it.
void music_pause();
void music_resume();

// ---- Earlier names ----
// Each does what the name it points to does, from the same threads, and warns where a game
// uses it.
[[deprecated("use music_set_volume")]] inline void music_volume(float volume) { music_set_volume(volume); }
