// The yardstick for entity drawing: the same SPRITES textured quads, with the same
// immediate-mode calls image_draw makes for a sprite with default draw state, straight
// from a plain SDL window and nothing else. Run under tests/headless.sh.
#include <benchmark/benchmark.h>

#include "bench/plain_gl.h"
#include "bench/sprite_layout.h"

namespace {

GLuint make_texture() {
  unsigned char rgba[SPRITE_W * SPRITE_H * 4];
  sprite_pixels(rgba);
  return plain_texture(SPRITE_W, SPRITE_H, rgba);
}

void BM_PlainQuads(benchmark::State& state) {
  plain_open_stage();
  GLuint texture = make_texture();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < SPRITES; i++) plain_quad(texture, sprite_left(i), sprite_top(i), SPRITE_W, SPRITE_H);
    glFinish();
  }
  state.counters["sprites"] = SPRITES;
  glDeleteTextures(1, &texture);
  SDL_Quit();
}
BENCHMARK(BM_PlainQuads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
