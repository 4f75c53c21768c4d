// The window's icon from pixels (an image slot's are read back by video_set_icon, in the
// image module), scaled down to a size window managers show.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/video/video_internal.h"

namespace {

// RGBA pixels, row by row.
struct IconPixels {
  int w, h;
  std::vector<uint8_t> rgba;
};

// The picture cut to VIDEO_ICON_SIDE_MAX a side with its shape kept: each pixel the mean of
// the pixels it covers, weighted by their alpha, so clear pixels lend no colour.
IconPixels icon_scaled(const IconPixels& from) {
  int side = std::max(from.w, from.h);
  if (side <= VIDEO_ICON_SIDE_MAX) return from;
  IconPixels to = {std::max(1, int(int64_t(from.w) * VIDEO_ICON_SIDE_MAX / side)),
                   std::max(1, int(int64_t(from.h) * VIDEO_ICON_SIDE_MAX / side)), {}};
  to.rgba.resize(size_t(to.w) * to.h * 4);
  for (int y = 0; y < to.h; y++) {
    int y0 = int(int64_t(y) * from.h / to.h), y1 = std::max(y0 + 1, int(int64_t(y + 1) * from.h / to.h));
    for (int x = 0; x < to.w; x++) {
      int x0 = int(int64_t(x) * from.w / to.w), x1 = std::max(x0 + 1, int(int64_t(x + 1) * from.w / to.w));
      uint64_t sum[4] = {};
      for (int sy = y0; sy < y1; sy++)
        for (int sx = x0; sx < x1; sx++) {
          const uint8_t* p = &from.rgba[(size_t(sy) * from.w + sx) * 4];
          for (int c = 0; c < 3; c++) sum[c] += uint64_t(p[c]) * p[3];
          sum[3] += p[3];
        }
      uint8_t* q = &to.rgba[(size_t(y) * to.w + x) * 4];
      uint64_t count = uint64_t(x1 - x0) * uint64_t(y1 - y0);
      for (int c = 0; c < 3; c++) q[c] = uint8_t(sum[3] ? sum[c] / sum[3] : 0);
      q[3] = uint8_t(sum[3] / count);
    }
  }
  return to;
}

}  // namespace

void video_set_icon_pixels(const uint8_t* rgba, int w, int h, size_t stride) {
  IconPixels frame = {w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (int y = 0; y < h; y++) memcpy(&frame.rgba[size_t(y) * w * 4], rgba + size_t(y) * stride, size_t(w) * 4);
  IconPixels shown = icon_scaled(frame);
  SDL_Surface* icon =
      SDL_CreateRGBSurface(SDL_SWSURFACE, shown.w, shown.h, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
  if (!icon) return;
  SDL_LockSurface(icon);
  for (int y = 0; y < shown.h; y++)
    memcpy(static_cast<uint8_t*>(icon->pixels) + size_t(y) * icon->pitch, &shown.rgba[size_t(y) * shown.w * 4],
           size_t(shown.w) * 4);
  SDL_UnlockSurface(icon);
  SDL_WM_SetIcon(icon, nullptr);
  SDL_FreeSurface(icon);
}
