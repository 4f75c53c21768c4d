// The mixer's state: the slots of loaded effects, under one lock. (The music track is the
// music module's, on the device opened here.)
// Lock order: the slot lock, then SDL's audio lock (taken inside mixer calls and by the
// mixer's callback, which never takes the slot lock), so the two cannot deadlock.
// engine_error is only called with no lock held.
#include "engine/sound/sound_internal.h"

#include "engine/platform/file.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/core/core_internal.h"
#include "engine/sound/sound_check.h"

static const int kRate = 44100;
static const int kChannels = 2;
static const int kBuffer = 1024;      // samples per channel: 23 ms at 44.1 kHz
static const int kMixChannels = 32;   // effects playing at once

struct SoundSlot {
  Mix_Chunk* chunk;   // made over samples, which the engine owns
  uint8_t* samples;   // mem_alloc: decoded, in the device's format
};

struct SoundState {
  std::atomic<int> on{0};
  // Whether this run has tried to open the device; under open_lock, which no other lock is
  // taken under but SDL's own.
  std::mutex open_lock;
  std::atomic<int> tried{0};
  SoundSpec spec{};
  uint32_t sample_bytes = 0;  // of one channel's sample on the device; set with spec
  std::mutex lock;
  SoundSlot slots[SOUND_MAX] = {};  // under lock
  int effect_volume = MIX_MAX_VOLUME;  // under lock
};
static SoundState s_sound;

// ---- Start-up and shutdown ----

static void sound_log_off(const char* reason) {
  log_write("[SOUND] No audio device: sound is off.\n");
  log_write("\t", reason ? reason : "", "\n");
}

static void sound_open_mixer() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == -1) {
    sound_log_off(SDL_GetError());
    return;
  }
  // Mix_Quit is never called: SDL_mixer 1.2 frees its sound font list there but keeps
  // the pointer, and the process's next Mix_OpenAudio (a second engine_run) reads it.
  Mix_Init(MIX_INIT_OGG);
  // Effects and music are WAV or OGG: no MIDI synthesizer is started for sound fonts the
  // engine never plays (it would also bring its libraries' threads and state along).
  Mix_SetSoundFonts(nullptr);
  if (Mix_OpenAudio(kRate, AUDIO_S16SYS, kChannels, kBuffer) == -1) {
    sound_log_off(Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  Mix_AllocateChannels(kMixChannels);
  int rate = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&rate, &format, &channels);
  s_sound.spec = {rate, channels, kBuffer};
  s_sound.sample_bytes = uint32_t((format & 0xFF) / 8);
  {
    std::lock_guard<std::mutex> guard(s_sound.lock);
    s_sound.effect_volume = MIX_MAX_VOLUME;
  }
  log_write("[SOUND] Sound systems are go.\n");
  log_write("\t", rate, " Hz, ", channels, " channels, ", kBuffer, "-sample buffer.\n");
  s_sound.on = 1;
}

bool sound_open_device() {
  if (s_sound.tried.load()) return s_sound.on.load() != 0;
  std::lock_guard<std::mutex> guard(s_sound.open_lock);
  if (!s_sound.tried.load()) {
    sound_open_mixer();
    s_sound.tried = 1;
  }
  return s_sound.on.load() != 0;
}

static void sound_release(SoundSlot slot) {
  if (!slot.chunk) return;
  Mix_FreeChunk(slot.chunk);  // halts the channels that play it
  mem_free(slot.samples);
}

