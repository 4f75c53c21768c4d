// The window's icon, read back from an image slot's texture. video_set_icon is declared
// with the window's other settings in video.h and defined here, beside the table it reads:
// the video module sets the icon from pixels and knows nothing of images.
#include <SDL_opengl.h>

#include <cstdint>
#include <vector>

#include "engine/core/core_internal.h"
#include "engine/image/image_internal.h"
#include "engine/video/video_internal.h"

void video_set_icon(int image) {
  if (!video_ready() || image < 0 || image >= IMAGE_MAX || !g_image_used[image].load() ||
      g_image_frames[image].load() <= 0 || !g_image_textures[image])
    return;
  int w = g_image_width[image].load(), h = g_image_height[image].load();
  if (w <= 0 || h <= 0) return;
  // Frame 0's texture: its own, or the atlas page it shares, cut at its place there.
  video_batch_flush();
  glBindTexture(GL_TEXTURE_2D, g_image_textures[image][0]);
  GLint tw = 0, th = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  if (tw <= 0 || th <= 0) return;
  std::vector<uint8_t> page(size_t(tw) * th * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, page.data());
  int x0 = 0, y0 = 0;
  if (g_image_uv[image]) {
    x0 = engine_trunc(g_image_uv[image][0] * tw + 0.5f);
    y0 = engine_trunc(g_image_uv[image][1] * th + 0.5f);
  }
  if (x0 < 0 || y0 < 0 || x0 + w > tw || y0 + h > th) return;
  video_set_icon_pixels(&page[(size_t(y0) * tw + x0) * 4], w, h, size_t(tw) * 4);
}
