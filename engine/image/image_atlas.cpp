// Atlases: when batching is asked for as a pack loads, its frames are copied side by side
// into a few large textures (pages), so that a run of quads rarely changes texture. Each
// frame keeps a one-texel border copied from its own edge, so that a scaled or rotated
// sprite samples its own texels and never a neighbour's. Main thread, like loading.
#include <SDL_opengl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/core_internal.h"
#include "engine/image/image_state_internal.h"
#include "engine/video/video_internal.h"

// The largest page side: a page is filled in memory before it is uploaded, and a larger
// one would cost that memory for little fewer texture changes.
constexpr int ATLAS_SIDE_MAX = 2048;

static AtlasPage* atlas_page(AtlasState& atlas, uint32_t name) {
  for (AtlasPage& page : atlas.pages)
    if (page.name == name) return &page;
  return nullptr;
}

// A page no frame uses any more goes.
static void atlas_drop(AtlasState& atlas, AtlasPage* page) {
  glDeleteTextures(1, &page->name);
  atlas.pages.erase(atlas.pages.begin() + (page - atlas.pages.data()));
}

static int atlas_pow2(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

// Uploads the open page, cut to the power-of-two size its frames use, and gives them
// their texture coordinates.
static void atlas_close(AtlasState& atlas) {
  if (!atlas.open) return;
  int w = atlas_pow2(atlas.used_w), h = atlas_pow2(atlas.shelf_y + atlas.shelf_h);
  glBindTexture(GL_TEXTURE_2D, atlas.open);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, atlas.side);
  glTexImage2D(GL_TEXTURE_2D, 0, 4, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas.pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  for (const AtlasPlaced& p : atlas.placed) {
    float* uv = p.uv;
    uv[0] = float(p.x) / float(w);
    uv[1] = float(p.y) / float(h);
    uv[2] = float(p.x + p.w) / float(w);
    uv[3] = float(p.y + p.h) / float(h);
  }
  AtlasPage* page = atlas_page(atlas, atlas.open);
  if (page && page->users == 0) atlas_drop(atlas, page);
  atlas.placed.clear();
  mem_free(atlas.pixels);
  atlas.pixels = nullptr;
  atlas.open = 0;
}

void image_atlas_begin(AtlasState& atlas, int max_side) {
  atlas.loading = video_batching_asked();
  atlas.side = std::min(max_side, ATLAS_SIDE_MAX);
}

void image_atlas_end(AtlasState& atlas) {
  atlas_close(atlas);
  atlas.loading = false;
}

bool image_atlas_on(const AtlasState& atlas) { return atlas.loading; }

// Room for a w x h cell on the open page, opening a new page when this one is full.
static bool atlas_room(AtlasState& atlas, int w, int h, int* x, int* y) {
  if (w > atlas.side || h > atlas.side) return false;
  if (atlas.open && atlas.shelf_x + w > atlas.side) {
    atlas.shelf_x = 0;
    atlas.shelf_y += atlas.shelf_h;
    atlas.shelf_h = 0;
  }
  if (atlas.open && atlas.shelf_y + h > atlas.side) atlas_close(atlas);
  if (!atlas.open) {
    atlas.pixels = static_cast<uint8_t*>(mem_alloc(size_t(atlas.side) * size_t(atlas.side) * 4));
    if (!atlas.pixels) return false;  // the frame gets a texture of its own instead
    glGenTextures(1, &atlas.open);
    atlas.pages.push_back({atlas.open, 0});
    atlas.shelf_x = atlas.shelf_y = atlas.shelf_h = atlas.used_w = 0;
  }
  *x = atlas.shelf_x;
  *y = atlas.shelf_y;
  atlas.shelf_x += w;
  atlas.shelf_h = std::max(atlas.shelf_h, h);
  atlas.used_w = std::max(atlas.used_w, atlas.shelf_x);
  return true;
}

bool image_atlas_place(AtlasState& atlas, uint32_t* texture, float* uv, int w, int h, const uint8_t* pixels) {
  int cx = 0, cy = 0;
  if (!atlas.loading || !uv || w <= 0 || h <= 0 || !atlas_room(atlas, w + 2, h + 2, &cx, &cy)) return false;
  // The frame at (cx + 1, cy + 1); each border texel repeats the nearest edge texel.
  for (int y = -1; y <= h; y++) {
    int sy = std::clamp(y, 0, h - 1);
    uint8_t* row = atlas.pixels + (size_t(cy + 1 + y) * size_t(atlas.side) + size_t(cx)) * 4;
    memcpy(row + 4, pixels + size_t(sy) * size_t(w) * 4, size_t(w) * 4);
    memcpy(row, row + 4, 4);
    memcpy(row + (size_t(w) + 1) * 4, row + size_t(w) * 4, 4);
  }
  *texture = atlas.open;
  atlas_page(atlas, atlas.open)->users++;
  atlas.placed.push_back({uv, cx + 1, cy + 1, w, h});
  return true;
}

void image_atlas_release(AtlasState& atlas, const uint32_t* names, const float* uv, int frames) {
  for (int f = 0; names && f < frames; f++) {
    AtlasPage* page = atlas_page(atlas, names[f]);
    if (!page) {
      glDeleteTextures(1, &names[f]);
      continue;
    }
    if (--page->users == 0 && page->name != atlas.open) atlas_drop(atlas, page);
  }
  // A frame still waiting for its page's upload must not be given coordinates later.
  std::less<const float*> before;
  const float* end = uv + size_t(frames) * 4;
  std::erase_if(atlas.placed, [&](const AtlasPlaced& p) { return !before(p.uv, uv) && before(p.uv, end); });
}

void image_atlas_quit(AtlasState& atlas) {
  atlas_close(atlas);
  for (const AtlasPage& page : atlas.pages) glDeleteTextures(1, &page.name);
  engine_reset_record(atlas);
}