// Shutdown: the device closed if it was open (its audio thread with it), then the whole
// state back to its program-start values.
void sound_shutdown() {
  if (s_sound.on.load()) {
    Mix_HaltChannel(-1);
    for (int i = 0; i < SOUND_MAX; i++) {
      SoundSlot slot;
      {
        std::lock_guard<std::mutex> guard(s_sound.lock);
        slot = s_sound.slots[i];
        s_sound.slots[i] = {};
      }
      sound_release(slot);
    }
    s_sound.on = 0;
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    log_write("[SOUND] Sound systems shut down.\n");
  }
  // A game's own thread may be in a sound call as the run ends: the state goes back to its
  // program-start values under its locks, which are never made again.
  {
    std::lock_guard<std::mutex> guard(s_sound.open_lock);
    s_sound.tried = 0;
    s_sound.spec = {};
    s_sound.sample_bytes = 0;
  }
  std::lock_guard<std::mutex> guard(s_sound.lock);
  for (SoundSlot& slot : s_sound.slots) slot = {};
  s_sound.effect_volume = MIX_MAX_VOLUME;
}

bool sound_on() { return s_sound.on.load() != 0; }

SoundSpec sound_spec() { return s_sound.spec; }

// ---- Reading a file ----

void sound_report(const char* what, const char* path, const char* reason) {
  std::string message = std::string("Could not ") + what + " '" + path + "': " + reason + ".";
  engine_error(message.c_str());
}

// What the check bounds a file's samples by: the device's format, and how it is decoded.
SoundTarget sound_target(bool effect) {
  return {uint32_t(s_sound.spec.rate), uint32_t(s_sound.spec.channels), s_sound.sample_bytes, effect};
}

FILE* sound_open_file(const char* what, const char* path, uint64_t* size) {
  char text[128];
  int error = 0;
  FILE* file = platform_open_plain(path, size, &error);
  if (!file) sound_report(what, path, error > 0 ? platform_error_text(error, text, sizeof text) : "not a regular file");
  return file;
}

// The whole of an effect's file, checked; null after a report.
static uint8_t* sound_read_effect(const char* path, size_t* size) {
  uint64_t total = 0;
  FILE* file = sound_open_file("load sound", path, &total);
  if (!file) return nullptr;
  if (total > SOUND_EFFECT_MAX_BYTES) {
    fclose(file);
    sound_report("load sound", path, "larger than 16 MB");
    return nullptr;
  }
  uint8_t* bytes = static_cast<uint8_t*>(mem_alloc(total ? size_t(total) : 1));
  if (!bytes) {
    fclose(file);
    sound_report("load sound", path, "out of memory");
    return nullptr;
  }
  size_t got = fread(bytes, 1, size_t(total), file);
  fclose(file);
  // A file that shrank while it was read is checked as what was read.
  const char* reason = sound_check_reason(sound_check(bytes, got, got, sound_target(true)));
  if (reason) {
    mem_free(bytes);
    sound_report("load sound", path, reason);
    return nullptr;
  }
  *size = got;
  return bytes;
}

// ---- Effects ----

// Decodes into the device's format, then moves the samples into an engine block, so that
// a sound never released shows in the memory report.
static SoundSlot sound_decode(const char* path, const uint8_t* bytes, size_t size) {
  Mix_Chunk* decoded = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes, int(size)), 1);
  if (!decoded) {
    std::string reason = std::string("corrupt data (") + Mix_GetError() + ")";
    sound_report("load sound", path, reason.c_str());
    return {};
  }
  SoundSlot slot = {};
  slot.samples = static_cast<uint8_t*>(mem_alloc(decoded->alen ? decoded->alen : 1));
  if (slot.samples) {
    // An empty data chunk decodes to no buffer at all.
    if (decoded->alen) memcpy(slot.samples, decoded->abuf, decoded->alen);
    slot.chunk = Mix_QuickLoad_RAW(slot.samples, decoded->alen);
  }
  Mix_FreeChunk(decoded);
  if (!slot.chunk) {
    mem_free(slot.samples);
    sound_report("load sound", path, "out of memory");
    return {};
  }
  return slot;
}

static int sound_store(SoundSlot slot) {
  std::lock_guard<std::mutex> guard(s_sound.lock);
  for (int i = 0; i < SOUND_MAX; i++) {
    if (s_sound.slots[i].chunk) continue;
    SDL_LockAudio();
    Mix_VolumeChunk(slot.chunk, s_sound.effect_volume);
    SDL_UnlockAudio();
    s_sound.slots[i] = slot;
    return i;
  }
  return -1;
}

