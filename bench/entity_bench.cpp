// The entity pass: wanderers alone, driven by the wandering screen's own action, and
// sprites moving over four tile maps; each also with collisions tested by the full scan of
// the table, the reference the tile-map index is measured against. A pass is what the
// logic loop does with the entities: the entity pass, then the draw list published. Time
// per pass is the benchmark's time; the counter per_entity is one entity's share of a
// pass (both in CPU time).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "engine/core/core.h"
#include "engine/core/core_internal.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"
#include "engine/image/image_internal.h"
#include "engine/input/input_internal.h"
#include "engine/replay/replay_internal.h"
#include "testsuite/testsuite.h"

namespace {

constexpr int CHAR_IMAGE = 1;  // 16 x 24, 9 frames: three rows of three
constexpr int TILESET = 2;     // 8 x 8 cells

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
  m->team = ENTITY_TEAM_TILEMAP;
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

// The pass over state.range(0) wanderers and up to four tile maps.
void BM_EntityPass(benchmark::State& state, int maps, int full_scan) {
  int count = int(state.range(0));
  g_time_step = 1.0;
  set_up_images();
  entity_init_table();
  // The maps over the screen, slightly apart: every sprite is tested against each.
  const double corners[4][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
  for (int i = 0; i < maps; i++) spawn_map(corners[i][0], corners[i][1]);
  spawn_wanderers(count);
  g_entity_full_scan = full_scan;
  entity_update_all();
  entity_publish();
  for (auto _ : state) {
    entity_update_all_after_publish();
    entity_publish();
  }
  g_entity_full_scan = 0;
  report(state, count);
  entity_clear_all();
  entity_free_table();
}
// The same pass in a run that records at 120 passes a second, as the host calls the
// recorder: its turn, its step, and its end, where every pass is checked (the check hashes
// the table) and written.
void BM_EntityPassRecorded(benchmark::State& state) {
  int count = int(state.range(0));
  g_time_step = 1.0;
  set_up_images();
  entity_init_table();
  spawn_wanderers(count);
  entity_update_all();
  entity_publish();
  char path[] = "/tmp/tm-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  engine_record(path);
  replay_run_start(120);
  replay_step_end(replay_step_begin(REPLAY_ENTRY));
  for (auto _ : state) {
    replay_pass_turn();
    g_time_step = replay_time_step(16.0 / 120, 8);
    entity_update_all_after_publish();
    entity_publish();
    replay_pass_done();
  }
  replay_run_end();
  input_set_source(INPUT_LIVE);
  unlink(path);
  report(state, count);
  entity_clear_all();
  entity_free_table();
}

// A bunnymark's world: sprites that bounce off the stage's edges, moved by the pass by
// their velocity; the pass and the publication of the draw list, and the publication alone.
int bunny_action() {
  Entity* e = g_entity_current;
  if ((e->x < e->half_w && e->vel_x < 0) || (e->x > 320 - e->half_w && e->vel_x > 0)) e->vel_x = -e->vel_x;
  if ((e->y < e->half_h && e->vel_y < 0) || (e->y > 240 - e->half_h && e->vel_y > 0)) e->vel_y = -e->vel_y;
  return 1;
}

void spawn_bunnies(int count) {
  srand(1);
  for (int i = 0; i < count; i++) {
    entity_spawn(bunny_action, rand() % 288 + 16, rand() % 208 + 16, 0, CHAR_IMAGE);
    g_entity_last->vel_x = (rand() % 200 - 100) / 50.0;
    g_entity_last->vel_y = (rand() % 200 - 100) / 50.0;
  }
}

// A logic pass over bouncing sprites and what follows it: a publication, or (frames
// slower than a few passes) the walk for the tile-map slots alone.
enum BunnyStep { PASS_PUBLISH, PUBLISH, PASS_SKIP };

void BM_BunnyPass(benchmark::State& state, BunnyStep step) {
  int count = int(state.range(0));
  g_time_step = 1.0;
  set_up_images();
  entity_init_table();
  spawn_bunnies(count);
  entity_update_all();
  entity_publish();
  for (auto _ : state) {
    if (step != PUBLISH) entity_update_all_after_publish();
    if (step == PASS_SKIP)
      entity_publish_skipped();
    else
      entity_publish();
  }
  report(state, count);
  entity_clear_all();
  entity_free_table();
}

constexpr auto MS = benchmark::kMillisecond;
BENCHMARK_CAPTURE(BM_BunnyPass, PassAndPublish, PASS_PUBLISH)->Arg(5000)->Arg(50000)->Unit(MS);
BENCHMARK_CAPTURE(BM_BunnyPass, PublishOnly, PUBLISH)->Arg(5000)->Arg(50000)->Unit(MS);
BENCHMARK_CAPTURE(BM_BunnyPass, PassAndSkip, PASS_SKIP)->Arg(5000)->Arg(50000)->Unit(MS);
BENCHMARK_CAPTURE(BM_EntityPass, Wanderers, 0, 0)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(MS);
BENCHMARK_CAPTURE(BM_EntityPass, WanderersFullScan, 0, 1)->Arg(4000)->Unit(MS);
BENCHMARK(BM_EntityPassRecorded)->Arg(1000)->Arg(4000)->Unit(MS);
BENCHMARK_CAPTURE(BM_EntityPass, TileMaps, 4, 0)->Arg(1000)->Unit(MS);
BENCHMARK_CAPTURE(BM_EntityPass, TileMapsFullScan, 4, 1)->Arg(1000)->Unit(MS);

}  // namespace

BENCHMARK_MAIN();
