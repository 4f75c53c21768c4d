// The music track: one at a time, streamed by the mixer on the device the sound module
// opens, and restarted by the engine for each repeat.
// Lock order: the music lock, then SDL's audio lock (taken inside mixer calls and by the
// mixer's callback, which never takes the music lock), so the two cannot deadlock.
// engine_error is only called with no lock held.
#include "engine/music/music_internal.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/core/core_internal.h"
#include "engine/sound/sound_internal.h"

// The opening a music file is checked by, and each stretch of an OGG track after it.
static const size_t kMusicCheckBytes = 64u << 10;

struct MusicState {
  std::mutex lock;
  Mix_Music* track = nullptr;  // under lock
  // The repeats still to come of the track playing: the mixer's own count treats 1 as 0,
  // so the engine counts them itself and restarts the track when it finishes.
  std::atomic<int> repeats{0};
  std::atomic<Mix_Music*> playing{nullptr};
};
static MusicState s_music;

// The audio thread, inside the mixer's lock, when a track ends or is halted.
static void music_finished() {
  Mix_Music* music = s_music.playing.load();
  if (!music || s_music.repeats.load() <= 0) return;
  s_music.repeats.fetch_sub(1);
  Mix_PlayMusic(music, 0);
}

// Past an OGG file's opening, the rest a stretch at a time, each overlapping the one
// before by a stream header: a chained stream's header anywhere must pass as the first's.
static SoundCheck music_check_rest(FILE* file, uint8_t* bytes, size_t got) {
  SoundCheck result = SOUND_CHECK_OGG;
  while (result == SOUND_CHECK_OGG && got == kMusicCheckBytes) {
    memmove(bytes, bytes + got - SOUND_OGG_OVERLAP, SOUND_OGG_OVERLAP);
    got = SOUND_OGG_OVERLAP + fread(bytes + SOUND_OGG_OVERLAP, 1, kMusicCheckBytes - SOUND_OGG_OVERLAP, file);
    result = sound_check_ogg_stretch(bytes, got);
  }
  return result;
}

// The same refusals as an effect's, on the file's opening (and an OGG file's stream
// headers throughout): the mixer streams the samples.
static bool music_check(const char* path) {
  uint64_t total = 0;
  FILE* file = sound_open_file("play music", path, &total);
  if (!file) return false;
  size_t want = total < kMusicCheckBytes ? size_t(total) : kMusicCheckBytes;
  uint8_t* bytes = static_cast<uint8_t*>(mem_alloc(kMusicCheckBytes));
  size_t got = bytes ? fread(bytes, 1, want, file) : 0;
  if (got < want) total = got;  // it shrank: judge what is there
  SoundCheck result = bytes ? sound_check(bytes, got, total, sound_target(false)) : SOUND_CHECK_OGG;
  if (result == SOUND_CHECK_OGG && bytes) result = music_check_rest(file, bytes, got);
  fclose(file);
  const char* reason = bytes ? sound_check_reason(result) : "out of memory";
  mem_free(bytes);
  if (reason) sound_report("play music", path, reason);
  return !reason;
}

// Makes `music` the track (null: none), playing it with `loops` as music_play takes them,
// and releases the track it replaces.
static void music_replace(Mix_Music* music, int loops) {
  Mix_Music* old = nullptr;
  {
    std::lock_guard<std::mutex> guard(s_music.lock);
    old = s_music.track;
    s_music.track = music;
    SDL_LockAudio();
    s_music.repeats = 0;  // the old track's end must not restart anything
    s_music.playing = music;
    if (music)
      Mix_PlayMusic(music, loops < 0 ? -1 : 0);  // halts the old track first
    else
      Mix_HaltMusic();
    s_music.repeats = loops < 0 ? 0 : loops;
    SDL_UnlockAudio();
  }
  if (old) Mix_FreeMusic(old);
}

void music_play(const char* path, int loops) {
  if (!sound_open_device()) return;
  if (!path) {
    engine_error("Could not play music: no path given.");
    return;
  }
  std::string found = engine_resolve_path(path);
  path = found.c_str();
  if (!music_check(path)) return;
  Mix_Music* music = Mix_LoadMUS(path);
  if (!music) {
    std::string reason = std::string("corrupt data (") + Mix_GetError() + ")";
    sound_report("play music", path, reason.c_str());
    return;
  }
  Mix_HookMusicFinished(music_finished);
  music_replace(music, loops);
}

void music_stop() {
  if (!sound_on()) return;
  music_replace(nullptr, 0);
}

// Under the music lock, as music_play and music_stop change the track: the mixer's pause
// applies to the track there is, or to none.
void music_pause() {
  if (!sound_on()) return;
  std::lock_guard<std::mutex> guard(s_music.lock);
  if (s_music.track) Mix_PauseMusic();
}

void music_resume() {
  if (!sound_on()) return;
  std::lock_guard<std::mutex> guard(s_music.lock);
  if (s_music.track) Mix_ResumeMusic();
}

void music_set_volume(float volume) {
  if (!sound_open_device()) return;
  volume = sound_clamp(volume, 0, 1, 0, "Music volume outside 0 to 1: clamped.");
  Mix_VolumeMusic(sound_level(volume));
}

void music_shutdown() {
  if (sound_on()) {
    music_stop();
    Mix_HookMusicFinished(nullptr);
  }
  // A game's own thread may be in a music call as the run ends: the track is put back under
  // the lock, which is never made again.
  std::lock_guard<std::mutex> guard(s_music.lock);
  s_music.track = nullptr;
  s_music.repeats = 0;
  s_music.playing = nullptr;
}
