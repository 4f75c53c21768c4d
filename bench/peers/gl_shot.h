// A screenshot for the two OpenGL programs (Tessermoor's and the plain one): the back
// buffer of the 640 x 480 window, read before the swap, as an opaque PNG. Main thread,
// with the context current.
#pragma once
#include <SDL_opengl.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/png_io.h"

inline bool bunny_gl_shot(const char* path) {
  constexpr int kW = 640, kH = 480;
  std::vector<uint8_t> pixels(kW * kH * 4), rows(kW * kH * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL's rows run bottom up; a PNG's top down. The alpha left in the buffer is the
  // blend's, not a picture's.
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      const uint8_t* from = &pixels[((kH - 1 - y) * kW + x) * 4];
      uint8_t* to = &rows[(y * kW + x) * 4];
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      to[3] = 255;
    }
  if (png_write_rgba(path, kW, kH, rows.data())) return true;
  fprintf(stderr, "bunnymark: %s\n", png_last_error().c_str());
  return false;
}
