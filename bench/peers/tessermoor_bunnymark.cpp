// The bunnymark on Tessermoor, through the engine's public header alone: N bouncing
// sprites of one picture, each an entity whose action turns it about at the stage's edges
// (the engine moves it by its velocity after the action), drawn with entity_draw_all.
// Run it from a folder it may write tmlog.txt into (in the browser: its page, the options
// in the page's address, bench/peers/web.sh):
//
//   tessermoor_bunnymark pack=bunnies.spk [n=1000] [size=32|8] [seconds=3] [warmup=1]
//                        [rate=120] [batch=0] [frame=lean] [still=0] [shot=FILE.png]
//
// rate is the logic rate (0: the engine's default, a pass after the other); frames are not
// limited. batch=1 draws batched, the pack loaded into an atlas; frame=lean makes a 2D
// game's frame, without the 3D stage (video_set_3d_stage(0)). Prints one "bunnymark ..."
// line (bunnies.h): frames, seconds and fps over the measured time, the CPU the process
// used per wall second, and the logic passes a second over the same time (below the rate
// when a pass takes longer than its period).
#include "engine/tessermoor.h"

#include <atomic>

#include "bench/peers/bunnies.h"
#ifndef __EMSCRIPTEN__
#include "bench/peers/gl_shot.h"
#endif

namespace {

BunnyOptions s_options;  // set before the run

// The measurement, kept by the draw handler (main thread); read after the run.
BunnyMeasure s_measure;
long s_sprites = 0;
long s_passes_begin = 0;
long s_passes_measured = 0;

// Logic passes so far, counted by the update handler (logic thread).
std::atomic<long> s_passes{0};

int bunny_action() {
  Entity* e = g_entity_current;
  bunny_bounce(e->x, &e->vel_x, e->half_w, STAGE_WIDTH);
  bunny_bounce(e->y, &e->vel_y, e->half_h, STAGE_HEIGHT);
  return 1;
}

void bunnies_enter() {
  image_load_pack(s_options.pack.c_str());
  int image = image_find(s_options.size == 8 ? "bunny8" : "bunny32");
  for (const Bunny& b : bunnies_start(s_options.n, s_options.size, s_options.still)) {
    entity_spawn(bunny_action, b.x, b.y, 0, image);
    g_entity_last->vel_x = b.vx;
    g_entity_last->vel_y = b.vy;
  }
}

void bunnies_update() { s_passes.fetch_add(1); }

void bunnies_exit() { image_delete_pack(s_options.pack.c_str()); }

void bunnies_draw() {
  entity_draw_all();
  BunnyMeasure& m = s_measure;
  bool was_warm = m.warm();
  bool done = m.frame(s_options, bunny_clock_seconds());
  if (!was_warm && m.warm()) s_passes_begin = s_passes.load();
  if (!done) return;
  s_sprites = long(g_entity_count.load());
  s_passes_measured = s_passes.load() - s_passes_begin;
  if (!s_options.shot.empty()) {
#ifdef __EMSCRIPTEN__
    engine_error("shot= is not available in the browser: the web build has no PNG writer.");
#else
    video_flush();  // batched sprites are drawn before the handler reads the pixels back
    bunny_gl_shot(s_options.shot.c_str());
#endif
  }
  g_running = 0;
}

}  // namespace

int main(int argc, char** argv) {
  s_options = bunny_options(argc, argv);
  if (s_options.pack.empty()) {
    fprintf(stderr, "tessermoor_bunnymark: pack=FILE is required\n");
    return 2;
  }
  g_caption = "Tessermoor bunnymark";
  mode_create_2d(bunnies_enter, bunnies_update, bunnies_exit, bunnies_draw);
  engine_set_frame_limit(0);
  engine_set_logic_rate(s_options.rate);
  video_set_batching(s_options.batch);
  if (s_options.lean_frame) video_set_3d_stage(0);
  engine_run();
  const BunnyMeasure& m = s_measure;
  // The logic rate, b when batched, l with the lean frame.
  std::string name = "tessermoor/" + std::to_string(s_options.rate) + (s_options.batch ? "b" : "") +
                     (s_options.lean_frame ? "l" : "");
  char passes[64];
  snprintf(passes, sizeof passes, " passes_per_second=%.1f", m.seconds > 0 ? s_passes_measured / m.seconds : 0.0);
  bunny_report(name.c_str(), s_options, s_sprites, m.frames, m.seconds, m.cpu, passes);
  return g_error_count.load() || m.seconds == 0 ? 1 : 0;
}