int sound_load(const char* path) {
  if (!sound_open_device()) return -1;
  if (!path) {
    engine_error("Could not load sound: no path given.");
    return -1;
  }
  // Errors and the log name the file where it was found.
  std::string found = engine_resolve_path(path);
  path = found.c_str();
  size_t size = 0;
  uint8_t* bytes = sound_read_effect(path, &size);
  if (!bytes) return -1;
  SoundSlot slot = sound_decode(path, bytes, size);
  mem_free(bytes);
  if (!slot.chunk) return -1;
  int index = sound_store(slot);
  if (index < 0) {
    sound_release(slot);
    engine_error("Out of sound room.");
    return -1;
  }
  log_write("[SOUND] Loaded '", path, "' as sound ", index, ".\n");
  return index;
}

static void sound_report_index(int sound) {
  std::string message = "Sound " + std::to_string(sound) + " is not a loaded sound.";
  engine_error(message.c_str());
}

float sound_clamp(float value, float low, float high, float otherwise, const char* message) {
  if (value >= low && value <= high) return value;
  engine_error(message);
  if (std::isnan(value)) return otherwise;
  return value < low ? low : high;
}

int sound_level(float volume) { return engine_trunc(std::round(volume * MIX_MAX_VOLUME)); }

void sound_play_ex(int sound, float volume, float pan) {
  if (!sound_open_device()) return;
  volume = sound_clamp(volume, 0, 1, 0, "Sound volume outside 0 to 1: clamped.");
  pan = sound_clamp(pan, -1, 1, 0, "Sound pan outside -1 to 1: clamped.");
  Uint8 left = engine_trunc<Uint8>(std::round(pan <= 0 ? 255 : 255 * (1 - pan)));
  Uint8 right = engine_trunc<Uint8>(std::round(pan >= 0 ? 255 : 255 * (1 + pan)));
  std::unique_lock<std::mutex> guard(s_sound.lock);
  Mix_Chunk* chunk = sound >= 0 && sound < SOUND_MAX ? s_sound.slots[sound].chunk : nullptr;
  if (!chunk) {
    guard.unlock();
    sound_report_index(sound);
    return;
  }
  // The channel's volume and pan are set before the mixer's callback can play a sample.
  SDL_LockAudio();
  int channel = Mix_PlayChannel(-1, chunk, 0);
  if (channel >= 0) {
    Mix_Volume(channel, sound_level(volume));
    Mix_SetPanning(channel, left, right);
  }
  SDL_UnlockAudio();
}

void sound_play(int sound) { sound_play_ex(sound, 1, 0); }

void sound_stop_all() {
  if (!s_sound.on.load()) return;
  Mix_HaltChannel(-1);
}

void sound_delete(int sound) {
  if (!sound_open_device()) return;
  SoundSlot slot = {};
  {
    std::lock_guard<std::mutex> guard(s_sound.lock);
    if (sound >= 0 && sound < SOUND_MAX) {
      slot = s_sound.slots[sound];
      s_sound.slots[sound] = {};
    }
  }
  if (!slot.chunk) {
    sound_report_index(sound);
    return;
  }
  sound_release(slot);
}

void sound_set_volume(float volume) {
  if (!sound_open_device()) return;
  volume = sound_clamp(volume, 0, 1, 0, "Sound volume outside 0 to 1: clamped.");
  std::lock_guard<std::mutex> guard(s_sound.lock);
  s_sound.effect_volume = sound_level(volume);
  SDL_LockAudio();
  for (SoundSlot& slot : s_sound.slots)
    if (slot.chunk) Mix_VolumeChunk(slot.chunk, s_sound.effect_volume);
  SDL_UnlockAudio();
}
