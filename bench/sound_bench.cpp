// Latency of an effect: from sound_play to the first sample of the effect in the output.
// The mixer writes through SDL's disk driver, which hands each mixed buffer to a file as
// soon as it is mixed and then waits a buffer's length, as a sound card would; the bench
// watches the file's end for the first sample that is not silence. Reported per play
// (manual time), with the worst play and the budget (one mixer buffer plus 10 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/sound/sound_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Device {
  std::string path;
  int fd = -1;
  int beep = -1;
};

Device& device() {
  static Device d = [] {
    Device out;
    char name[] = "/tmp/tm-sound-bench.XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    out.path = name;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", name, 1);
    sound_init();
    out.fd = open(name, O_RDONLY);
    out.beep = sound_load(TM_SOURCE_DIR "/tests/sounds/beep440.wav");
    return out;
  }();
  return d;
}

off_t written(const Device& d) { return lseek(d.fd, 0, SEEK_END); }

// The frame index, from `from` on, of the first sample that is not silence; -1 if none yet.
long first_sound(const Device& d, off_t from, off_t to) {
  std::vector<int16_t> samples(size_t(to - from) / 2);
  ssize_t got = pread(d.fd, samples.data(), samples.size() * 2, from);
  for (ssize_t i = 0; i < got / 2; i++)
    if (samples[size_t(i)] != 0) return long(from / 4 + i / 2);
  return -1;
}

// Waits until the output has been silent for two buffers: the last play is over.
void wait_for_silence(const Device& d) {
  sound_stop_all();
  off_t quiet_from = written(d);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    off_t now = written(d);
    if (first_sound(d, quiet_from, now) >= 0) quiet_from = now;
    else if (now - quiet_from >= 2 * 1024 * 4) return;
  }
}

void BM_PlayToFirstSample(benchmark::State& state) {
  Device& d = device();
  if (!sound_on() || d.beep < 0) {
    state.SkipWithError("no disk audio device");
    return;
  }
  double worst = 0;
  for (auto _ : state) {
    wait_for_silence(d);
    off_t from = written(d);
    Clock::time_point start = Clock::now();
    sound_play(d.beep);
    long frame = -1;
    off_t seen = from;
    while (frame < 0) {
      off_t now = written(d);
      if (now > seen) frame = first_sound(d, seen, now);
      seen = now;
      if (frame < 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    worst = std::max(worst, seconds);
    state.SetIterationTime(seconds);
  }
  SoundSpec spec = sound_spec();
  double buffer_ms = 1000.0 * spec.buffer / spec.rate;
  state.counters["worst_ms"] = worst * 1000;
  state.counters["buffer_ms"] = buffer_ms;
  state.counters["budget_ms"] = buffer_ms + 10;
}
BENCHMARK(BM_PlayToFirstSample)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
