// Cost of the engine's fixed per-pass work on the main thread: one empty frame (clear,
// both stages, two flushes, the swap) and one input update. Run on a display, e.g.
// tests/headless.sh build-bench/bench/video_bench (software rendering there).
#include <benchmark/benchmark.h>

#include "engine/core/core.h"
#include "engine/core/core_internal.h"
#include "engine/host/host_internal.h"
#include "engine/input/input.h"
#include "engine/input/input_internal.h"
#include "engine/mode/mode_internal.h"
#include "engine/video/video.h"
#include "engine/video/video_internal.h"

namespace {

bool open_window() {
  static bool ok = [] {
    log_open("/dev/null");
    video_init();
    input_init();
    return video_ready();
  }();
  return ok;
}

void BM_EmptyFrame(benchmark::State& state) {
  if (!open_window()) {
    state.SkipWithError("no window");
    return;
  }
  for (auto _ : state) host_render_frame();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_InputUpdate(benchmark::State& state) {
  if (!open_window()) {
    state.SkipWithError("no window");
    return;
  }
  g_running = 1;
  for (auto _ : state) input_update();
  g_running = 0;
}
BENCHMARK(BM_InputUpdate)->Unit(benchmark::kMicrosecond);

void BM_ReadPlayers(benchmark::State& state) {
  if (!open_window()) {
    state.SkipWithError("no window");
    return;
  }
  input_update();
  for (auto _ : state) {
    input_read_players();
    benchmark::DoNotOptimize(g_players);
  }
}
BENCHMARK(BM_ReadPlayers);

}  // namespace
BENCHMARK_MAIN();
