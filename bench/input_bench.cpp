// What the loops pay for presses seen once a thread: a logic pass's mark when nothing
// changed (the common case), a mark after input changed (it copies every count), and one
// question. No window: events are handed to the input module as input_update would.
#include <benchmark/benchmark.h>

#include "engine/input/input.h"
#include "engine/input/input_internal.h"

namespace {

SDL_Event key_event(bool down) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = SDLK_SPACE;
  return e;
}

void BM_MarkQuiet(benchmark::State& state) {
  input_edges_reset();
  for (auto _ : state) input_mark_pass();
}
BENCHMARK(BM_MarkQuiet);

void BM_MarkAfterAKey(benchmark::State& state) {
  input_edges_reset();
  bool down = false;
  for (auto _ : state) {
    down = !down;
    input_take_event(key_event(down));
    input_edges_finish(g_controllers, g_controller_count);
    input_mark_pass();
  }
}
BENCHMARK(BM_MarkAfterAKey);

void BM_KeyPressed(benchmark::State& state) {
  input_edges_reset();
  input_take_event(key_event(true));
  input_edges_finish(g_controllers, g_controller_count);
  input_mark_pass();
  for (auto _ : state) benchmark::DoNotOptimize(input_key_pressed(SDLK_SPACE));
}
BENCHMARK(BM_KeyPressed);

}  // namespace

BENCHMARK_MAIN();
