// Sound: effects in a table of slots, played on the mixer's channels, on the audio device
// that the music module plays on too. With no audio device every call does nothing, so a
// game runs the same on a silent machine.
#pragma once

constexpr int SOUND_MAX = 256;  // effects loaded at once

// Any thread (an enter handler, where images are loaded, is the usual place). Loads a WAV
// or OGG file into a free slot and returns its index; a file that is missing, not a plain
// file, cut short or not decodable reports through engine_error, naming the file and the
// reason, and returns -1. With sound off it returns -1 and reports nothing.
int sound_load(const char* path);

// Any thread. Plays a loaded sound once, at full volume, centred.
void sound_play(int sound);
// Any thread. Plays a loaded sound once: volume 0 to 1, pan -1 (left only) to +1 (right
// only). A value outside its range is reported and clamped; a sound that is not loaded is
// reported and nothing plays.
void sound_play_ex(int sound, float volume, float pan);
// Any thread. Stops every playing effect (the music plays on).
void sound_stop_all();
// Any thread. Stops the sound wherever it plays and frees its slot; a sound that is not
// loaded is reported.
void sound_delete(int sound);
// Any thread. The volume of every effect, 0 to 1 (clamped, with a report), playing or
// to come; it multiplies each play's own volume.
void sound_set_volume(float volume);

// ---- Earlier names ----
// Each does what the name it points to does, from the same threads, and warns where a game
// uses it.
[[deprecated("use sound_set_volume")]] inline void sound_volume(float volume) { sound_set_volume(volume); }
