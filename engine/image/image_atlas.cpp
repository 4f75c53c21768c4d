// Atlases: when batching is asked for as a pack loads, its frames are copied side by side
// into a few large textures (pages), so that a run of quads rarely changes texture. Each
// frame keeps a one-texel border copied from its own edge, so that a scaled or rotated
// sprite samples its own texels and never a neighbour's. Main thread, like loading.
#include <SDL_opengl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/core_internal.h"
#include "engine/image/image_internal.h"
#include "engine/video/video_internal.h"

// The largest page side: a page is filled in memory before it is uploaded, and a larger
// one would cost that memory for little fewer texture changes.
constexpr int ATLAS_SIDE_MAX = 2048;

// A page and how many frames of the table sit in it: the last to go deletes it.
struct AtlasPage {
  uint32_t name;
  int users;
};

// A frame placed on the open page: its texture coordinates are known once the page's
// final size is.
struct AtlasPlaced {
  int slot, frame, x, y, w, h;
};

static std::vector<AtlasPage> s_pages;
static bool s_loading = false;  // this load packs its frames
static int s_side = 0;          // the open page's side in memory
static uint8_t* s_pixels = nullptr;
static uint32_t s_open = 0;     // the open page's texture; 0: none open
static int s_shelf_x = 0, s_shelf_y = 0, s_shelf_h = 0, s_used_w = 0;
static std::vector<AtlasPlaced> s_placed;

static AtlasPage* atlas_page(uint32_t name) {
  for (AtlasPage& page : s_pages)
    if (page.name == name) return &page;
  return nullptr;
}

// A page no frame uses any more goes.
static void atlas_drop(AtlasPage* page) {
  glDeleteTextures(1, &page->name);
  s_pages.erase(s_pages.begin() + (page - s_pages.data()));
}

static int atlas_pow2(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

// Uploads the open page, cut to the power-of-two size its frames use, and gives them
// their texture coordinates.
static void atlas_close() {
  if (!s_open) return;
  int w = atlas_pow2(s_used_w), h = atlas_pow2(s_shelf_y + s_shelf_h);
  glBindTexture(GL_TEXTURE_2D, s_open);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, s_side);
  glTexImage2D(GL_TEXTURE_2D, 0, 4, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, s_pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  for (const AtlasPlaced& p : s_placed) {
    float* uv = &g_image_uv[p.slot][p.frame * 4];
    uv[0] = float(p.x) / float(w);
    uv[1] = float(p.y) / float(h);
    uv[2] = float(p.x + p.w) / float(w);
    uv[3] = float(p.y + p.h) / float(h);
  }
  AtlasPage* page = atlas_page(s_open);
  if (page && page->users == 0) atlas_drop(page);
  s_placed.clear();
  mem_free(s_pixels);
  s_pixels = nullptr;
  s_open = 0;
}

void image_atlas_begin(int max_side) {
  s_loading = video_batching_asked();
  s_side = std::min(max_side, ATLAS_SIDE_MAX);
}

void image_atlas_end() {
  atlas_close();
  s_loading = false;
}

bool image_atlas_on() { return s_loading; }

// Room for a w x h cell on the open page, opening a new page when this one is full.
static bool atlas_room(int w, int h, int* x, int* y) {
  if (w > s_side || h > s_side) return false;
  if (s_open && s_shelf_x + w > s_side) {
    s_shelf_x = 0;
    s_shelf_y += s_shelf_h;
    s_shelf_h = 0;
  }
  if (s_open && s_shelf_y + h > s_side) atlas_close();
  if (!s_open) {
    s_pixels = static_cast<uint8_t*>(mem_alloc(size_t(s_side) * size_t(s_side) * 4));
    if (!s_pixels) return false;  // the frame gets a texture of its own instead
    glGenTextures(1, &s_open);
    s_pages.push_back({s_open, 0});
    s_shelf_x = s_shelf_y = s_shelf_h = s_used_w = 0;
  }
  *x = s_shelf_x;
  *y = s_shelf_y;
  s_shelf_x += w;
  s_shelf_h = std::max(s_shelf_h, h);
  s_used_w = std::max(s_used_w, s_shelf_x);
  return true;
}

bool image_atlas_place(int slot, int frame, int w, int h, const uint8_t* pixels) {
  int cx = 0, cy = 0;
  if (!s_loading || !g_image_uv[slot] || w <= 0 || h <= 0 || !atlas_room(w + 2, h + 2, &cx, &cy)) return false;
  // The frame at (cx + 1, cy + 1); each border texel repeats the nearest edge texel.
  for (int y = -1; y <= h; y++) {
    int sy = std::clamp(y, 0, h - 1);
    uint8_t* row = s_pixels + (size_t(cy + 1 + y) * size_t(s_side) + size_t(cx)) * 4;
    memcpy(row + 4, pixels + size_t(sy) * size_t(w) * 4, size_t(w) * 4);
    memcpy(row, row + 4, 4);
    memcpy(row + (size_t(w) + 1) * 4, row + size_t(w) * 4, 4);
  }
  g_image_textures[slot][frame] = s_open;
  atlas_page(s_open)->users++;
  s_placed.push_back({slot, frame, cx + 1, cy + 1, w, h});
  return true;
}

void image_atlas_release(int slot, int frames) {
  uint32_t* names = g_image_textures[slot];
  for (int f = 0; names && f < frames; f++) {
    AtlasPage* page = atlas_page(names[f]);
    if (!page) {
      glDeleteTextures(1, &names[f]);
      continue;
    }
    if (--page->users == 0 && page->name != s_open) atlas_drop(page);
  }
  // A frame still waiting for its page's upload must not be given coordinates later.
  std::erase_if(s_placed, [slot](const AtlasPlaced& p) { return p.slot == slot; });
  mem_free(g_image_uv[slot]);
  g_image_uv[slot] = nullptr;
}

void image_atlas_quit() {
  atlas_close();
  for (const AtlasPage& page : s_pages) glDeleteTextures(1, &page.name);
  std::vector<AtlasPage>().swap(s_pages);
  std::vector<AtlasPlaced>().swap(s_placed);
  s_loading = false;
  s_side = 0;
}
