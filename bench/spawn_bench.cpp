// An enter handler that fills a fresh table: the entry step clears the table, the handler
// spawns N entities, and the step publishes the draw list once at its end. The cost per
// entity should not grow with N.
#include <benchmark/benchmark.h>

#include "engine/core/core.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"
#include "engine/image/image_internal.h"

namespace {

constexpr int CHAR_IMAGE = 1;

int idle_action() { return 1; }

void BM_EnterSpawns(benchmark::State& state) {
  int count = int(state.range(0));
  g_image_width[CHAR_IMAGE] = 16;
  g_image_height[CHAR_IMAGE] = 24;
  g_image_frames[CHAR_IMAGE] = 9;
  entity_init_table();
  for (auto _ : state) {
    entity_clear_all();
    for (int i = 0; i < count; i++) entity_spawn(idle_action, i % 320, i % 240, 0, CHAR_IMAGE);
    entity_publish();
  }
  state.counters["entities"] = count;
  state.counters["per_entity"] = benchmark::Counter(
      double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  entity_clear_all();
  entity_free_table();
}
BENCHMARK(BM_EnterSpawns)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
