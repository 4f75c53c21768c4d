// The entity pass: wanderers alone (their collision scan is quadratic in the slots in
// use), and sprites moving over four tile maps. Time per pass is the benchmark's time;
// the counter per_entity is one entity's share of a pass (both in CPU time).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/entity/entity.h"
#include "engine/image/image.h"

namespace {

constexpr int CHAR_IMAGE = 1;  // 16 x 24, 9 frames: three rows of three
constexpr int TILESET = 2;     // 8 x 8 cells

// The wandering screen's action: clamp to the screen, a turn timer in the data area,
// a random direction at +-3 units per time unit, animation at speed 4.
int wanderer_action() {
  Entity* e = g_entity_current;
  double t = g_time_step.load();
  e->animated = 1;
  entity_clamp(0, 0, 320, 240);
  double timer;
  memcpy(&timer, g_entity_data, sizeof timer);
  if (timer > 0) {
    timer -= 2 * t;
  } else {
    timer = rand() % 16 + 16;
    int fpr = e->frames_per_row;
    switch (rand() % 4) {
      case 0: e->base_frame = 2 * fpr; e->scale_x = 1; e->vel_x = 0; e->vel_y = -3; break;
      case 1: e->base_frame = fpr; e->scale_x = 1; e->vel_x = 3; e->vel_y = 0; break;
      case 2: e->base_frame = 0; e->scale_x = 1; e->vel_x = 0; e->vel_y = 3; break;
      default: e->base_frame = fpr; e->scale_x = -1; e->vel_x = -3; e->vel_y = 0; break;
    }
  }
  memcpy(g_entity_data, &timer, sizeof timer);
  entity_animate(4);
  return 1;
}

int map_action() { return 1; }

void set_up_images() {
  g_image_width[CHAR_IMAGE] = 16;
  g_image_height[CHAR_IMAGE] = 24;
  g_image_frames[CHAR_IMAGE] = 9;
  g_image_width[TILESET] = 8;
  g_image_height[TILESET] = 8;
  g_image_frames[TILESET] = 1;
}

void spawn_wanderers(int count) {
  srand(1);
  for (int i = 0; i < count; i++)
    entity_spawn(wanderer_action, rand() % 320 - 16, rand() % 240 - 16, 0, CHAR_IMAGE);
}

// A 40 x 30 map of 8-unit cells, one screen, with a few scattered blocking cells, so
// sprites bump into something now and then.
void spawn_map(double x, double y) {
  entity_create(map_action);
  Entity* m = g_entity_last;
  m->team = 2;
  m->x = x;
  m->y = y;
  m->map = entity_tilemap_new(TILESET, 40, 30, 2);
  int32_t* cells = entity_tilemap_cells(m->map);
  for (int r = 0; r < 30; r++)
    for (int c = 0; c < 40; c++)
      cells[r * 40 + c] = (r * 7 + c * 3) % 97 == 0;
  entity_tilemap_hits(m->map)[1] = 1;
}

void report(benchmark::State& state, int entities) {
  state.counters["entities"] = entities;
  state.counters["per_entity"] = benchmark::Counter(
      double(state.iterations()) * entities, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EntityPassWanderers(benchmark::State& state) {
  int count = int(state.range(0));
  g_time_step = 1.0;
  set_up_images();
  entity_init_table();
  spawn_wanderers(count);
  entity_update_all();
  for (auto _ : state) entity_update_all();
  report(state, count);
  entity_clear_all();
  entity_free_table();
}
BENCHMARK(BM_EntityPassWanderers)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_EntityPassTileMaps(benchmark::State& state) {
  int count = int(state.range(0));
  g_time_step = 1.0;
  set_up_images();
  entity_init_table();
  // Four maps over the screen, slightly apart: every sprite is tested against all four.
  spawn_map(0, 0);
  spawn_map(4, 0);
  spawn_map(0, 4);
  spawn_map(4, 4);
  spawn_wanderers(count);
  entity_update_all();
  for (auto _ : state) entity_update_all();
  report(state, count);
  entity_clear_all();
  entity_free_table();
}
BENCHMARK(BM_EntityPassTileMaps)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
