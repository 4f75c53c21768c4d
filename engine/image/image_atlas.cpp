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
#include "engine/image/image_internal.h"
#include "engine/video/video_internal.h"

// The largest page side: a page is filled in memory before it is uploaded, and a larger
// one would cost that memory for little fewer texture changes.
constexpr int ATLAS_SIDE_MAX = 2048;

// A page and how many frames sit in it: the last to go deletes it.
struct AtlasPage {
  uint32_t name;
  int users;
};

// A frame placed on the open page: its texture coordinates (u0 v0 u1 v1, in the slot's
// array) are written once the page's final size is known.
struct AtlasPlaced {
  float* uv;
  int x, y, w, h;
};

struct AtlasState {
  std::vector<AtlasPage> pages;
  bool loading = false;  // this load packs its frames
  int side = 0;          // the open page's side in memory
  uint8_t* pixels = nullptr;
  uint32_t open = 0;  // the open page's texture; 0: none open
  int shelf_x = 0, shelf_y = 0, shelf_h = 0, used_w = 0;
  std::vector<AtlasPlaced> placed;
};
static AtlasState s_atlas;

static AtlasPage* atlas_page(uint32_t name) {
  for (AtlasPage& page : s_atlas.pages)
    if (page.name == name) return &page;
  return nullptr;
}

// A page no frame uses any more goes.
static void atlas_drop(AtlasPage* page) {
  glDeleteTextures(1, &page->name);
  s_atlas.pages.erase(s_atlas.pages.begin() + (page - s_atlas.pages.data()));
}

static int atlas_pow2(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

// Uploads the open page, cut to the power-of-two size its frames use, and gives them
// their texture coordinates.
static void atlas_close() {
  if (!s_atlas.open) return;
  int w = atlas_pow2(s_atlas.used_w), h = atlas_pow2(s_atlas.shelf_y + s_atlas.shelf_h);
  glBindTexture(GL_TEXTURE_2D, s_atlas.open);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, s_atlas.side);
  glTexImage2D(GL_TEXTURE_2D, 0, 4, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, s_atlas.pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  for (const AtlasPlaced& p : s_atlas.placed) {
    float* uv = p.uv;
    uv[0] = float(p.x) / float(w);
    uv[1] = float(p.y) / float(h);
    uv[2] = float(p.x + p.w) / float(w);
    uv[3] = float(p.y + p.h) / float(h);
  }
  AtlasPage* page = atlas_page(s_atlas.open);
  if (page && page->users == 0) atlas_drop(page);
  s_atlas.placed.clear();
  mem_free(s_atlas.pixels);
  s_atlas.pixels = nullptr;
  s_atlas.open = 0;
}

void image_atlas_begin(int max_side) {
  s_atlas.loading = video_batching_asked();
  s_atlas.side = std::min(max_side, ATLAS_SIDE_MAX);
}

void image_atlas_end() {
  atlas_close();
  s_atlas.loading = false;
}

bool image_atlas_on() { return s_atlas.loading; }

// Room for a w x h cell on the open page, opening a new page when this one is full.
static bool atlas_room(int w, int h, int* x, int* y) {
  if (w > s_atlas.side || h > s_atlas.side) return false;
  if (s_atlas.open && s_atlas.shelf_x + w > s_atlas.side) {
    s_atlas.shelf_x = 0;
    s_atlas.shelf_y += s_atlas.shelf_h;
    s_atlas.shelf_h = 0;
  }
  if (s_atlas.open && s_atlas.shelf_y + h > s_atlas.side) atlas_close();
  if (!s_atlas.open) {
    s_atlas.pixels = static_cast<uint8_t*>(mem_alloc(size_t(s_atlas.side) * size_t(s_atlas.side) * 4));
    if (!s_atlas.pixels) return false;  // the frame gets a texture of its own instead
    glGenTextures(1, &s_atlas.open);
    s_atlas.pages.push_back({s_atlas.open, 0});
    s_atlas.shelf_x = s_atlas.shelf_y = s_atlas.shelf_h = s_atlas.used_w = 0;
  }
  *x = s_atlas.shelf_x;
  *y = s_atlas.shelf_y;
  s_atlas.shelf_x += w;
  s_atlas.shelf_h = std::max(s_atlas.shelf_h, h);
  s_atlas.used_w = std::max(s_atlas.used_w, s_atlas.shelf_x);
  return true;
}

bool image_atlas_place(uint32_t* texture, float* uv, int w, int h, const uint8_t* pixels) {
  int cx = 0, cy = 0;
  if (!s_atlas.loading || !uv || w <= 0 || h <= 0 || !atlas_room(w + 2, h + 2, &cx, &cy)) return false;
  // The frame at (cx + 1, cy + 1); each border texel repeats the nearest edge texel.
  for (int y = -1; y <= h; y++) {
    int sy = std::clamp(y, 0, h - 1);
    uint8_t* row = s_atlas.pixels + (size_t(cy + 1 + y) * size_t(s_atlas.side) + size_t(cx)) * 4;
    memcpy(row + 4, pixels + size_t(sy) * size_t(w) * 4, size_t(w) * 4);
    memcpy(row, row + 4, 4);
    memcpy(row + (size_t(w) + 1) * 4, row + size_t(w) * 4, 4);
  }
  *texture = s_atlas.open;
  atlas_page(s_atlas.open)->users++;
  s_atlas.placed.push_back({uv, cx + 1, cy + 1, w, h});
  return true;
}

void image_atlas_release(const uint32_t* names, const float* uv, int frames) {
  for (int f = 0; names && f < frames; f++) {
    AtlasPage* page = atlas_page(names[f]);
    if (!page) {
      glDeleteTextures(1, &names[f]);
      continue;
    }
    if (--page->users == 0 && page->name != s_atlas.open) atlas_drop(page);
  }
  // A frame still waiting for its page's upload must not be given coordinates later.
  std::less<const float*> before;
  const float* end = uv + size_t(frames) * 4;
  std::erase_if(s_atlas.placed, [&](const AtlasPlaced& p) { return !before(p.uv, uv) && before(p.uv, end); });
}

void image_atlas_quit() {
  atlas_close();
  for (const AtlasPage& page : s_atlas.pages) glDeleteTextures(1, &page.name);
  engine_reset_record(s_atlas);
}
