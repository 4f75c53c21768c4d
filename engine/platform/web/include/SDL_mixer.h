// SDL_mixer in the web build: emscripten's, backed by the browser's audio, which decodes
// WAV and OGG itself. Its chunks are the browser's sounds, numbered, not buffers of
// samples; the calls renamed here (implemented in engine/platform/web/sdl_web.cpp) give
// the engine chunks it can handle as on the desktop:
// - a sound is read from a stream (a memory stream of the engine's) through a file of the
//   page's file system: the browser's mixer takes only its own streams of files, and
//   cannot decode from its shared memory;
// - a loaded chunk's buffer is a small token of the browser's sound, and a chunk made from
//   a copy of that token (Mix_QuickLoad_RAW) plays that sound; raw samples of any other
//   kind are made into a sound of their own by emscripten's call;
// - a chunk's volume scales the channel's volume while it plays;
// - a play from another thread than the main one (an action or an update handler) is sent
//   to the main thread, with the channel's volume and pan that follow it, and does not
//   wait there (the browser's mixer runs on the main thread, and a logic pass would wait
//   for the next frame);
// - the device's format is what was asked for when it was opened;
// - there is no MIDI synthesizer, so there are no sound fonts to set.
#pragma once
#include_next <SDL_mixer.h>

#ifdef __cplusplus
extern "C" {
#endif
int tm_web_mix_open_audio(int frequency, Uint16 format, int channels, int chunk_size);
void tm_web_mix_close_audio(void);
int tm_web_mix_query_spec(int* frequency, Uint16* format, int* channels);
Mix_Chunk* tm_web_mix_load_wav_rw(SDL_RWops* source, int free_source);
Mix_Chunk* tm_web_mix_quick_load_raw(Uint8* samples, Uint32 length);
void tm_web_mix_free_chunk(Mix_Chunk* chunk);
int tm_web_mix_volume_chunk(Mix_Chunk* chunk, int volume);
int tm_web_mix_play_channel(int channel, Mix_Chunk* chunk, int loops);
int tm_web_mix_volume(int channel, int volume);
int tm_web_mix_set_panning(int channel, Uint8 left, Uint8 right);
#ifdef __cplusplus
}
#endif

#undef Mix_PlayChannel
#define Mix_OpenAudio tm_web_mix_open_audio
#define Mix_CloseAudio tm_web_mix_close_audio
#define Mix_QuerySpec tm_web_mix_query_spec
#define Mix_LoadWAV_RW tm_web_mix_load_wav_rw
#define Mix_QuickLoad_RAW tm_web_mix_quick_load_raw
#define Mix_FreeChunk tm_web_mix_free_chunk
#define Mix_VolumeChunk tm_web_mix_volume_chunk
#define Mix_PlayChannel tm_web_mix_play_channel
#define Mix_Volume tm_web_mix_volume
#define Mix_SetPanning tm_web_mix_set_panning
#define Mix_SetSoundFonts(paths) ((void)(paths), 1)
