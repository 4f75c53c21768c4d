// Sound: effects in a table of slots, played on the mixer's channels, and one music track
// streamed from its file. With no audio device every call does nothing, so a game runs the
// same on a silent machine.
#pragma once

#define SOUND_MAX 256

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
void sound_volume(float volume);  // the same, under its first name

// Any thread. Streams an OGG or WAV file as the music, replacing the track playing;
// loops -1 repeats it forever, 0 plays it once, n plays it n more times.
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
void music_volume(float volume);  // the same, under its first name
