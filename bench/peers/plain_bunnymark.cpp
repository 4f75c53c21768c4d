// The bunnymark's yardstick: no engine, a plain SDL 1.2 window with OpenGL 1.1 immediate
// mode, set up as the engine's video module sets up its 2D stage (bench/plain_gl.h), and
// each bunny drawn with the very calls the engine makes for one sprite (push, translate,
// bind, a quad of four texture coordinates and vertices, pop). The bunnies move once a
// frame by their velocity times the frame's time. Run:
//
//   plain_bunnymark image=bunny32.png [n=1000] [size=32|8] [seconds=3] [warmup=1]
//                   [still=0] [shot=FILE.png] [frame=engine]
//
// frame=engine wraps the quads in the frame the engine's video module makes (a depth clear,
// a 3D stage and two flushes besides the plain frame's clear and swap).
// Prints one "bunnymark ..." line (bunnies.h).
#include <SDL.h>

#include <cmath>

#include "bench/peers/bunnies.h"
#include "bench/peers/gl_shot.h"
#include "bench/plain_gl.h"
#include "tools/png_io.h"

int main(int argc, char** argv) {
  BunnyOptions o = bunny_options(argc, argv);
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  if (!png_read_rgba(o.image.c_str(), &w, &h, &rgba)) {
    fprintf(stderr, "plain_bunnymark: %s\n", png_last_error().c_str());
    return 1;
  }
  plain_open_stage();
  SDL_WM_SetCaption("Plain bunnymark", "plain");
  GLuint texture = plain_texture(w, h, rgba.data());
  std::vector<Bunny> bunnies = bunnies_start(o.n, o.size, o.still);
  double half_w = w * 0.5, half_h = h * 0.5;

  double last = bunny_clock_seconds();
  BunnyMeasure m;
  for (;;) {
    SDL_Event event;
    bool quit = false;
    while (SDL_PollEvent(&event))
      if (event.type == SDL_QUIT) quit = true;
    if (quit) break;
    double now = bunny_clock_seconds();
    double step = (now - last) / 0.0625;  // time units since the last frame
    last = now;
    for (Bunny& b : bunnies) {
      bunny_bounce(b.x, &b.vx, half_w, 320);
      bunny_bounce(b.y, &b.vy, half_h, 240);
      b.x += b.vx * step;
      b.y += b.vy * step;
    }
    plain_frame_begin(o.engine_frame);
    for (const Bunny& b : bunnies) plain_quad(texture, int(std::trunc(b.x - half_w)), int(std::trunc(b.y - half_h)), w, h);
    plain_frame_end(o.engine_frame);
    bool done = m.frame(o, now);
    if (done && !o.shot.empty()) bunny_gl_shot(o.shot.c_str());
    SDL_GL_SwapBuffers();
    if (done) {
      bunny_report(o.engine_frame ? "plain/engine-frame" : "plain", o, long(bunnies.size()), m.frames, m.seconds, m.cpu);
      break;
    }
  }
  glDeleteTextures(1, &texture);
  SDL_Quit();
  return 0;
}
