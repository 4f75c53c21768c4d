// Latency of an effect: from sound_play to the first sample of the effect in the output.
// The mixer runs on SDL's disk driver (written to /dev/null), which takes a buffer from
// the mixer every buffer's length, as a sound card would. A post-mix hook sees each
// buffer as it leaves the mixer for the device; the effect's first sample is output at
// that moment plus its place in the buffer. Reported per play (manual time), with the
// worst play and the budget: one mixer buffer plus 10 ms.
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "engine/sound/sound_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> s_armed{0};
std::atomic<int> s_quiet_buffers{0};
std::atomic<int64_t> s_first_sample_ns{0};  // Clock time of the effect's first sample
int s_rate = 44100;

// The audio thread, after each mix: the buffer about to go to the device.
void post_mix(void*, Uint8* stream, int len) {
  const int16_t* samples = reinterpret_cast<const int16_t*>(stream);
  int count = len / 2, first = -1;
  for (int i = 0; i < count && first < 0; i++)
    if (samples[i] != 0) first = i;
  if (first < 0) {
    s_quiet_buffers.fetch_add(1);
    return;
  }
  s_quiet_buffers = 0;
  if (!s_armed.load()) return;
  auto at = Clock::now() + std::chrono::nanoseconds(int64_t(first / 2) * 1000000000 / s_rate);
  s_first_sample_ns = at.time_since_epoch().count();
  s_armed = 0;
}

int beep() {
  static int sound = [] {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    sound_open_device();
    if (!sound_on()) return -1;
    s_rate = sound_spec().rate;
    Mix_SetPostMix(post_mix, nullptr);
    return sound_load(TM_SOURCE_DIR "/tests/sounds/beep440.wav");
  }();
  return sound;
}

void BM_PlayToFirstSample(benchmark::State& state) {
  int sound = beep();
  if (sound < 0) {
    state.SkipWithError("no audio device");
    return;
  }
  double worst = 0;
  for (auto _ : state) {
    sound_stop_all();
    s_quiet_buffers = 0;
    while (s_quiet_buffers.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A random phase against the device's clock, as a game's plays have.
    std::this_thread::sleep_for(std::chrono::microseconds(rand() % 23000));
    s_armed = 1;
    Clock::time_point start = Clock::now();
    sound_play(sound);
    while (s_armed.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    double seconds = std::chrono::duration<double>(Clock::time_point(Clock::duration(s_first_sample_ns.load())) - start).count();
    worst = std::max(worst, seconds);
    state.SetIterationTime(seconds);
  }
  SoundSpec spec = sound_spec();
  double buffer_ms = 1000.0 * spec.buffer / spec.rate;
  state.counters["worst_ms"] = worst * 1000;
  state.counters["buffer_ms"] = buffer_ms;
  state.counters["budget_ms"] = buffer_ms + 10;
}
BENCHMARK(BM_PlayToFirstSample)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
