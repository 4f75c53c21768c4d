// The yardstick for entity drawing: the same SPRITES textured quads, with the same
// immediate-mode calls image_draw makes for a sprite with default draw state, straight
// from a plain SDL window and nothing else. Run under tests/headless.sh.
#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>

#include "bench/sprite_layout.h"

namespace {

void open_stage() {
  SDL_Init(SDL_INIT_VIDEO);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_SetVideoMode(640, 480, 0, SDL_HWSURFACE | SDL_OPENGL | SDL_DOUBLEBUF);
  glViewport(0, 0, 640, 480);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 320, 240, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

GLuint make_texture() {
  unsigned char rgba[SPRITE_W * SPRITE_H * 4];
  sprite_pixels(rgba);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, SPRITE_W, SPRITE_H, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return name;
}

void quad(GLuint texture, int x, int y) {
  float hw = SPRITE_W * 0.5f, hh = SPRITE_H * 0.5f;
  glPushMatrix();
  glTranslatef(float(x + SPRITE_W / 2), float(y + SPRITE_H / 2), 0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex3f(-hw, -hh, 0);
  glTexCoord2f(0, 1);
  glVertex3f(-hw, hh, 0);
  glTexCoord2f(1, 1);
  glVertex3f(hw, hh, 0);
  glTexCoord2f(1, 0);
  glVertex3f(hw, -hh, 0);
  glEnd();
  glPopMatrix();
}

void BM_PlainQuads(benchmark::State& state) {
  open_stage();
  GLuint texture = make_texture();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < SPRITES; i++) quad(texture, sprite_left(i), sprite_top(i));
    glFinish();
  }
  state.counters["sprites"] = SPRITES;
  glDeleteTextures(1, &texture);
  SDL_Quit();
}
BENCHMARK(BM_PlainQuads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
