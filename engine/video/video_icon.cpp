// The window's icon from pixels (an image slot's are read back by video_set_icon, in the
// image module).
#include <SDL.h>

#include <cstring>

#include "engine/video/video_internal.h"

void video_set_icon_pixels(const uint8_t* rgba, int w, int h, size_t stride) {
  SDL_Surface* icon = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
  if (!icon) return;
  SDL_LockSurface(icon);
  for (int y = 0; y < h; y++)
    memcpy(static_cast<uint8_t*>(icon->pixels) + size_t(y) * icon->pitch, rgba + size_t(y) * stride, size_t(w) * 4);
  SDL_UnlockSurface(icon);
  SDL_WM_SetIcon(icon, nullptr);
  SDL_FreeSurface(icon);
}
