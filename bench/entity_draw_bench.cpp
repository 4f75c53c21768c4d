// The drawing pass: entity_draw_all with SPRITES sprites, through the engine's window and
// 2D stage. Compare with plain_quads_bench, which draws the same quads and nothing else.
// Run under tests/headless.sh (Xvfb, Mesa's software renderer).
#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>

#include "bench/sprite_layout.h"
#include "engine/core/core.h"
#include "engine/core/core_internal.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_internal.h"
#include "engine/image/image.h"
#include "engine/image/image_internal.h"
#include "engine/video/video.h"
#include "engine/video/video_internal.h"

namespace {

constexpr int SLOT = 1;

// Changes no field of its entity, so the action itself never moves a sprite from its spawn place.
int keep_action() { return 1; }

void load_sprite_slot() {
  unsigned char rgba[SPRITE_W * SPRITE_H * 4];
  sprite_pixels(rgba);
  // Not freed here, because g_image_textures keeps the pointer after this function returns.
  auto* names = static_cast<uint32_t*>(mem_alloc(sizeof(uint32_t)));
  glGenTextures(1, names);
  glBindTexture(GL_TEXTURE_2D, names[0]);
  // Only level 0 is uploaded; GL's default minifying filter expects mipmaps and would leave the
  // texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, SPRITE_W, SPRITE_H, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  g_image_textures[SLOT] = names;
  g_image_width[SLOT] = SPRITE_W;
  g_image_height[SLOT] = SPRITE_H;
  g_image_frames[SLOT] = 1;
  g_image_used[SLOT] = 1;
}

// The library may call this several times with growing iteration counts, so each call builds and
// tears down everything itself, outside the timed loop.
void BM_EntityDrawAll(benchmark::State& state) {
  log_open("/dev/null");
  video_init();
  if (!video_ready()) {
    state.SkipWithError("no window");
    return;
  }
  image_draw_defaults();
  // Makes GL calls, so it has to follow video_init and the window check.
  load_sprite_slot();
  entity_init_table();
  for (int i = 0; i < SPRITES; i++)
    entity_spawn(keep_action, sprite_left(i) + SPRITE_W * 0.5, sprite_top(i) + SPRITE_H * 0.5, 0, SLOT);
  entity_update_all();  // previous copies taken
  // Published once, before timing: every iteration then draws without a logic pass in between.
  entity_publish();
  video_set_2d();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    entity_draw_all();
    // Waits until GL has finished drawing; otherwise an iteration could time little more than
    // queuing the commands.
    glFinish();
  }
  state.counters["sprites"] = SPRITES;
  entity_clear_all();
  entity_free_table();
  image_delete(SLOT);
  SDL_Quit();
  log_close();
}
BENCHMARK(BM_EntityDrawAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
