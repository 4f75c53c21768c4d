// The scene both drawing benchmarks draw: SPRITES sprites of one 16 x 24 texture spread
// over the 320 x 240 stage, at the same places in both.
#pragma once

constexpr int SPRITES = 2000;
constexpr int SPRITE_W = 16;
constexpr int SPRITE_H = 24;

inline int sprite_left(int i) { return (i * 37) % (320 - SPRITE_W); }
inline int sprite_top(int i) { return (i * 53) % (240 - SPRITE_H); }

// A checker of two opaque colours, SPRITE_W x SPRITE_H RGBA.
inline void sprite_pixels(unsigned char* rgba) {
  for (int y = 0; y < SPRITE_H; y++)
    for (int x = 0; x < SPRITE_W; x++) {
      unsigned char* p = rgba + (y * SPRITE_W + x) * 4;
      bool light = ((x / 4) + (y / 4)) % 2 == 0;
      p[0] = light ? 230 : 40;
      p[1] = light ? 200 : 60;
      p[2] = light ? 90 : 150;
      p[3] = 255;
    }
}
