// Overlap queries: sprites of two teams roaming a field, each asking once a pass for an
// entity of the other team over it (entity_find_overlap). The field grows with the count,
// so the crowd is as dense at 4000 as at 1000; the cost per entity should not grow. The
// reference asks the same questions with the full scan of the table (g_entity_full_scan),
// which stops at the first hit and so does less than testing all pairs. The *All runs ask
// for every overlapping entity instead (entity_find_overlaps), and count them all. Time
// per pass is the benchmark's time; the counter per_entity is one entity's share of a pass
// (CPU time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "engine/core/core.h"
#include "engine/core/core_internal.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"
#include "engine/image/image_internal.h"

namespace {

constexpr int CHAR_IMAGE = 1;  // 16 x 24, 9 frames
double s_field = 0;            // the field's side
long long s_hits = 0;          // answers that were not null; with s_all, entities found
bool s_all = false;            // ask entity_find_overlaps instead of entity_find_overlap

// Roams the field at its velocity, turning back at the edges, and asks for the other team.
int roamer_action() {
  Entity* e = g_entity_current;
  if (e->x < e->half_w || e->x > s_field - e->half_w) e->vel_x = -e->vel_x;
  if (e->y < e->half_h || e->y > s_field - e->half_h) e->vel_y = -e->vel_y;
  int other = e->team == 1 ? 3 : 1;
  if (s_all) {
    Entity* found[16];
    s_hits += entity_find_overlaps(e, other, found, 16);
  } else {
    s_hits += entity_find_overlap(other) != nullptr;
  }
  return 1;
}

// A box over the whole field.
int big_box_action() { return 1; }

double uniform(double lo, double hi) { return lo + (hi - lo) * (rand() / (RAND_MAX + 1.0)); }

// `count` roamers of teams 1 and 3 over a field of 640 x 640 units per 1000 of them;
// with `large`, every third one 8 times as wide and tall.
void spawn_roamers(int count, bool large) {
  srand(1);
  s_field = 640 * std::sqrt(count / 1000.0);
  for (int i = 0; i < count; i++) {
    entity_spawn(roamer_action, uniform(16, s_field - 16), uniform(16, s_field - 16), 0,
                 CHAR_IMAGE);
    Entity* e = g_entity_last;
    e->team = i % 2 ? 3 : 1;
    e->vel_x = uniform(-3, 3);
    e->vel_y = uniform(-3, 3);
    if (large && i % 3 == 0) {
      e->half_w *= 8;
      e->half_h *= 8;
    }
  }
}

void BM_Overlap(benchmark::State& state, int full_scan, int big_boxes, bool large, bool all = false) {
  int count = int(state.range(0));
  s_all = all;
  g_time_step = 1.0;
  g_image_width[CHAR_IMAGE] = 16;
  g_image_height[CHAR_IMAGE] = 24;
  g_image_frames[CHAR_IMAGE] = 9;
  entity_init_table();
  spawn_roamers(count, large);
  for (int i = 0; i < big_boxes; i++) {
    entity_create(big_box_action);
    Entity* e = g_entity_last;
    e->team = i % 2 ? 3 : 1;
    e->x = e->y = s_field / 2;
    e->half_w = e->half_h = s_field;
  }
  g_entity_full_scan = full_scan;
  entity_update_all();
  s_hits = 0;
  for (auto _ : state) {
    entity_update_all();
    entity_publish();
  }
  g_entity_full_scan = 0;
  s_all = false;
  state.counters["entities"] = count;
  state.counters["hits_per_pass"] = double(s_hits) / double(state.iterations());
  state.counters["per_entity"] =
      benchmark::Counter(double(state.iterations()) * count,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  entity_clear_all();
  entity_free_table();
}
constexpr auto MS = benchmark::kMillisecond;
BENCHMARK_CAPTURE(BM_Overlap, Grid, 0, 0, false)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(MS);
BENCHMARK_CAPTURE(BM_Overlap, FullScan, 1, 0, false)->Arg(1000)->Arg(4000)->Unit(MS);
// Boxes of very different sizes: 40 over the whole field, or a third of the crowd large.
BENCHMARK_CAPTURE(BM_Overlap, GridWith40FieldBoxes, 0, 40, false)->Arg(4000)->Unit(MS);
BENCHMARK_CAPTURE(BM_Overlap, GridThirdLarge, 0, 0, true)->Arg(1000)->Arg(4000)->Unit(MS);
// Every overlap, not only the lowest slot's.
BENCHMARK_CAPTURE(BM_Overlap, GridAll, 0, 0, false, true)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(MS);
BENCHMARK_CAPTURE(BM_Overlap, FullScanAll, 1, 0, false, true)->Arg(1000)->Arg(4000)->Unit(MS);
BENCHMARK_CAPTURE(BM_Overlap, GridAllThirdLarge, 0, 0, true, true)->Arg(1000)->Arg(4000)->Unit(MS);

}  // namespace

BENCHMARK_MAIN();
